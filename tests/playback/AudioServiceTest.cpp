/*
 * Checks the audio service's playback rules against an engine object that records starts,
 * scheduled segments and effect chains. Most tests install an item of a given length, give a
 * command, move the clock by hand and compare the state, the delegate's calls and the logged
 * events. Positions turn into frames at 44100 per second, so a scheduled start frame shows where
 * playback resumed. The end of a segment is reported through the event loop, so tests run it
 * before they look at the effect.
 */
#include "AudioServiceFixture.h"

#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "playback/EqualizerService.h"
#include "platform/media/EqualizerNode.h"
#include "support/InterfaceLanguageScope.h"

#include <cmath>
#include <limits>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Comparisons with it are false, so a plain range check can let it through. The rows that use it
// expect a defined result: 0 for a seek and 1 for the boost.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// True when the wanted names occur in this order, with others allowed in between: {a, c} is found
// in {a, b, c}, {c, a} is not.
bool inOrder(const QStringList& all, const QStringList& wanted) {
    qsizetype at = 0;
    for (const QString& w : wanted) {
        at = all.indexOf(w, at);
        if (at < 0)
            return false;
        // Steps past the match, so a name wanted twice has to occur twice.
        ++at;
    }
    return true;
}

}  // namespace

class AudioServiceTest : public AudioServiceFixture {};

TEST_F(AudioServiceTest, PlayWithoutAFileIsRejected) {
    // Starts as the opposite of the expected answer, so the check also proves that the callback
    // ran.
    bool result = true;
    service->play([&](bool ok) { result = ok; });
    EXPECT_FALSE(result);
    // The full list is compared, which also shows that no engine start was logged.
    EXPECT_EQ(events.events(), (QStringList{"audio.play.request", "audio.play.rejected", "audio.state"}));
    EXPECT_EQ(PlaybackEventCapture::field(events.last("audio.play.rejected"), "new"), "error.loadFailed");
    EXPECT_EQ(service->currentState(), PlaybackState::error(AudioError::loadFailed("No audio loaded")));
    EXPECT_TRUE(delegate.failures.empty()) << "the delegate learns of it through the state only";
    EXPECT_EQ(engine->startCount, 0);
}

// The refusal reads in the interface language.
TEST_F(AudioServiceTest, PlayWithoutAFileReadsInTheInterfaceLanguage) {
    corvanel::test::InterfaceLanguageScope interfaceLanguage(dir.filePath(QStringLiteral("defaults.conf")));
    const struct {
        SupportedLanguage language;
        const char* text;
    } cases[] = {
        {SupportedLanguage::german, "Kein Audio geladen"},
        {SupportedLanguage::arabic, "لم يُحمَّل أي صوت"},
        {SupportedLanguage::english, "No audio loaded"},
    };
    // The same service is asked again in each language. Every refusal sets a new error state,
    // whose text follows the language in force at that call.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LocalizationManager::shared().setLanguage(c.language);
        service->play();
        EXPECT_EQ(service->currentState(), PlaybackState::error(AudioError::loadFailed(QString::fromUtf8(c.text))));
    }
}

TEST_F(AudioServiceTest, PlayStartsTheEngineSchedulesTheRestAndTicksEveryHalfSecond) {
    install(10.0);
    bool result = false;
    service->play([&](bool ok) { result = ok; });
    EXPECT_TRUE(result);
    EXPECT_TRUE(
        inOrder(events.events(), {"audio.play.request", "audio.engine.start", "audio.node.play", "audio.state"}));
    EXPECT_EQ(PlaybackEventCapture::field(events.last("audio.state"), "new"), "playing");
    EXPECT_EQ(engine->startCount, 1);
    // The rest of the item goes out as one segment: 10 s times 44100 are 441000 frames.
    ASSERT_EQ(engine->scheduled.size(), 1u);
    EXPECT_EQ(engine->scheduled[0].startFrame, 0);
    EXPECT_EQ(engine->scheduled[0].frameCount, 441000);
    EXPECT_EQ(service->currentState(), PlaybackState::playing());
    // The first time is reported by play itself, before the clock has moved.
    EXPECT_EQ(delegate.times, (std::vector<double>{0.0}));

    clock.advance(0.5);
    EXPECT_EQ(delegate.times, (std::vector<double>{0.0, 0.5}));
    // One step across two ticks still gives two reports, each with its own time, and not two
    // reports of 1.5.
    clock.advance(1.0);
    EXPECT_EQ(delegate.times, (std::vector<double>{0.0, 0.5, 1.0, 1.5}));
    clock.advance(0.2);
    EXPECT_EQ(delegate.times.size(), 4u) << "no tick between half seconds";
    // The position is read from the running clock, so it is exact between ticks as well.
    EXPECT_DOUBLE_EQ(service->currentPlaybackTime(), 1.7);
}

