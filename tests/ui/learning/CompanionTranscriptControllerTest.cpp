// The study transcript's controller over a real store, lyrics cache, LRC and
// SRT files beside generated audio, a player double and a fake clock.
#include "ui/learning/CompanionTranscriptTestSupport.h"

#include "app/TranscriptionWiring.h"
#include "lyrics/Lyrics.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/speech/SpeechAuthorization.h"
#include "platform/text/UuidText.h"
#include "support/AudioFixtures.h"
#include "support/EventLoopWait.h"
#include "support/FakeClock.h"

#include <QCoro/QCoroSignal>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;
using Loop = LearningSegmentLoopState;
using Kind = MusicSubtitleTranscriptionJobState::Kind;

namespace {

void writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

MusicSubtitleTranscriptionJobState state(Kind kind, const QString& message = {}) {
    return {kind, message};
}

class CompanionTranscriptControllerTest : public TranscriptBench {
protected:
    void SetUp() override {
        SpeechAuthorization::setStatus(SpeechAuthorization::Status::notDetermined);
        SettingsManager::shared().setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode::original);
    }
    void TearDown() override {
        SpeechAuthorization::setStatus(SpeechAuthorization::Status::notDetermined);
        SettingsManager::shared().setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode::original);
    }
    // A song: never transcribed, explained from its lines.
    std::shared_ptr<Track> song(const QString& title = u"Song"_s) { return makeTrack(title, u"Pop"_s); }
    // Local spoken audio (a generated WAV), a candidate for transcription.
    std::shared_ptr<Track> spoken(const QString& name = u"lesson"_s) {
        const QString path = dir.path() + u'/' + name + u".wav"_s;
        ToneSpec tone;
        tone.frames = 4410;
        EXPECT_TRUE(writeAudioFile(path, tone));
        return makeTrack(u"Lesson "_s + name, {}, path, 600);
    }
    void authorize() {
        SpeechAuthorization::setStatus(SpeechAuthorization::Status::authorized);
        QCoro::Task<SpeechAuthorization::Status> reading = permission.refreshAuthorization(nullptr);
        (void)reading;
    }
    void seven(const QUuid& id) {
        QList<std::tuple<double, double, QString>> rows;
        for (int i = 0; i < 7; ++i)
            rows.append({i * 10.0, i * 10.0 + 8, u"Line %1"_s.arg(i)});
        storeRows(id, rows);
    }
};

}  // namespace

TEST_F(CompanionTranscriptControllerTest, TrackChangeResetsTheOldTracksState) {
    auto a = song(u"A"_s);
    seven(a->id());
    player.track = a;
    make();
    load();
    ASSERT_EQ(controller->segments().size(), 7u);
    EXPECT_TRUE(controller->canExplain());
    controller->repeatSentence(2);
    ASSERT_EQ(controller->loopState(), Loop::single(2));

    auto b = song(u"B"_s);
    reported.clear();
    player.switchTo(b);
    EXPECT_EQ(controller->loopState(), Loop::off());
    ASSERT_FALSE(reported.empty());
    EXPECT_FALSE(reported.back());
    EXPECT_TRUE(controller->segments().empty());  // at once, before the new load
    EXPECT_FALSE(controller->canExplain());
    EXPECT_FALSE(controller->centeredID());
    EXPECT_FALSE(controller->transcribingTrackID());
    // The new track's load then runs (B has nothing: the panel stays).
    runEventsUntil([&] { return resolveCalls >= 1; });
    EXPECT_EQ(resolveCalls, 1);
    EXPECT_TRUE(controller->segments().empty());
}

TEST_F(CompanionTranscriptControllerTest, NotificationsForOtherTracksAreIgnored) {
    auto a = song();
    seven(a->id());
    player.track = a;
    int jobReads = 0;
    auto s = services();
    s.jobState = [&jobReads](QUuid) {
        ++jobReads;
        return MusicSubtitleTranscriptionJobState{};
    };
    controller = std::make_unique<corvanel::CompanionTranscriptController>(&player, s);
    load();
    const int before = jobReads;
    NotificationCenter& center = NotificationCenter::defaultCenter();
    for (const QVariant& value : {QVariant(QUuid::createUuid()), QVariant(u"not-a-uuid"_s), QVariant(42), QVariant()})
        for (const QString& name : {u"MusicSubtitleTranscriptionDidUpdate"_s, u"lyricsCacheDidChange"_s})
            center.post(name, nullptr, value.isValid() ? QVariantMap{{u"trackID"_s, value}} : QVariantMap{});
    drainEvents();
    EXPECT_EQ(jobReads, before);
    // Its own id, as a UUID or as text, is acted on.
    center.post(u"MusicSubtitleTranscriptionDidUpdate"_s, nullptr, {{u"trackID"_s, uuidText(a->id())}});
    drainEvents();
    EXPECT_GT(jobReads, before);
}

