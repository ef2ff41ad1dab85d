// Where the study transcript's lines come from, over a real store, lyrics
// cache, LRC and SRT files beside generated audio: stored rows, the user's
// lyrics, sidecar subtitles, one long row split, and only the newest load.
#include "ui/learning/CompanionTranscriptTestSupport.h"

#include "lyrics/Lyrics.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/text/UuidText.h"
#include "support/EventLoopWait.h"

#include <QCoro/QCoroSignal>
#include <QTimer>

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;
using Kind = MusicSubtitleTranscriptionJobState::Kind;

namespace {

class CompanionTranscriptLinesTest : public TranscriptCase {};

}  // namespace

// Lyrics fetched online don't displace rows already stored: the load never asks the resolver, and
// the lines still count as a transcript. Lyrics the user imports are treated otherwise, as the
// next test shows.
TEST_F(CompanionTranscriptLinesTest, StoredRowsWithOnlineLyricsAreShown) {
    auto a = song();
    seven(a->id());
    Lyrics online;
    online.lines = {{0, u"Some other words"_s, std::nullopt}};
    online.origin = Lyrics::Origin::online;
    ASSERT_TRUE(lyrics.cacheStore().saveLyricsToCache(online, *a));
    player.track = a;
    make();
    load();
    EXPECT_EQ(resolveCalls, 0);
    EXPECT_EQ(shownTexts().first(), u"Line 0"_s);
    EXPECT_EQ(controller->lines().explanationSourceKind(), LearningExplanationSourceKind::transcript);
}

TEST_F(CompanionTranscriptLinesTest, ImportedLyricsGoThroughTheResolverAndKeepMatchingRows) {
    auto a = song();
    storeRows(a->id(), {{1, 3, u"Hello there"_s}, {3, 6, u"Old line"_s}});
    // A card on the row the lyrics keep must survive the replacement.
    LearningStore store(&context());
    // The token and its card hang on the first row, whose id is kept to tell a row that stayed
    // from a new one with the same text.
    auto rows = store.fetchSegments(a->id());
    auto token = store.insertToken(*rows[0], 0, u"Hello"_s, std::nullopt, std::nullopt);
    store.addVocabCard(*token, 1, 3, std::nullopt);
    ASSERT_TRUE(store.save());
    const QUuid keptID = rows[0]->id();

    const QString lrc = dir.path() + u"/song.lrc"_s;
    // Only the first LRC line agrees with a stored row, in text and in its start at 1 s. "Old
    // line" starts at 3 s like "Brand new line" but has other words, so it is replaced.
    writeTextFile(lrc, "[00:01.00]Hello there\n[00:03.00]Brand new line\n[00:06.00]Last line\n");
    ASSERT_TRUE(lyrics.importLyrics(QUrl::fromLocalFile(lrc), *a));
    player.track = a;
    make();
    load();
    EXPECT_EQ(resolveCalls, 1);
    EXPECT_EQ(shownTexts(), (QStringList{u"Hello there"_s, u"Brand new line"_s, u"Last line"_s}));
    EXPECT_EQ(storedTexts(a->id()), shownTexts());
    EXPECT_EQ(controller->lines().segments()[0]->id(), keptID);
    // Read through a fresh store, the row still has its token, which a row deleted and inserted
    // again would have lost.
    EXPECT_EQ(LearningStore(&context()).sortedTokens(*controller->lines().segments()[0]).size(), 1u);
    EXPECT_EQ(controller->lines().explanationSourceKind(), LearningExplanationSourceKind::lyrics);
    // A second load changes nothing of the kept rows.
    load();
    EXPECT_EQ(controller->lines().segments()[0]->id(), keptID);
}

TEST_F(CompanionTranscriptLinesTest, IncompleteTranscriptAsksTheResolverUnlessAJobRuns) {
    auto a = spoken();
    storeRows(a->id(), {{0, 65, u"Hi."_s}, {65, 130, u"Yo."_s}});
    player.track = a;
    // The two rows end at 130 s of a 600 s track, which leaves the transcript incomplete and sends
    // the load to the resolver.
    player.length = 600;
    make();
    load();
    EXPECT_EQ(resolveCalls, 1);

    // With a job running, the same short rows are shown as they are and the resolver isn't asked.
    jobStates[a->id()] = jobState(Kind::running);
    resolveCalls = 0;
    load();
    EXPECT_EQ(resolveCalls, 0);
    EXPECT_EQ(shownTexts(), (QStringList{u"Hi."_s, u"Yo."_s}));
    EXPECT_EQ(controller->transcription().transcribingTrackID(), a->id());
    EXPECT_FALSE(controller->explanations().canExplain());  // being transcribed
}