TEST_F(AudioServiceTest, PlayWhilePlayingIsIgnored) {
    install(10.0);
    service->play();
    // Leaves just the events of the second request for the comparison below.
    events.clear();
    bool result = false;
    service->play([&](bool ok) { result = ok; });
    // An ignored play still answers with success, because the item is playing as asked.
    EXPECT_TRUE(result);
    EXPECT_EQ(events.events(), (QStringList{"audio.play.request", "audio.play.ignored"}));
    EXPECT_EQ(PlaybackEventCapture::field(events.last("audio.play.ignored"), "new"), "playing");
    EXPECT_EQ(engine->scheduled.size(), 1u);
}

TEST_F(AudioServiceTest, PauseKeepsThePositionAndPlayResumesFromIt) {
    install(10.0);
    service->play();
    clock.advance(2.25);
    service->pause();
    EXPECT_EQ(service->currentState(), PlaybackState::paused());
    EXPECT_DOUBLE_EQ(service->currentPlaybackTime(), 2.25);
    EXPECT_TRUE(engine->running) << "the engine keeps running";
    const int ticks = int(delegate.times.size());
    clock.advance(5.0);
    EXPECT_EQ(int(delegate.times.size()), ticks) << "the clock stops with the pause";
    EXPECT_DOUBLE_EQ(service->currentPlaybackTime(), 2.25);

    service->play();
    ASSERT_EQ(engine->scheduled.size(), 2u);
    // 2.25 s are frame 99225, which leaves 341775 of the 441000 frames for the new segment.
    EXPECT_EQ(engine->scheduled[1].startFrame, std::int64_t(2.25 * 44100));
    EXPECT_EQ(engine->scheduled[1].frameCount, 441000 - std::int64_t(2.25 * 44100));
    clock.advance(1.0);
    EXPECT_DOUBLE_EQ(service->currentPlaybackTime(), 3.25);
}

TEST_F(AudioServiceTest, PauseWhileNotPlayingChangesNothing) {
    install(10.0);
    service->pause();
    EXPECT_EQ(events.events(), (QStringList{"audio.pause.request", "audio.pause.ignored"}));
    // The ignored request logs the state it found, here idle, and leaves it alone.
    EXPECT_EQ(PlaybackEventCapture::field(events.last("audio.pause.ignored"), "new"), "idle");
    EXPECT_EQ(service->currentState(), PlaybackState::idle());
}

TEST_F(AudioServiceTest, SeekClampsTheTargetAndKeepsTheState) {
    install(10.0);
    struct Row {
        double target;
        double expected;
    };
    // Targets past the end land on the duration, negative ones and NaN on 0. The rows run on one
    // service, so the last of them leaves the position at 4.5 s for the play below.
    for (const Row r : {Row{20.0, 10.0}, Row{-1.0, 0.0}, Row{kNaN, 0.0}, Row{4.5, 4.5}}) {
        delegate.times.clear();
        service->seek(r.target);
        EXPECT_DOUBLE_EQ(service->currentPlaybackTime(), r.expected) << r.target;
        // Each seek reports the new position once, even when nothing plays, so a display can
        // follow without waiting for a tick.
        EXPECT_EQ(delegate.times, (std::vector<double>{r.expected}));
    }
    EXPECT_EQ(service->currentState(), PlaybackState::idle());
    EXPECT_TRUE(engine->scheduled.empty()) << "seeking while not playing only moves the position";

    service->play();
    service->seek(7.0);
    EXPECT_EQ(service->currentState(), PlaybackState::playing());
    // One segment from the play and one from the seek: seeking while playing drops the running
    // segment and schedules the rest from the target.
    ASSERT_EQ(engine->scheduled.size(), 2u);
    EXPECT_EQ(engine->scheduled[1].startFrame, 7 * 44100);
    clock.advance(0.5);
    EXPECT_DOUBLE_EQ(delegate.times.back(), 7.5);
}