TEST_F(CompanionTranscriptControllerTest, StoredRowsWithOnlineLyricsAreShown) {
    auto a = song();
    seven(a->id());
    Lyrics online;
    online.lines = {{0, u"Some other words"_s, std::nullopt}};
    online.origin = Lyrics::Origin::online;
    ASSERT_TRUE(lyrics.saveLyricsToCache(online, *a));
    player.track = a;
    make();
    load();
    EXPECT_EQ(resolveCalls, 0);
    EXPECT_EQ(shownTexts().first(), u"Line 0"_s);
    EXPECT_EQ(controller->explanationSourceKind(), LearningExplanationSourceKind::transcript);
}

TEST_F(CompanionTranscriptControllerTest, ImportedLyricsGoThroughTheResolverAndKeepMatchingRows) {
    auto a = song();
    storeRows(a->id(), {{1, 3, u"Hello there"_s}, {3, 6, u"Old line"_s}});
    // A card on the row the lyrics keep must survive the replacement.
    LearningStore store(&context());
    auto rows = store.fetchSegments(a->id());
    auto token = store.insertToken(*rows[0], 0, u"Hello"_s, std::nullopt, std::nullopt);
    store.addVocabCard(*token, 1, 3, std::nullopt);
    ASSERT_TRUE(store.save());
    const QUuid keptID = rows[0]->id();

    const QString lrc = dir.path() + u"/song.lrc"_s;
    writeText(lrc, "[00:01.00]Hello there\n[00:03.00]Brand new line\n[00:06.00]Last line\n");
    ASSERT_TRUE(lyrics.importLyrics(QUrl::fromLocalFile(lrc), *a, false));
    player.track = a;
    make();
    load();
    EXPECT_EQ(resolveCalls, 1);
    EXPECT_EQ(shownTexts(), (QStringList{u"Hello there"_s, u"Brand new line"_s, u"Last line"_s}));
    EXPECT_EQ(storedTexts(a->id()), shownTexts());
    EXPECT_EQ(controller->segments()[0]->id(), keptID);
    EXPECT_EQ(LearningStore(&context()).sortedTokens(*controller->segments()[0]).size(), 1u);
    EXPECT_EQ(controller->explanationSourceKind(), LearningExplanationSourceKind::lyrics);
    // A second load changes nothing of the kept rows.
    load();
    EXPECT_EQ(controller->segments()[0]->id(), keptID);
}

TEST_F(CompanionTranscriptControllerTest, IncompleteTranscriptAsksTheResolverUnlessAJobRuns) {
    auto a = spoken();
    storeRows(a->id(), {{0, 65, u"Hi."_s}, {65, 130, u"Yo."_s}});
    player.track = a;
    player.length = 600;
    make();
    load();
    EXPECT_EQ(resolveCalls, 1);

    jobStates[a->id()] = state(Kind::running);
    resolveCalls = 0;
    load();
    EXPECT_EQ(resolveCalls, 0);
    EXPECT_EQ(shownTexts(), (QStringList{u"Hi."_s, u"Yo."_s}));
    EXPECT_EQ(controller->transcribingTrackID(), a->id());
    EXPECT_FALSE(controller->canExplain());  // being transcribed
}