TEST_F(CompanionTranscriptLinesTest, SidecarSubtitlesBesideTheAudioBecomeTheRows) {
    auto a = spoken(u"talk"_s);
    // The subtitle file takes the name given to the track, talk, and lies in the test's directory
    // beside the audio.
    writeTextFile(dir.path() + u"/talk.srt"_s,
                  "1\n00:00:00,500 --> 00:00:02,000\nFirst subtitle\n\n2\n00:00:02,500 --> 00:00:04,000\nSecond one\n");
    player.track = a;
    player.length = 600;
    make();
    load();
    EXPECT_EQ(shownTexts(), (QStringList{u"First subtitle"_s, u"Second one"_s}));
    // The subtitles are also written to the store, not just shown.
    EXPECT_EQ(storedTexts(a->id()), shownTexts());
    EXPECT_EQ(controller->lines().explanationSourceKind(), LearningExplanationSourceKind::embeddedSubtitle);
    ASSERT_EQ(nowPlayingLines.size(), 2);
}

TEST_F(CompanionTranscriptLinesTest, OneLongRowIsSplitAndStoredInTheTracksOwnLanguage) {
    auto a = song();
    storeRows(a->id(), {{0, 60, u"The first sentence is here. The second one follows it. And a third closes."_s}});
    UserDefaults::standard().setValue(u"trackTranscriptionLanguage."_s + uuidText(a->id()), u"fr"_s);
    player.track = a;
    player.length = 60;
    auto s = services();
    // A fixed audible span of 0 to 60 s replaces measuring the audio, so the split of the three
    // sentences has a known length to work with.
    s.audibleSpan = [](std::shared_ptr<Track>, double) -> QCoro::Task<CompanionTranscriptServices::Span> {
        co_return std::pair{0.0, 60.0};
    };
    controller = std::make_unique<corvanel::CompanionTranscriptController>(&player, s);
    load();
    // The exact number of pieces is left open; what matters is that one row became several and
    // that the store agrees with the screen.
    EXPECT_GE(controller->lines().segments().size(), 2u);
    EXPECT_EQ(storedTexts(a->id()), shownTexts());
    EXPECT_EQ(processLanguages, QStringList{u"fr"_s});
    // The standard defaults are shared between tests, so the language must not stay behind.
    UserDefaults::standard().remove(u"trackTranscriptionLanguage."_s + uuidText(a->id()));
}

// A load that waits at one of its awaits while the track changes applies
// nothing of the old track and stores nothing under it.
TEST_F(CompanionTranscriptLinesTest, TrackSwitchAtEachAwaitAppliesNothing) {
    // The stored rows steer how far A's load gets: two short rows, none, or one long row that
    // needs splitting. All three services hold A at the gate, so it stops at the first one it
    // reaches, while B passes straight through.
    enum class At { embedded, resolve, span };
    for (At at : {At::embedded, At::resolve, At::span}) {
        SCOPED_TRACE(int(at));
        auto a = song(u"A"_s);
        auto b = song(u"B"_s);
        if (at == At::embedded)
            storeRows(a->id(), {{0, 2, u"A one"_s}, {2, 4, u"A two"_s}});
        if (at == At::span)
            storeRows(a->id(), {{0, 60, u"A long text. It has two sentences."_s}});
        storeRows(b->id(), {{0, 2, u"B one"_s}, {2, 4, u"B two"_s}});
        QTimer gate;
        gate.setSingleShot(true);
        const QUuid gated = a->id();
        auto s = services();
        s.embeddedLines = [&gate, gated](std::shared_ptr<Track> t, double) -> QCoro::Task<QList<TimedSubtitleLine>> {
            if (t->id() == gated)
                co_await qCoro(&gate, &QTimer::timeout);
            co_return QList<TimedSubtitleLine>{};
        };
        s.resolve = [&gate, gated](std::shared_ptr<Track> t,
                                   double) -> QCoro::Task<ContentTimelineResolver::Resolution> {
            if (t->id() == gated)
                co_await qCoro(&gate, &QTimer::timeout);
            ContentTimelineResolver::Resolution r;
            // These lines would be shown or stored under A if a load went on after the switch.
            r.lines = {{0, 2, u"Resolved A"_s, std::nullopt, TimedSubtitleLine::Source::lyrics}};
            r.selectedSource = ContentTimelineResolver::Source();  // lyrics
            co_return r;
        };
        s.audibleSpan = [&gate, gated](std::shared_ptr<Track> t,
                                       double) -> QCoro::Task<CompanionTranscriptServices::Span> {
            if (t->id() == gated)
                co_await qCoro(&gate, &QTimer::timeout);
            co_return std::pair{0.0, 60.0};
        };
        player.track = a;
        player.length = 60;
        controller = std::make_unique<corvanel::CompanionTranscriptController>(&player, s);
        const QStringList aBefore = storedTexts(a->id());
        bool done = false;
        // The lambda has a name because the suspended coroutine reads its captures through it, and
        // a temporary would be gone by then.
        auto waiting = [&]() -> QCoro::Task<> {
            co_await controller->lines().loadSegments();
            done = true;
        };
        // A QCoro task starts at once, so waiting() returns only when the load is suspended or
        // finished.
        auto running = waiting();
        EXPECT_FALSE(done);  // waiting at the gate
        player.switchTo(b);
        runEventsUntil([&] { return controller->lines().segments().size() == 2; });
        // A is let go only after B's two lines are shown, the order in which a late result would
        // overwrite the newer one.
        gate.start(0);
        runEventsUntil([&] { return done; });
        // Gives anything A's load still posted a chance to run before the checks.
        drainEvents();
        EXPECT_EQ(shownTexts(), (QStringList{u"B one"_s, u"B two"_s}));
        EXPECT_EQ(storedTexts(a->id()), aBefore);
    }
}