TEST_F(AudioServiceTest, StopUnloadsButKeepsTheEngineRunning) {
    // Set before the play, because starting the engine is what records the device in use.
    monitor.switchTo(4, QStringLiteral("Speakers"));
    install(10.0);
    service->play();
    EXPECT_EQ(service->outputDevice().lastOutputDeviceID(), 4u);
    service->stop();
    EXPECT_EQ(service->currentState(), PlaybackState::stopped());
    EXPECT_FALSE(service->audioFile());
    EXPECT_FALSE(service->fileLoader().currentURL());
    // Zero means that no device is remembered, so the next start has nothing to compare the
    // current device with.
    EXPECT_EQ(service->outputDevice().lastOutputDeviceID(), 0u);
    EXPECT_EQ(service->duration(), 0.0);
    EXPECT_TRUE(engine->running);
    EXPECT_EQ(released(QStringLiteral("song.flac")), 1) << "the file's access ends with the stop";
}

TEST_F(AudioServiceTest, TheTimerEndsTheItemATenthOfASecondEarlyAndPlayStartsItOver) {
    install(2.05);
    service->play();
    // At the 1.5 s tick 0.55 s are still left, so the item goes on.
    clock.advance(1.5);
    EXPECT_EQ(delegate.finished, 0);
    clock.advance(0.5);  // the tick at 2.0 s is within 0.1 s of the end
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(service->currentState(), PlaybackState::stopped());
    // The position is set to the full duration, not left at the 2.0 s of the tick that ended the
    // item.
    EXPECT_DOUBLE_EQ(service->currentPlaybackTime(), 2.05);
    // The finish must not be reported again by a later tick.
    clock.advance(2.0);
    EXPECT_EQ(delegate.finished, 1);

    events.clear();
    service->play();
    EXPECT_EQ(events.count("audio.play.request"), 2) << "a finished item seeks to 0 and plays again";
    EXPECT_EQ(engine->scheduled.back().startFrame, 0);
    EXPECT_EQ(service->currentState(), PlaybackState::playing());
}

TEST_F(AudioServiceTest, ASegmentEndingWithinASecondOfTheEndFinishesTheItem) {
    install(10.0);
    service->play();
    // The last tick was at 9.0 s with a full second left, so the timer has not ended the item. The
    // segment's own report at 9.2 s, 0.8 s before the end, has to do it.
    clock.advance(9.2);
    engine->completeSegment();
    ASSERT_TRUE(runEventsUntil([&] { return delegate.finished == 1; }));
    EXPECT_EQ(service->currentState(), PlaybackState::stopped());
    EXPECT_DOUBLE_EQ(service->currentPlaybackTime(), 10.0);
}

TEST_F(AudioServiceTest, ASegmentEndingEarlyIsAnAudioFileError) {
    install(10.0);
    service->play();
    // With 6.3 s still missing this cannot be a normal end. The messages below cut 3.7 down to
    // whole seconds, giving 3s.
    clock.advance(3.7);
    engine->completeSegment();
    ASSERT_TRUE(runEventsUntil([&] { return !delegate.failures.empty(); }));
    const AudioError expected =
        AudioError::audioFileError(QStringLiteral("Audio data ended unexpectedly at 3s (file missing or unreadable)"));
    EXPECT_EQ(delegate.failures.back(), expected);
    EXPECT_EQ(service->currentState(), PlaybackState::error(expected));
    const QString line = events.last("audio.segment.exhausted");
    EXPECT_EQ(PlaybackEventCapture::field(line, "reason"), "segment data ended at 3s of 10s");
    EXPECT_EQ(PlaybackEventCapture::field(line, "new"), "error.audioFileError");
    EXPECT_TRUE(service->audioFile()) << "the file stays installed";
    // The ticks end with the error: another second on the clock adds no report.
    const int ticks = int(delegate.times.size());
    clock.advance(1.0);
    EXPECT_EQ(int(delegate.times.size()), ticks);
}

TEST_F(AudioServiceTest, ReportsOfAStoppedSegmentAreStale) {
    install(10.0);
    service->play();
    clock.advance(1.0);
    service->pause();  // the engine reports the dropped segment as done
    service->play();
    service->seek(3.0);  // and again
    // Hands the outdated reports to the service before the checks; without it they could still be
    // waiting and the test would show nothing. Taken for the current segment, one of them would be
    // an error, as most of the 10 s are left.
    drainEvents();
    EXPECT_EQ(service->currentState(), PlaybackState::playing());
    EXPECT_EQ(delegate.finished, 0);
    EXPECT_TRUE(delegate.failures.empty());
    EXPECT_EQ(events.count("audio.segment.exhausted"), 0);
}