TEST_F(CompanionTranscriptControllerTest, TheIncompleteTranscriptNoticeSpeaksTheInterfaceLanguage) {
    auto a = spoken();
    storeRows(a->id(), {{0, 65, u"Hi."_s}, {65, 130, u"Yo."_s}});
    jobStates[a->id()] = state(Kind::running);  // keeps the short transcript in view
    player.track = a;
    player.length = 600;
    make();
    load();
    ASSERT_TRUE(controller->transcriptLooksIncomplete());
    for (SupportedLanguage language : {SupportedLanguage::arabic, SupportedLanguage::german, SupportedLanguage::english}) {
        SCOPED_TRACE(rawValue(language).toStdString());
        LocalizationManager::shared().setLanguage(language);
        const QString notice =
            LocalizationManager::shared().localizedString(u"ios.musicSubtitle.incompleteLongAudio"_s, language);
        ASSERT_NE(notice, u"ios.musicSubtitle.incompleteLongAudio"_s);
        EXPECT_EQ(controller->transcriptStatusText(), notice);
    }
    EXPECT_EQ(controller->transcriptStatusText(),
              u"Transcription looks incomplete. Retry may improve long-audio subtitles."_s);
    EXPECT_NE(LocalizationManager::shared().localizedString(u"ios.musicSubtitle.incompleteLongAudio"_s,
                                                            SupportedLanguage::arabic),
              controller->transcriptStatusText());
}

TEST_F(CompanionTranscriptControllerTest, SidecarSubtitlesBesideTheAudioBecomeTheRows) {
    auto a = spoken(u"talk"_s);
    writeText(dir.path() + u"/talk.srt"_s,
              "1\n00:00:00,500 --> 00:00:02,000\nFirst subtitle\n\n2\n00:00:02,500 --> 00:00:04,000\nSecond one\n");
    player.track = a;
    player.length = 600;
    make();
    load();
    EXPECT_EQ(shownTexts(), (QStringList{u"First subtitle"_s, u"Second one"_s}));
    EXPECT_EQ(storedTexts(a->id()), shownTexts());
    EXPECT_EQ(controller->explanationSourceKind(), LearningExplanationSourceKind::embeddedSubtitle);
    ASSERT_EQ(nowPlayingLines.size(), 2);
}

TEST_F(CompanionTranscriptControllerTest, OneLongRowIsSplitAndStoredInTheTracksOwnLanguage) {
    auto a = song();
    storeRows(a->id(), {{0, 60, u"The first sentence is here. The second one follows it. And a third closes."_s}});
    UserDefaults::standard().setValue(u"trackTranscriptionLanguage."_s + uuidText(a->id()), u"fr"_s);
    player.track = a;
    player.length = 60;
    auto s = services();
    s.audibleSpan = [](std::shared_ptr<Track>, double) -> QCoro::Task<CompanionTranscriptServices::Span> {
        co_return std::pair{0.0, 60.0};
    };
    controller = std::make_unique<corvanel::CompanionTranscriptController>(&player, s);
    load();
    EXPECT_GE(controller->segments().size(), 2u);
    EXPECT_EQ(storedTexts(a->id()), shownTexts());
    EXPECT_EQ(processLanguages, QStringList{u"fr"_s});
    UserDefaults::standard().remove(u"trackTranscriptionLanguage."_s + uuidText(a->id()));
}

// A load that waits at one of its awaits while the track changes applies
// nothing of the old track and stores nothing under it.
TEST_F(CompanionTranscriptControllerTest, TrackSwitchAtEachAwaitAppliesNothing) {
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
        s.embeddedLines = [&gate, gated](std::shared_ptr<Track> t,
                                         double) -> QCoro::Task<QList<TimedSubtitleLine>> {
            if (t->id() == gated)
                co_await qCoro(&gate, &QTimer::timeout);
            co_return QList<TimedSubtitleLine>{};
        };
        s.resolve = [&gate, gated](std::shared_ptr<Track> t,
                                   double) -> QCoro::Task<ContentTimelineResolver::Resolution> {
            if (t->id() == gated)
                co_await qCoro(&gate, &QTimer::timeout);
            ContentTimelineResolver::Resolution r;
            r.lines = {{0, 2, u"Resolved A"_s, std::nullopt, TimedSubtitleLine::Source::lyrics}};
            r.selectedSource = ContentTimelineResolver::Source{ContentTimelineResolver::SourceKind::lyrics};
            co_return r;
        };
        s.audibleSpan = [&gate, gated](std::shared_ptr<Track> t, double) -> QCoro::Task<CompanionTranscriptServices::Span> {
            if (t->id() == gated)
                co_await qCoro(&gate, &QTimer::timeout);
            co_return std::pair{0.0, 60.0};
        };
        player.track = a;
        player.length = 60;
        controller = std::make_unique<corvanel::CompanionTranscriptController>(&player, s);
        const QStringList aBefore = storedTexts(a->id());
        bool done = false;
        auto waiting = [&]() -> QCoro::Task<> {
            co_await controller->loadSegments();
            done = true;
        };
        auto running = waiting();
        EXPECT_FALSE(done);  // waiting at the gate
        player.switchTo(b);
        runEventsUntil([&] { return controller->segments().size() == 2; });
        gate.start(0);
        runEventsUntil([&] { return done; });
        drainEvents();
        EXPECT_EQ(shownTexts(), (QStringList{u"B one"_s, u"B two"_s}));
        EXPECT_EQ(storedTexts(a->id()), aBefore);
    }
}

