// Which timed text a view gets: user lyrics, subtitles in or beside the
// file, the saved transcript or online lyrics.

#include "lyrics/ContentTimelineResolver.h"
#include "lyrics/LyricsManagerTestSupport.h"
#include "model/StoreStack.h"
#include "model/LearningEntities.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "transcription/TimedTextFixtures.h"

#include <QTemporaryDir>

using namespace corvanel;
using namespace corvanel::test;

namespace {

using Resolver = ContentTimelineResolver;

// The real rules, with the unfinished-transcript answer fixed by the test.
class ScriptedClassifier : public TrackContentTimelineClassifier {
public:
    // The arguments are ignored: the answer is needsContinuation, false by default, so the length
    // of a saved transcript cannot sway it.
    bool transcriptNeedsContinuation(const QList<TimedSubtitleLine>&, bool, double) const override {
        return needsContinuation;
    }
    bool needsContinuation = false;
};

// Builds back-to-back SRT cues of step seconds, numbered from 1, with the number repeated after
// the word so that the texts differ. Only whole steps are written: 0 to 240 by 4 gives 60 cues.
// The 1e-9 keeps a last cue that rounding would push just past the end.
QByteArray srtCovering(double from, double to, double step, const QString& word) {
    QByteArray out;
    int n = 0;
    const auto stamp = [](double t) {
        return QTime(0, 0).addMSecs(int(t * 1000)).toString(QStringLiteral("HH:mm:ss,zzz")).toLatin1();
    };
    for (double t = from; t + step <= to + 1e-9; t += step) {
        ++n;
        out += QByteArray::number(n) + "\n" + stamp(t) + " --> " + stamp(t + step) + "\n" + word.toUtf8() + " " +
               QByteArray::number(n) + "\n\n";
    }
    return out;
}

// Places rival sources for one track, a sidecar beside the media file or segments in the store,
// and runs the resolver to its answer.
class ContentTimelineResolverTest : public LyricsManagerFixture {
protected:
    ContentTimelineResolverTest()
        : stack(std::make_unique<StoreStack>(dir.path() + QStringLiteral("/CorvanelModel.sqlite"))),
          classifier(std::make_shared<ScriptedClassifier>()) {
        // The settings object is shared, and a test below turns this off, so each test starts from
        // a known value.
        SettingsManager::shared().setAutoSearchLyrics(true);
    }
    ModelContext& context() { return stack->persistentContainer().viewContext(); }

    // A real one-second audio file (the duration the views pass rules).
    std::shared_ptr<Track> audioTrack(const QString& base, double duration) {
        const QString path = dir.path() + u'/' + base + QStringLiteral(".mp3");
        EXPECT_TRUE(writeAudioFile(path, AudioFormat::mp3, 1.0));
        return makeTrack(base, QStringLiteral("Speaker"), duration, path);
    }
    // Needs a track with a local file URL. The subtitle takes the media path up to its last dot,
    // so talk1.mp3 gets talk1.srt. A failed write ends only this helper, not the calling test,
    // since ASSERT returns from the function it stands in.
    void sidecar(const Track& t, const QByteArray& srt) {
        const QString media = t.fileURL()->toLocalFile();
        ASSERT_TRUE(writeFile(media.left(media.lastIndexOf(u'.')) + QStringLiteral(".srt"), srt));
    }
    // Writes whole steps like srtCovering, one segment each: 0 to 300 by 6 makes 50. Orders count
    // from 0 but texts from 1, because order has already gone up when the text is built.
    void saveTranscript(const Track& t, double from, double to, double step, const QString& word) {
        int order = 0;
        for (double s = from; s + step <= to + 1e-9; s += step) {
            auto seg = context().insertNew<LearningSegment>();
            seg->setTrackID(t.id());
            seg->setOrder(order++);
            seg->setStartTime(s);
            seg->setEndTime(s + step);
            seg->setText(word + QStringLiteral(" %1").arg(order));
        }
        ASSERT_TRUE(context().save().ok());
    }
    // Starts the lookup and pumps events until it delivers, moving the clock by advanceEachTurn on
    // each turn without a result; a wait measured on that clock would otherwise not end. If no
    // result comes, the expectation fails and the caller still gets an empty Resolution to read.
    Resolver::Resolution resolve(Resolver& r, Track& t, Resolver::Consumer consumer, double duration,
                                 double advanceEachTurn = 0.25) {
        std::optional<Resolver::Resolution> out;
        // Declared after out, so it is destroyed first: once guard is gone the callback, which
        // writes to out by reference, is no longer called.
        QObject guard;
        QCoro::connect(r.resolve(&t, &context(), consumer, duration), &guard,
                       [&](Resolver::Resolution res) { out = std::move(res); });
        runEventsUntil([&] {
            if (!out)
                clock.advance(advanceEachTurn);
            return out.has_value();
        });
        EXPECT_TRUE(out);
        return out.value_or(Resolver::Resolution{});
    }
    static QList<Resolver::SourceKind> kinds(const QList<Resolver::Source>& sources) {
        QList<Resolver::SourceKind> out;
        for (const auto& s : sources)
            out << s.kind;
        return out;
    }