TEST_F(CompanionTranscriptLinesTest, OnlyTheNewestLoadApplies) {
    auto a = song();
    storeRows(a->id(), {{0, 2, u"One"_s}, {2, 4, u"Two"_s}});
    QTimer gate;
    gate.setSingleShot(true);
    int calls = 0;
    auto s = services();
    s.embeddedLines = [&](std::shared_ptr<Track>, double) -> QCoro::Task<QList<TimedSubtitleLine>> {
        if (++calls == 1) {
            co_await qCoro(&gate, &QTimer::timeout);
            // The held first load gets the same two texts as the stored rows but from a sidecar
            // file, so only the source kind can tell which load was applied: embeddedSubtitle for
            // the old one, transcript for the new.
            co_return QList<TimedSubtitleLine>{{0, 2, u"One"_s, std::nullopt, TimedSubtitleLine::Source::sidecar},
                                               {2, 4, u"Two"_s, std::nullopt, TimedSubtitleLine::Source::sidecar}};
        }
        co_return QList<TimedSubtitleLine>{};
    };
    player.track = a;
    controller = std::make_unique<corvanel::CompanionTranscriptController>(&player, s);
    bool firstDone = false;
    auto waiting = [&]() -> QCoro::Task<> {
        co_await controller->lines().loadSegments();
        firstDone = true;
    };
    auto first = waiting();
    load();  // the second load, newer, applies
    EXPECT_EQ(controller->lines().explanationSourceKind(), LearningExplanationSourceKind::transcript);
    gate.start(0);
    runEventsUntil([&] { return firstDone; });
    EXPECT_EQ(controller->lines().explanationSourceKind(), LearningExplanationSourceKind::transcript);
}

TEST_F(CompanionTranscriptLinesTest, AReloadLeavesATranscribedTrackAlone) {
    auto a = spoken();
    storeRows(a->id(), {{0, 2, u"Spoken one"_s}, {2, 4, u"Spoken two"_s}});
    // The coverage of 0 to 4 s spans both rows, which marks the track as transcribed; the lyrics
    // cached below must then not replace them.
    coverage.replaceCoverage(a->id(), SettingsManager::shared().studyLanguageCode(a->id()), 0, 4);
    Lyrics edited;
    edited.lines = {{0, u"Lyric line"_s, std::nullopt}};
    edited.origin = Lyrics::Origin::online;
    ASSERT_TRUE(lyrics.cacheStore().saveLyricsToCache(edited, *a));
    player.track = a;
    make();
    finish(controller->lines().reloadResolvedSegments());
    EXPECT_EQ(resolveCalls, 0);
    EXPECT_EQ(storedTexts(a->id()), (QStringList{u"Spoken one"_s, u"Spoken two"_s}));
    EXPECT_EQ(shownTexts(), storedTexts(a->id()));
}

TEST_F(CompanionTranscriptLinesTest, LyricTranslationsAreTaggedWithTheirOwnLanguage) {
    auto a = song();
    interfaceLanguage = u"de"_s;
    // The first translation is Japanese while the interface is German, so the tag must come out as
    // ja, and the line without a translation gets none.
    QList<TimedSubtitleLine> lines{
        {0, 2, u"Good morning"_s, u"おはようございます"_s, TimedSubtitleLine::Source::lyrics},
        {2, 4, u"Thank you"_s, std::nullopt, TimedSubtitleLine::Source::lyrics}};
    ASSERT_TRUE(lyrics.saveUserLyrics(lines, *a, Lyrics::Origin::edited, std::nullopt));
    player.track = a;
    make();
    load();
    ASSERT_EQ(controller->lines().segments().size(), 2u);
    EXPECT_EQ(controller->lines().segments()[0]->translationLanguageCode(), u"ja"_s);
    EXPECT_TRUE(controller->lines().segments()[1]->translationLanguageCode().isEmpty());
    // Not the interface language: shown as not translated.
    EXPECT_FALSE(controller->translation().displayTranslation(*controller->lines().segments()[0]));
}