TEST_F(CompanionTranscriptControllerTest, OnlyTheNewestLoadApplies) {
    auto a = song();
    storeRows(a->id(), {{0, 2, u"One"_s}, {2, 4, u"Two"_s}});
    QTimer gate;
    gate.setSingleShot(true);
    int calls = 0;
    auto s = services();
    s.embeddedLines = [&](std::shared_ptr<Track>, double) -> QCoro::Task<QList<TimedSubtitleLine>> {
        if (++calls == 1) {
            co_await qCoro(&gate, &QTimer::timeout);
            co_return QList<TimedSubtitleLine>{{0, 2, u"One"_s, std::nullopt, TimedSubtitleLine::Source::sidecar},
                                               {2, 4, u"Two"_s, std::nullopt, TimedSubtitleLine::Source::sidecar}};
        }
        co_return QList<TimedSubtitleLine>{};
    };
    player.track = a;
    controller = std::make_unique<corvanel::CompanionTranscriptController>(&player, s);
    bool firstDone = false;
    auto waiting = [&]() -> QCoro::Task<> {
        co_await controller->loadSegments();
        firstDone = true;
    };
    auto first = waiting();
    load();  // the second load, newer, applies
    EXPECT_EQ(controller->explanationSourceKind(), LearningExplanationSourceKind::transcript);
    gate.start(0);
    runEventsUntil([&] { return firstDone; });
    EXPECT_EQ(controller->explanationSourceKind(), LearningExplanationSourceKind::transcript);
}

TEST_F(CompanionTranscriptControllerTest, AReloadLeavesATranscribedTrackAlone) {
    auto a = spoken();
    storeRows(a->id(), {{0, 2, u"Spoken one"_s}, {2, 4, u"Spoken two"_s}});
    coverage.replaceCoverage(a->id(), SettingsManager::shared().studyLanguageCode(a->id()), 0, 4);
    Lyrics edited;
    edited.lines = {{0, u"Lyric line"_s, std::nullopt}};
    edited.origin = Lyrics::Origin::online;
    ASSERT_TRUE(lyrics.saveLyricsToCache(edited, *a));
    player.track = a;
    make();
    finish(controller->reloadResolvedSegments());
    EXPECT_EQ(resolveCalls, 0);
    EXPECT_EQ(storedTexts(a->id()), (QStringList{u"Spoken one"_s, u"Spoken two"_s}));
    EXPECT_EQ(shownTexts(), storedTexts(a->id()));
}

TEST_F(CompanionTranscriptControllerTest, LyricTranslationsAreTaggedWithTheirOwnLanguage) {
    auto a = song();
    interfaceLanguage = u"de"_s;
    QList<TimedSubtitleLine> lines{
        {0, 2, u"Good morning"_s, u"おはようございます"_s, TimedSubtitleLine::Source::lyrics},
        {2, 4, u"Thank you"_s, std::nullopt, TimedSubtitleLine::Source::lyrics}};
    ASSERT_TRUE(lyrics.saveUserLyrics(lines, *a, Lyrics::Origin::edited, std::nullopt));
    player.track = a;
    make();
    load();
    ASSERT_EQ(controller->segments().size(), 2u);
    EXPECT_EQ(controller->segments()[0]->translationLanguageCode(), u"ja"_s);
    EXPECT_TRUE(controller->segments()[1]->translationLanguageCode().isEmpty());
    // Not the interface language: shown as not translated.
    EXPECT_FALSE(controller->displayTranslation(*controller->segments()[0]));
}