TEST_F(AudioServiceTest, AnEngineThatCannotStartFailsThePlayAndIsTriedAgain) {
    install(10.0);
    // While this holds a text, starting the engine fails with it; the reset further down lets it
    // start again.
    engine->failStart = QStringLiteral("no output device");
    bool result = true;
    service->play([&](bool ok) { result = ok; });
    EXPECT_FALSE(result);
    EXPECT_EQ(service->currentState(), PlaybackState::error(AudioError::engineNotRunning()));
    // A failed start reaches the delegate as well as the callback and the state, unlike a play
    // without a file, which leaves the delegate out.
    ASSERT_EQ(delegate.failures.size(), 1u);
    EXPECT_EQ(delegate.failures[0], AudioError::engineNotRunning());
    EXPECT_TRUE(console.contains(QStringLiteral("❌ [AudioService] Failed to start engine: no output device")));
    EXPECT_EQ(events.count("audio.engine.start.failed"), 1);

    engine->failStart.reset();
    // Playing again from the error state works without installing the file a second time.
    service->play([&](bool ok) { result = ok; });
    EXPECT_TRUE(result);
    EXPECT_EQ(service->currentState(), PlaybackState::playing());
}

TEST_F(AudioServiceTest, AFileWithoutFramesFailsInsteadOfRestartingForever) {
    // At length zero the start is also the end, which looks like a finished item, and a finished
    // item seeks to 0 and plays again. The single play request below shows that this does not
    // loop.
    install(0.0, QStringLiteral("empty.wav"));
    bool result = true;
    service->play([&](bool ok) { result = ok; });
    EXPECT_FALSE(result);
    EXPECT_EQ(events.count("audio.play.request"), 1);
    EXPECT_EQ(service->currentState(), PlaybackState::error(AudioError::decodeFailed()));
    ASSERT_EQ(delegate.failures.size(), 1u);
    EXPECT_EQ(delegate.failures[0], AudioError::decodeFailed());
    EXPECT_TRUE(engine->scheduled.empty());
}

TEST_F(AudioServiceTest, RateChangesAttachTheTimePitchStageOnlyAwayFromOne) {
    install(10.0);
    // A deviation of 0.0004 counts as normal speed while 0.002 does not, so tiny rounding
    // differences do not bring in the stage.
    service->setPlaybackRate(1.0004f);
    EXPECT_FALSE(service->effects().isTimePitchAttached());
    service->setPlaybackRate(1.002f);
    EXPECT_TRUE(service->effects().isTimePitchAttached());
    EXPECT_TRUE(engine->chain().timePitch);
    // Rates are held between 0.5 and 3.0; the two calls go beyond either end.
    service->setPlaybackRate(0.25f);
    EXPECT_DOUBLE_EQ(engine->rate, 0.5);
    service->setPlaybackRate(4.0f);
    EXPECT_DOUBLE_EQ(engine->rate, 3.0);
    service->setPlaybackRate(1.0f);
    EXPECT_FALSE(engine->chain().timePitch);
}

TEST_F(AudioServiceTest, RateChangesWhilePlayingKeepThePosition) {
    install(20.0);
    service->play();
    clock.advance(2.0);
    // Counts are compared with this value, as earlier steps may already have built chains.
    const size_t chains = engine->chains.size();
    service->setPlaybackRate(1.5f);  // attaches the stage: a rebuild that resumes in place
    EXPECT_EQ(engine->chains.size(), chains + 1);
    EXPECT_EQ(engine->scheduled.back().startFrame, 2 * 44100);
    EXPECT_EQ(service->currentState(), PlaybackState::playing());
    // Two seconds at 1.5 add 3 s to the 2 s already played, giving 5.
    clock.advance(2.0);
    EXPECT_DOUBLE_EQ(service->currentPlaybackTime(), 5.0);

    service->setPlaybackRate(2.0f);  // only the stage's rate, after re-anchoring the clock
    EXPECT_EQ(engine->chains.size(), chains + 1);
    EXPECT_EQ(engine->scheduled.size(), 2u);
    // One second at the new rate adds 2 s. If the clock were not anchored anew at the change, the
    // time already played would be counted at the wrong rate.
    clock.advance(1.0);
    EXPECT_DOUBLE_EQ(service->currentPlaybackTime(), 7.0);

    engine->sampleClockAvailable = false;  // the monotonic clock at the rate takes over
    service->setPlaybackRate(1.5f);
    // Two seconds at 1.5 go from 7 to 10 s, so the change of clock source neither loses nor
    // repeats time.
    clock.advance(2.0);
    EXPECT_NEAR(service->currentPlaybackTime(), 10.0, 1e-6);
}