    // Must stay above stack: the store file lives in this folder, so the folder has to exist
    // before the store opens and outlast it at teardown.
    QTemporaryDir dir;
    std::unique_ptr<StoreStack> stack;
    std::shared_ptr<ScriptedClassifier> classifier;
};

using Kind = Resolver::SourceKind;

TEST_F(ContentTimelineResolverTest, UserLyricsWinAlone) {
    LyricsManager& m = manager();
    Resolver resolver(m, classifier);
    auto t = audioTrack(QStringLiteral("mine"), 60);
    // A rival that covers the whole 60 s with 12 cues. The single-entry candidate list further
    // down shows that user lyrics drop it instead of merely ranking above it.
    sidecar(*t, srtCovering(0, 60, 5, QStringLiteral("subtitle")));
    ASSERT_TRUE(m.saveUserLyrics({{1, 2, QStringLiteral("my line"), std::nullopt, TimedSubtitleLine::Source::lyrics}},
                                 *t, Lyrics::Origin::edited, std::nullopt));
    const auto r = resolve(resolver, *t, Resolver::Consumer::stage, 60);
    ASSERT_EQ(r.lines.size(), 1);
    EXPECT_EQ(r.lines.first().text, QStringLiteral("my line"));
    EXPECT_EQ(r.selectedSource->kind, Kind::userLyrics);
    EXPECT_TRUE(r.selectedSource->isCached);
    EXPECT_EQ(kinds(r.candidateSources), QList<Kind>{Kind::userLyrics});
    EXPECT_FALSE(r.shouldPersistLines);
    EXPECT_FALSE(r.persistOnlyWhenEmpty);
    EXPECT_EQ(r.capabilities, (Resolver::Capabilities{false, false, true, false}));
    EXPECT_EQ(r.trackID, t->id());
}

// Sets subtitles that cover 40 % of the talk against transcripts of growing length. At 50 % the
// transcript covers more, yet the subtitles stay selected; at 60 % it takes over. The transcript
// is listed first in both cases, so the candidate order does not tell which source was selected.
TEST_F(ContentTimelineResolverTest, PartialSubtitlesAgainstASavedTranscript) {
    LyricsManager& m = manager();  // no providers: the lookup finds nothing
    Resolver resolver(m, classifier);
    struct Row {
        const char* name;
        double savedTo;  // 0: no saved transcript
        Kind selected;
        QList<Kind> candidates;
        bool picker;
    };
    const std::vector<Row> rows = {
        {"no transcript", 0, Kind::embeddedSubtitle, {Kind::embeddedSubtitle}, false},
        {"transcript at 50 %", 300, Kind::embeddedSubtitle, {Kind::savedTranscript, Kind::embeddedSubtitle}, true},
        {"transcript at 60 %", 360, Kind::savedTranscript, {Kind::savedTranscript, Kind::embeddedSubtitle}, true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto t = audioTrack(QStringLiteral("talk%1").arg(++n), 600);
        sidecar(*t, srtCovering(0, 240, 4, QStringLiteral("subtitle")));  // 40 % of 600 s
        if (row.savedTo > 0)
            saveTranscript(*t, 0, row.savedTo, 6, QStringLiteral("transcript words"));
        const auto r = resolve(resolver, *t, Resolver::Consumer::stage, 600);
        ASSERT_TRUE(r.selectedSource);
        EXPECT_EQ(r.selectedSource->kind, row.selected);
        EXPECT_EQ(kinds(r.candidateSources), row.candidates);
        EXPECT_EQ(r.capabilities.canShowSubtitleSourcePicker, row.picker);
        EXPECT_TRUE(r.capabilities.canShareLyricCard);
        EXPECT_FALSE(r.shouldPersistLines);
        // Sidecar and in-container subtitles share the kind embeddedSubtitle; the source on the
        // lines tells them apart.
        EXPECT_EQ(r.lines.first().source,
                  row.selected == Kind::savedTranscript ? TimedSubtitleLine::Source::transcript
                                                        : TimedSubtitleLine::Source::sidecar);
    }
}

// Ten 5 s packets and ten transcript segments both fill the 50 s, with the same words but for the
// number saveTranscript adds. The subtitles win and the transcript leaves the candidates
// altogether, unlike the partial case above, where it stays as a choice.
TEST_F(ContentTimelineResolverTest, CompleteEmbeddedSubtitlesBeatTheSameTranscriptAndAreToBeStored) {
    LyricsManager& m = manager();
    Resolver resolver(m, classifier);
    const QString mkv = dir.path() + QStringLiteral("/film.mkv");
    QList<SubtitlePacket> packets;
    for (int i = 0; i < 10; ++i)
        packets << SubtitlePacket{double(i * 5), 5.0, QByteArrayLiteral("the same spoken words")};
    ASSERT_TRUE(writeSubtitleContainer(mkv, "matroska", {{QStringLiteral("subrip"), QStringLiteral("eng"), packets}}));
    auto t = makeTrack(QStringLiteral("film"), QStringLiteral("Speaker"), 50, mkv);
    saveTranscript(*t, 0, 50, 5, QStringLiteral("the same spoken words"));
    const auto r = resolve(resolver, *t, Resolver::Consumer::stage, 50);
    ASSERT_TRUE(r.selectedSource);
    EXPECT_EQ(r.selectedSource->kind, Kind::embeddedSubtitle);
    EXPECT_EQ(r.selectedSource->subtitleSource, TimedSubtitleLine::Source::embeddedTrack);
    EXPECT_EQ(r.lines.size(), 10);
    EXPECT_TRUE(r.shouldPersistLines);
    EXPECT_TRUE(r.persistOnlyWhenEmpty);
    EXPECT_EQ(kinds(r.candidateSources), QList<Kind>{Kind::embeddedSubtitle});

    // The study transcript never gets the saved transcript, whatever it holds.
    auto spoken = audioTrack(QStringLiteral("study"), 600);
    saveTranscript(*spoken, 0, 600, 6, QStringLiteral("words"));
    const auto study = resolve(resolver, *spoken, Resolver::Consumer::studyTranscript, 600);
    EXPECT_FALSE(kinds(study.candidateSources).contains(Kind::savedTranscript));
    // The control: same track and same store, whose 100 segments fill the 600 s, but another
    // consumer. The transcript shows up here, so its absence above comes from the consumer and not
    // from its coverage.
    const auto stage = resolve(resolver, *spoken, Resolver::Consumer::stage, 600);
    EXPECT_EQ(kinds(stage.candidateSources), QList<Kind>{Kind::savedTranscript});
}

TEST_F(ContentTimelineResolverTest, SavedLinesAreFittedToTheDuration) {
    const auto line = [](double s, double e) {
        return TimedSubtitleLine{s, e, QStringLiteral(" t "), QStringLiteral(" x "), TimedSubtitleLine::Source::transcript};
    };
    // 330 s on a track of 300 s: within the margin, cut at 300.5 s.
    const auto cut = Resolver::fitSavedLines({line(0, 100), line(299, 300.4), line(300.5, 330)}, 300);
    // The line that starts at the cut, 300.5 s, is dropped. The one ending at 300.4 s lies below
    // it and keeps its end, although that is past 300 s. Texts keep their spaces on this path.
    ASSERT_EQ(cut.size(), 2);
    EXPECT_EQ(cut[1].end, 300.4);
    EXPECT_EQ(cut[1].text, QStringLiteral(" t "));
    // 340 s: every line scaled by 300/340, texts trimmed.
    const auto scaled = Resolver::fitSavedLines({line(0, 170), line(170, 340)}, 300);
    ASSERT_EQ(scaled.size(), 2);
    EXPECT_DOUBLE_EQ(scaled[0].end, 150);
    EXPECT_DOUBLE_EQ(scaled[1].end, 300);
    EXPECT_EQ(scaled[1].text, QStringLiteral("t"));
    EXPECT_EQ(scaled[1].translatedText, QStringLiteral("x"));
    EXPECT_TRUE(Resolver::fitSavedLines({line(0, std::nan(""))}, 300).isEmpty());
    // With a duration of 0 there is no limit to fit to, so the 500 s line stays.
    EXPECT_EQ(Resolver::fitSavedLines({line(0, 500)}, 0).size(), 1);
}

TEST_F(ContentTimelineResolverTest, OnlineLookupByContentCategory) {
    std::vector<std::unique_ptr<LyricsProviderProtocol>> list;
    // The raw pointer stays good after the list is moved into the manager: the owning unique_ptr
    // changes hands, the provider itself does not move.
    ScriptedProvider* slow = addProvider(list, QStringLiteral("Slow"), [](const LyricsSearchRequest&) {
        return QList<Lyrics>{songLyrics(QStringLiteral("sung"))};
    });
    // Ten seconds is well past the 3.5 s limit, and a provider that ignores cancellation shows
    // that giving up does not depend on its help.
    slow->delay = 10;
    slow->honourCancellation = false;
    LyricsManager& m = manager(std::move(list));
    Resolver resolver(m, classifier);

    // Video: no subtitles, no lookup.
    auto video = makeTrack(QStringLiteral("clip"), QStringLiteral("x"), 100, dir.path() + QStringLiteral("/clip.mp4"));
    ASSERT_TRUE(writeFile(video->fileURL()->toLocalFile(), "not really a video"));
    const auto none = resolve(resolver, *video, Resolver::Consumer::stage, 100);
    EXPECT_TRUE(none.lines.isEmpty());
    EXPECT_FALSE(none.selectedSource);
    EXPECT_TRUE(slow->requests.isEmpty());

    // Local speech waits at most 3.5 s, then goes on without lyrics.
    // (The provider answers 10 s after it is asked, on the same clock: lines
    // here would mean the wait did not give up. The clock's total advance is
    // no measure, as it also moves while the resolver reads the file.)
    auto speech = audioTrack(QStringLiteral("speech"), 200);
    // At 0.5 s a turn the 3.5 s limit takes 7 turns and the provider's answer 20, so the steps are
    // fine enough to tell them apart.
    const auto waited = resolve(resolver, *speech, Resolver::Consumer::stage, 200, 0.5);
    EXPECT_TRUE(waited.lines.isEmpty());
    EXPECT_EQ(slow->requests.size(), 1);
    EXPECT_FALSE(m.isSearching());

    // A song without a local file waits for the lookup without a limit.
    auto song = makeTrack(QStringLiteral("song"), QStringLiteral("Band"), 200,
                          QStringLiteral("https://example.test/song.mp3"));
    const auto sung = resolve(resolver, *song, Resolver::Consumer::lyricShare, 200, 0.5);
    ASSERT_FALSE(sung.lines.isEmpty());
    EXPECT_EQ(sung.lines.first().text, QStringLiteral("sung one"));
    EXPECT_EQ(sung.selectedSource->kind, Kind::lyrics);
    EXPECT_FALSE(sung.selectedSource->isCached);
    EXPECT_TRUE(sung.shouldPersistLines);
    EXPECT_TRUE(sung.persistOnlyWhenEmpty);

    // Searching switched off: no lookup.
    SettingsManager::shared().setAutoSearchLyrics(false);
    auto quiet = makeTrack(QStringLiteral("quiet"), QStringLiteral("Band"), 200,
                           QStringLiteral("https://example.test/quiet.mp3"));
    // The speech and song lookups have already been recorded, so the check compares with this
    // count and not with zero.
    const qsizetype asked = slow->requests.size();
    EXPECT_TRUE(resolve(resolver, *quiet, Resolver::Consumer::stage, 200).lines.isEmpty());
    EXPECT_EQ(slow->requests.size(), asked);
    SettingsManager::shared().setAutoSearchLyrics(true);
}

TEST_F(ContentTimelineResolverTest, QualityAndTheEmptyResolution) {
    using Q = Resolver::Quality;
    const TimedSubtitleLine plain{0, 10, QStringLiteral("a"), std::nullopt, TimedSubtitleLine::Source::embeddedPlain};
    TimedSubtitleLine translated = plain;
    translated.translatedText = QStringLiteral("b");
    EXPECT_EQ(Resolver::quality({}), Q::empty);
    // One embeddedPlain line without a translation counts as plain text. A translation lifts the
    // same line to timedLineWithTranslation, and a second line makes it timedLine, so the source
    // alone does not decide.
    EXPECT_EQ(Resolver::quality({plain}), Q::plainText);
    EXPECT_EQ(Resolver::quality({translated}), Q::timedLineWithTranslation);
    EXPECT_EQ(Resolver::quality({plain, plain}), Q::timedLine);

    LyricsManager& m = manager();
    Resolver resolver(m, classifier);
    const auto empty = runTask(resolver.resolve(nullptr, &context(), Resolver::Consumer::stage, 10));
    EXPECT_FALSE(empty.trackID);
    EXPECT_TRUE(empty.lines.isEmpty());
    EXPECT_TRUE(empty.candidateSources.isEmpty());
}

}  // namespace