TEST_F(CompanionTranscriptControllerTest, LoopActionsSeekAndReport) {
    auto a = song();
    seven(a->id());
    player.track = a;
    make();
    load();
    controller->setLoopStart(7 - 1 + 1 - 1);  // line 6
    EXPECT_EQ(controller->loopState(), Loop::selectingEnd(6));
    EXPECT_TRUE(player.seeks.empty());
    controller->setLoopEnd(2);
    EXPECT_EQ(controller->loopState(), Loop::range(2, 6));
    EXPECT_EQ(player.seeks, std::vector<double>{20});
    ASSERT_TRUE(reported.back());
    EXPECT_EQ(*reported.back(), (LearningLoopTimeRange{20, 68}));
    controller->setLoopEnd(4);  // not choosing an end: nothing
    EXPECT_EQ(controller->loopState(), Loop::range(2, 6));
    EXPECT_EQ(player.seeks.size(), 1u);

    controller->repeatSentence(5);
    EXPECT_EQ(controller->loopState(), Loop::single(5));
    EXPECT_EQ(player.seeks.back(), 50);
    // Ticks: 0.04 s before the end seeks back, 0.06 s does not.
    player.seeks.clear();
    player.time = 58 - 0.06;
    controller->enforceSentenceLoop();
    EXPECT_TRUE(player.seeks.empty());
    player.time = 58 - 0.04;
    controller->enforceSentenceLoop();
    EXPECT_EQ(player.seeks, std::vector<double>{50});

    reported.clear();
    controller->stopSegmentLoop();
    EXPECT_EQ(controller->loopState(), Loop::off());
    ASSERT_GE(reported.size(), 2u);
    for (const auto& r : reported)
        EXPECT_FALSE(r);

    // Stale positions (a menu opened before the lines got shorter) do nothing.
    player.seeks.clear();
    controller->playFromSentence(99);
    controller->repeatSentence(-1);
    controller->setLoopStart(7);
    EXPECT_TRUE(player.seeks.empty());
    EXPECT_EQ(controller->loopState(), Loop::off());
}

TEST_F(CompanionTranscriptControllerTest, TickerRunsOnlyWhileALoopRangeIsSetAndShown) {
    auto a = song();
    storeRows(a->id(), {{0, 2, u"One"_s}, {2, 2, u"Same start and end"_s}, {6, 4, u"Ends before it starts"_s}});
    player.track = a;
    make();
    load();
    controller->appear();
    EXPECT_FALSE(controller->isTickerRunning());
    controller->repeatSentence(1);  // equal times: no range, no seek of the tick
    EXPECT_FALSE(controller->isTickerRunning());
    controller->repeatSentence(2);  // end before start: no range
    EXPECT_FALSE(controller->isTickerRunning());
    controller->repeatSentence(0);
    EXPECT_TRUE(controller->isTickerRunning());
    controller->disappear();
    EXPECT_FALSE(controller->isTickerRunning());
    controller->appear();
    controller->stopSegmentLoop();
    EXPECT_FALSE(controller->isTickerRunning());
}

TEST_F(CompanionTranscriptControllerTest, PlayFromSentenceSeeksAndPlaysWhenNotPlaying) {
    auto a = song();
    storeRows(a->id(), {{-3, 2, u"Negative start"_s}, {4, 6, u"Two"_s}});
    player.track = a;
    make();
    load();
    int interactions = 0;
    controller->onTranscriptInteraction = [&] { ++interactions; };
    controller->playFromSentence(0);
    EXPECT_EQ(player.seeks, std::vector<double>{0});
    EXPECT_EQ(player.plays, 1);
    controller->playFromSentence(1);
    EXPECT_EQ(player.seeks.back(), 4);
    EXPECT_EQ(player.plays, 1);  // already playing: only the seek
    EXPECT_EQ(interactions, 2);
}