TEST_F(AudioServiceTest, TheLimiterJoinsTheChainWithABoostAndLeavesWithout) {
    install(10.0);
    // The base for counting rebuilds. The boost adds one and switching the limiter off adds
    // another; the other calls add none.
    const size_t chains = engine->chains.size();
    service->setBaseVolumeBoost(1.5f);
    EXPECT_EQ(engine->chains.size(), chains + 1) << "one rebuild";
    EXPECT_TRUE(service->effects().isPeakLimiterAttached());
    EXPECT_TRUE(engine->chain().peakLimiter);
    service->setBaseVolumeBoost(2.0f);
    EXPECT_EQ(engine->chains.size(), chains + 1) << "only the volume changes";
    EXPECT_NEAR(service->playerNodeVolume(), 2.0f, 1e-6);
    service->setPeakLimiterEnabled(false);
    EXPECT_FALSE(engine->chain().peakLimiter);
    // Lowered before the limiter is enabled again, because a boost above 1 would call for the
    // limiter and bring it back into the chain.
    service->setBaseVolumeBoost(1.0f);
    service->setPeakLimiterEnabled(true);
    EXPECT_FALSE(service->effects().isPeakLimiterAttached()) << "enabled but not needed";
    EXPECT_EQ(engine->chains.size(), chains + 2) << "without boost or equalizer only the bypass changes";
}

TEST_F(AudioServiceTest, TheBoostIsSanitisedWhenWritten) {
    struct Row {
        float written;
        float stored;
    };
    // The stored boost stays between 1 and 3: 0.5 and minus infinity rise to 1, 7 falls to 3, NaN
    // becomes 1, and 2.5 passes unchanged.
    for (const Row r : {Row{0.5f, 1.0f}, Row{7.0f, 3.0f}, Row{float(kNaN), 1.0f}, Row{2.5f, 2.5f},
                        Row{-std::numeric_limits<float>::infinity(), 1.0f}}) {
        service->setBaseVolumeBoost(r.written);
        EXPECT_EQ(service->baseVolumeBoost(), r.stored) << r.written;
    }
}

TEST_F(AudioServiceTest, TheEqualizerEntersAndLeavesTheChainWhilePlaying) {
    QTemporaryDir settingsDir;
    UserDefaults defaults(settingsDir.path() + QStringLiteral("/settings.conf"));
    SettingsManager settings(&defaults);
    EqualizerService equalizer(&settings);
    install(20.0);
    service->play();
    // Attaching in the middle of playback rebuilds the chain, and the segment scheduled afterwards
    // must begin at 3 s, frame 132300.
    clock.advance(3.0);
    service->effects().attachEqualizer(equalizer);
    EXPECT_TRUE(service->effects().isEqualizerAttached());
    EXPECT_TRUE(engine->chain().equalizer);
    EXPECT_TRUE(engine->chain().peakLimiter) << "an attached equalizer wants the limiter";
    EXPECT_NE(engine->equalizerProcessor, nullptr);
    // The equalizer's node is tied to the engine while attached and released by the detach below,
    // where it has no engine again.
    EXPECT_EQ(equalizer.eqNode()->engine(), engine);
    EXPECT_EQ(engine->scheduled.back().startFrame, 3 * 44100);
    EXPECT_EQ(service->currentState(), PlaybackState::playing());

    // Taken after the first attach, so that a needless rebuild by the second would show.
    const size_t chains = engine->chains.size();
    service->effects().attachEqualizer(equalizer);
    EXPECT_EQ(engine->chains.size(), chains) << "attaching the same equalizer again does nothing";

    // One more second puts the position at 4 s, so resuming after the detach can be told from
    // resuming at the old 3 s.
    clock.advance(1.0);
    service->effects().detachEqualizer();
    // The limiter was there for the equalizer alone, since no boost is set, so it leaves together
    // with it.
    EXPECT_FALSE(engine->chain().equalizer);
    EXPECT_FALSE(engine->chain().peakLimiter);
    EXPECT_EQ(equalizer.eqNode()->engine(), nullptr);
    EXPECT_EQ(engine->scheduled.back().startFrame, 4 * 44100);
}