TEST_F(CompanionTranscriptControllerTest, CanExplainRule) {
    struct Case {
        const char* name;
        QString genre;
        bool podcast;
        bool rows;
        std::optional<Kind> job;
        bool expected;
    } cases[] = {
        {"song with metadata, no lines", u"Pop"_s, false, false, std::nullopt, true},
        {"podcast, no lines", {}, true, false, std::nullopt, false},
        {"lines", u"Pop"_s, false, true, std::nullopt, true},
        {"lines while transcribing", u"Pop"_s, false, true, Kind::queued, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = makeTrack(u"A Real Title"_s, c.genre);
        t->setIsPodcastEpisode(c.podcast);
        ASSERT_TRUE(context().save());
        if (c.rows)
            storeRows(t->id(), {{0, 2, u"Words"_s}});
        if (c.job)
            jobStates[t->id()] = state(*c.job);
        player.track = t;
        make();
        load();
        EXPECT_EQ(controller->canExplain(), c.expected);
    }
}

TEST_F(CompanionTranscriptControllerTest, ExplanationRequestsCarryContextTitleAndTrackLanguage) {
    auto a = song(u"Title A"_s);
    seven(a->id());
    UserDefaults::standard().setValue(u"trackTranscriptionLanguage."_s + uuidText(a->id()), u"ko"_s);
    player.track = a;
    make();
    load();
    controller->explainSegments(3, 5);
    ASSERT_EQ(windows.size(), 1u);
    const auto input = windows[0].input.value<LearningExplanationInput>();
    ASSERT_TRUE(input.selection);
    EXPECT_EQ(input.selection->contextBefore, (QStringList{u"Line 1"_s, u"Line 2"_s}));
    EXPECT_EQ(input.selection->contextAfter, QStringList{u"Line 6"_s});
    EXPECT_EQ(input.selection->lineCount, 3);
    EXPECT_EQ(input.sourceText, u"Line 3\nLine 4\nLine 5"_s);
    EXPECT_EQ(input.sourceLanguageCode, u"ko"_s);
    EXPECT_EQ(windows[0].languageCode, u"ko"_s);
    EXPECT_TRUE(windows[0].title.endsWith(u" \u00B7 00:30\u201300:58"_s)) << windows[0].title.toStdString();
    controller->explainSegments(5, 3);  // reversed: nothing
    controller->explainSegments(0, 7);  // outside: nothing
    EXPECT_EQ(windows.size(), 1u);
    controller->setShowExplain(true);
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[1].title, u"Title A"_s);
    EXPECT_FALSE(controller->showExplain());
    UserDefaults::standard().remove(u"trackTranscriptionLanguage."_s + uuidText(a->id()));
}

TEST_F(CompanionTranscriptControllerTest, TranscriptionRequestDecisions) {
    using P = CompanionTranscriptServices::Priority;
    struct Case {
        const char* name;
        Kind state;
        bool restart;
        P priority;
        bool enqueued;
    } cases[] = {
        {"queued, automatic: only marked", Kind::queued, false, P::currentContext, false},
        {"queued, user: goes on", Kind::queued, false, P::userInitiated, true},
        {"running, user without restart: marked", Kind::running, false, P::userInitiated, false},
        {"running, user restart: goes on", Kind::running, true, P::userInitiated, true},
        {"idle, automatic: goes on", Kind::idle, false, P::currentContext, true},
        {"finished, retry: goes on", Kind::finished, true, P::userInitiated, true},
    };
    authorize();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = spoken(QString::fromLatin1(c.name).left(4).remove(u','));
        jobStates[t->id()] = state(c.state);
        player.track = t;
        make();
        requests.clear();
        finish(controller->transcribeCurrentTrack(c.restart, c.priority));
        EXPECT_EQ(!requests.empty(), c.enqueued);
        EXPECT_EQ(controller->transcribingTrackID(), t->id());
    }
}

TEST_F(CompanionTranscriptControllerTest, ContinuationAsksOnlyWhenAuthorizedAndNotAfterAFailure) {
    FakeClock clock;
    auto a = spoken();
    storeRows(a->id(), {{0, 2, u"One"_s}, {2, 4, u"Two"_s}});
    player.track = a;
    player.length = 600;
    make();
    load();
    controller->checkTranscriptionContinuation(10, 600);
    EXPECT_EQ(schedules, 0);  // permission not given
    authorize();
    clock.advance(1);
    controller->checkTranscriptionContinuation(10, 600);
    EXPECT_EQ(schedules, 0);  // within 2 s of the last check
    clock.advance(1.5);
    controller->checkTranscriptionContinuation(10, 600);
    EXPECT_EQ(schedules, 1);
    // While the job runs over an uncovered stretch, the banner says so; once it
    // has ended, it goes even though playback (and its time reports) stopped.
    jobStates[a->id()] = state(Kind::running);
    finish(controller->refreshTranscriptionJobState(a->id()));
    clock.advance(2.5);
    controller->checkTranscriptionContinuation(10, 600);
    EXPECT_EQ(controller->transcriptStatusText(), u"Transcribing this section…"_s);
    jobStates[a->id()] = state(Kind::finished);
    finish(controller->refreshTranscriptionJobState(a->id()));
    EXPECT_NE(controller->transcriptStatusText(), u"Transcribing this section…"_s);

    jobStates[a->id()] = state(Kind::failed, u"Recognizer failed"_s);
    finish(controller->refreshTranscriptionJobState(a->id()));
    EXPECT_EQ(controller->pipelineWarning(), u"Recognizer failed"_s);
    for (int i = 0; i < 5; ++i) {
        clock.advance(2.5);
        controller->checkTranscriptionContinuation(10, 600);
    }
    EXPECT_EQ(schedules, 1);  // a failed run is not asked again every 2 s
    finish(controller->transcribeCurrentTrack(false, CompanionTranscriptServices::Priority::userInitiated));
    jobStates[a->id()] = state(Kind::idle);
    finish(controller->refreshTranscriptionJobState(a->id()));
    clock.advance(2.5);
    controller->checkTranscriptionContinuation(10, 600);
    EXPECT_EQ(schedules, 2);  // the learner asked
}

TEST_F(CompanionTranscriptControllerTest, PermissionActionsAndPanels) {
    auto a = spoken();
    player.track = a;
    make();
    load();
    EXPECT_EQ(controller->automaticTranscriptionAvailability(), CompanionTranscriptLogic::Availability::notDetermined);
    EXPECT_EQ(controller->transcriptionPanel().actionKey, u"common.allow"_s);
    SpeechAuthorization::setStatus(SpeechAuthorization::Status::denied);
    controller->handleScenePhaseActive();
    EXPECT_EQ(controller->transcriptionPanel().actionKey, u"common.openSettings"_s);
    finish(controller->requestSpeechPermissionAndTranscribe());
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_TRUE(requests.empty());
    authorize();
    EXPECT_EQ(controller->transcriptionPanel().kind, CompanionTranscriptLogic::PanelKind::transcribeButton);
}

// Consent given while a transcription waits for it, in the question (mouse or
// Return) or in Preferences: it is stored and the transcription starts at once.
TEST_F(CompanionTranscriptControllerTest, ConsentStartsTheWaitingTranscriptionAtOnce) {
    enum class Answer { yesByMouse, yesByReturn, noByMouse, preferencesSwitch };
    struct Case {
        const char* name;
        Answer answer;
        bool starts;
    } cases[] = {
        {"Yes clicked", Answer::yesByMouse, true},
        {"Return", Answer::yesByReturn, true},
        {"No clicked", Answer::noByMouse, false},
        {"switched on in Preferences while asked", Answer::preferencesSwitch, true},
    };
    MusicSubtitleSpeechPermissionCenter::installConsentPrompt(&askSpeechConsent);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpeechAuthorization::setStatus(SpeechAuthorization::Status::notDetermined);
        auto t = spoken(QString::fromLatin1(c.name).left(3));
        player.track = t;
        make();
        requests.clear();
        controller->appear();
        QMessageBox* box = nullptr;
        ASSERT_TRUE(runEventsUntil([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible())
                    box = b;
            return box != nullptr;
        }));
        EXPECT_EQ(controller->automaticTranscriptionAvailability(),
                  CompanionTranscriptLogic::Availability::requestingPermission);
        switch (c.answer) {
        case Answer::yesByMouse:
            QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
            break;
        case Answer::yesByReturn:
            QTest::keyClick(box, Qt::Key_Return);
            break;
        case Answer::noByMouse:
            QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
            break;
        case Answer::preferencesSwitch:
            SpeechAuthorization::setStatus(SpeechAuthorization::Status::authorized);
            break;
        }
        const QPointer<QMessageBox> watched(box);
        ASSERT_TRUE(runEventsUntil([&] { return !permission.isRequesting() && (!watched || !watched->isVisible()); }));
        if (c.starts)
            ASSERT_TRUE(runEventsUntil([&] { return !requests.empty(); }));
        drainEvents();
        EXPECT_EQ(requests.size(), c.starts ? 1u : 0u);  // one start, not one per listener
        EXPECT_NE(controller->automaticTranscriptionAvailability(),
                  CompanionTranscriptLogic::Availability::requestingPermission);
        // Kept in the settings file, as a restart would read it.
        UserDefaults::standard().sync();
        const QSettings file(UserDefaults::standard().filePath(), QSettings::IniFormat);
        EXPECT_EQ(file.value(SpeechAuthorization::kConsentKey).toString(), c.starts ? u"granted"_s : u"denied"_s);
        controller.reset();
    }
    MusicSubtitleSpeechPermissionCenter::installConsentPrompt({});
}