TEST_F(AudioServiceTest, ARouteChangeWhilePlayingRestartsTheEngineAndResumesInPlace) {
    monitor.switchTo(3, QStringLiteral("Speakers"));
    install(20.0);
    service->play();
    clock.advance(4.0);
    monitor.switchTo(9, QStringLiteral("Headphones"));
    // Read after the device switch, so the one extra start belongs to the handling of the route
    // change.
    const int starts = engine->startCount;
    // Cleared because the whole console output is compared below, line by line.
    console.lines.clear();
    service->handleAudioRouteChange();
    EXPECT_EQ(engine->startCount, starts + 1);
    EXPECT_EQ(service->outputDevice().lastOutputDeviceID(), 9u);
    EXPECT_EQ(engine->scheduled.back().startFrame, 4 * 44100);
    EXPECT_EQ(service->currentState(), PlaybackState::playing());
    EXPECT_EQ(console.lines,
              (QStringList{"🔊 [AudioService] Handling audio route change...", "   → Was playing: true, saved time: 4.0",
                           "   → Engine stopped", "   → Engine restarted on device: Headphones (ID: 9)",
                           "   ▶️ Playback resumed at 4.0s"}));
    // Ticks go on after the restart, counted from the saved position.
    clock.advance(0.5);
    EXPECT_DOUBLE_EQ(delegate.times.back(), 4.5);
}

TEST_F(AudioServiceTest, ARouteChangeWithNothingLeftToPlayEndsTheItem) {
    install(2.25);
    service->play();
    // The tick at 2.0 s left 0.25 s, too much for the early end, and the next is due at 2.5 s. The
    // route change therefore finds no audio left to schedule and finishes the item itself.
    clock.advance(2.4);  // past the end, between two ticks
    service->handleAudioRouteChange();
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(service->currentState(), PlaybackState::stopped());
}

TEST_F(AudioServiceTest, ARouteChangeWithNothingInstalledOnlyRestartsTheEngine) {
    service->handleAudioRouteChange();
    EXPECT_EQ(engine->startCount, 1);
    EXPECT_TRUE(engine->scheduled.empty());
    EXPECT_EQ(service->currentState(), PlaybackState::idle());

    // With nothing installed a failed restart shows in the state and on the console, but the
    // delegate is not told, because no playback of an item has failed.
    engine->failStart = QStringLiteral("gone");
    service->handleAudioRouteChange();
    EXPECT_EQ(service->currentState(), PlaybackState::error(AudioError::engineNotRunning()));
    EXPECT_TRUE(delegate.failures.empty());
    EXPECT_TRUE(console.contains(QStringLiteral("   ❌ Failed to restart engine: gone")));
}

TEST_F(AudioServiceTest, AChangedDefaultDeviceRestartsTheEngineAtTheNextPlay) {
    monitor.switchTo(5, QStringLiteral("Speakers"));
    install(10.0);
    service->play();
    // A pause leaves the engine running on the old device, so the change has to be noticed by the
    // next play.
    service->pause();
    monitor.switchTo(7, QStringLiteral("Headphones"));
    // Counted just before the play, so the one extra stop belongs to the restart.
    const int stops = engine->stopCount;
    console.lines.clear();
    service->play();
    // The first three lines are compared in order; the start message that follows is looked up on
    // its own.
    EXPECT_EQ(console.lines.mid(0, 3),
              (QStringList{"🔊 [AudioService] Output device changed, restarting engine to reclaim device...",
                           "   → Previous device ID: 5", "   → Current device ID: 7 (Headphones (ID: 7))"}));
    EXPECT_EQ(engine->stopCount, stops + 1);
    EXPECT_TRUE(
        console.contains(QStringLiteral("🔊 [AudioService] Engine started on device ID: 7 (Headphones (ID: 7))")));
    EXPECT_EQ(service->currentState(), PlaybackState::playing());
}

TEST_F(AudioServiceTest, AfterAStopTheFirstStartTakesWhateverDeviceIsCurrent) {
    monitor.switchTo(5, QStringLiteral("Speakers"));
    install(10.0, QStringLiteral("a.flac"));
    service->play();
    // Forgets the remembered device. The engine keeps running, but the play of the second file
    // then has no earlier ID to hold against 7, so it does not announce a change.
    service->stop();
    monitor.switchTo(7, QStringLiteral("Headphones"));
    install(10.0, QStringLiteral("b.flac"));
    service->play();
    EXPECT_FALSE(console.contains(QStringLiteral("🔊 [AudioService] Output device changed")));
    // The new device is recorded with the first start after the stop.
    EXPECT_EQ(service->outputDevice().lastOutputDeviceID(), 7u);
}