// Switched on in Preferences with no question open: the panel that offered
// "Allow" starts the transcription without a restart.
TEST_F(CompanionTranscriptControllerTest, ConsentFromPreferencesStartsTranscriptionWithoutAQuestion) {
    auto a = spoken();
    player.track = a;
    make();
    controller->appear();
    load();
    drainEvents();
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(controller->transcriptionPanel().actionKey, u"common.allow"_s);
    SpeechAuthorization::setStatus(SpeechAuthorization::Status::authorized);
    ASSERT_TRUE(runEventsUntil([&] { return !requests.empty(); }));
    EXPECT_EQ(controller->automaticTranscriptionAvailability(), CompanionTranscriptLogic::Availability::authorized);
}

TEST_F(CompanionTranscriptControllerTest, TranslationGoesInBatchesThenStops) {
    auto a = song();
    QList<std::tuple<double, double, QString>> rows;
    for (int i = 0; i < 45; ++i)
        rows.append({i * 2.0, i * 2.0 + 1.5, u"Sentence %1"_s.arg(i)});
    storeRows(a->id(), rows);
    interfaceLanguage = u"ja"_s;
    SettingsManager::shared().setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode::bilingual);
    std::vector<int> batches;
    auto s = services();
    s.translateLines = [&batches](QStringList lines, std::optional<QString>, QString,
                                  CancellationToken) -> QCoro::Task<QStringList> {
        batches.push_back(int(lines.size()));
        QStringList out;
        for (const QString& line : lines)
            out << u"訳 "_s + line;
        co_return out;
    };
    player.track = a;
    controller = std::make_unique<corvanel::CompanionTranscriptController>(&player, s);
    controller->appear();
    runEventsUntil([&] { return batches.size() >= 3 && !controller->isTranslatingSubtitles(); });
    drainEvents();
    runEventsUntil([&] { return false; }, 200);  // room for a wrong extra run
    EXPECT_EQ(batches, (std::vector<int>{20, 20, 5}));
    ASSERT_EQ(controller->segments().size(), 45u);
    EXPECT_EQ(controller->displayTranslation(*controller->segments()[44]), u"訳 Sentence 44"_s);
    EXPECT_FALSE(controller->subtitleTranslationError());
    EXPECT_FALSE(controller->subtitleTranslationStatusText());
}

TEST_F(CompanionTranscriptControllerTest, ScrollPhasesStopFollowingAndSeekOnRest) {
    auto a = song();
    seven(a->id());
    player.track = a;
    make();
    load();
    controller->handleScrollPhase(corvanel::CompanionTranscriptController::ScrollPhase::interacting);
    EXPECT_TRUE(controller->isUserScrolling());
    controller->setCenteredRow(4);
    controller->setDisplayTime(30);  // ignored while the user scrolls
    EXPECT_EQ(controller->centeredID(), controller->segments()[4]->id());
    controller->handleScrollPhase(corvanel::CompanionTranscriptController::ScrollPhase::idle);
    EXPECT_EQ(player.seeks, std::vector<double>{40});
    // Momentum alone resumes following without a seek.
    controller->handleScrollPhase(corvanel::CompanionTranscriptController::ScrollPhase::decelerating);
    controller->handleScrollPhase(corvanel::CompanionTranscriptController::ScrollPhase::idle);
    EXPECT_EQ(player.seeks.size(), 1u);
    controller->handleScrollPhase(corvanel::CompanionTranscriptController::ScrollPhase::animating);
    EXPECT_FALSE(controller->isUserScrolling());
}
