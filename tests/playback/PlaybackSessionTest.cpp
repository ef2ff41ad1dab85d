/*
 * Checks the session's transitions: handle() takes a command and the current time, updates
 * session.state, and returns the old and new state with an ordered list of effects for the engine
 * and the now-playing display. Because effects are returned as values, the tests compare them
 * directly and need no audio engine. A table covers commands one at a time from a preset state;
 * the tests after it look at command names, clamping, widget expiry, snapshots of the player's
 * state and the writing of diagnostic events to the log.
 */
#include "playback/PlaybackDiagnostics.h"
#include "playback/PlaybackSession.h"
#include "playback/PlaybackState.h"
#include "platform/notify/SystemLog.h"
#include "support/FakeClock.h"

#include <QDateTime>
#include <cctype>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace corvanel;
using Status = PlaybackSessionState::Status;
using Cmd = PlaybackSessionCommand;
using Effect = PlaybackSessionEffect;
using Widget = PlaybackSessionWidgetCommand;
using Route = PlaybackSessionRouteChange;

namespace {

const QUuid kTrack = QUuid::fromString(QStringLiteral("6f1c2a58-3b7e-4d0a-9a51-0c8e2f4b7d13"));
const QUuid kOther = QUuid::fromString(QStringLiteral("a0b1c2d3-e4f5-4a6b-8c7d-9e0f1a2b3c4d"));
// A fixed time passed to handle(), so widget expiry does not depend on when the tests run.
const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);

// The defaults put the session at 42 s of a 200 s track, so a position reset to 0 shows up as a
// change.
PlaybackSessionState stateOf(Status status, double position = 42, double duration = 200,
                             std::optional<QUuid> track = kTrack, std::optional<QString> error = std::nullopt) {
    PlaybackSessionState s;
    s.status = status;
    s.trackID = track;
    s.position = position;
    s.duration = duration;
    s.lastError = error;
    return s;
}

struct Row {
    const char* label;
    PlaybackSessionState before;
    Cmd command;
    PlaybackSessionState after;
    std::vector<Effect> engineEffects;  // without the diagnostic event
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of the row's
// raw bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.label; }

std::vector<Row> tableRows() {
    // Rows that start here and expect a plain stateOf() also show that a new play request clears
    // lastError.
    const auto failed = stateOf(Status::failed, 42, 200, kTrack, QStringLiteral("boom"));
    auto with = [](PlaybackSessionState s, auto change) {
        change(s);
        return s;
    };
    const auto at = [&](Status status, double position) {
        return with(stateOf(Status::paused), [&](auto& s) {
            s.status = status;
            s.position = position;
        });
    };
    // Exactly 120 s old, the greatest age at which a widget command is still accepted.
    const QDateTime fresh = kNow.addSecs(-120);
    // Some results are easy to misjudge. startupAutoPlay asks for 300 s in a 250 s track and
    // starts at 250. Next without autoplay ends in ready at position 0, not in paused. A widget's
    // next plays even from paused. Pausing when already paused still sends its effects. A route
    // change during playback keeps the context and goes to recovering, but from paused it only
    // reclaims the audio session. An interruption that ends with resume also leads to recovering,
    // although enginePlay is sent at once.
    return {
        {"next autoplay", stateOf(Status::paused), Cmd::next(true), at(Status::playing, 0),
         {Effect::engineNext(true), Effect::updateNowPlaying(true)}},
        {"next without autoplay", stateOf(Status::paused), Cmd::next(false), at(Status::ready, 0),
         {Effect::engineNext(false), Effect::updateNowPlaying(false)}},
        {"previous autoplay", stateOf(Status::playing), Cmd::previous(true), at(Status::playing, 0),
         {Effect::enginePrevious(true), Effect::updateNowPlaying(true)}},
        {"previous without autoplay", stateOf(Status::playing), Cmd::previous(false), at(Status::ready, 0),
         {Effect::enginePrevious(false), Effect::updateNowPlaying(false)}},
        {"seek within length", stateOf(Status::playing), Cmd::seek(120), at(Status::playing, 120),
         {Effect::engineSeek(120)}},
        {"startupAutoPlay", failed, Cmd::startupAutoPlay(kOther, 300, 250),
         stateOf(Status::playing, 250, 250, kOther),
         {Effect::loadTrack(kOther), Effect::enginePlay(), Effect::updateNowPlaying(true)}},
        {"widget playTrack", failed, Cmd::widget(Widget::playTrack(kOther), fresh),
         stateOf(Status::playing, 0, 0, kOther),
         {Effect::loadTrack(kOther), Effect::enginePlay(), Effect::updateNowPlaying(true)}},
        {"widget toggle while playing", stateOf(Status::playing), Cmd::widget(Widget::toggle(), fresh),
         stateOf(Status::paused), {Effect::enginePause(), Effect::updateNowPlaying(false)}},
        {"widget toggle while failed", failed, Cmd::widget(Widget::toggle(), fresh), stateOf(Status::playing),
         {Effect::enginePlay(), Effect::updateNowPlaying(true)}},
        {"widget next", stateOf(Status::paused), Cmd::widget(Widget::next(), fresh), at(Status::playing, 0),
         {Effect::engineNext(true), Effect::updateNowPlaying(true)}},
        {"widget previous", stateOf(Status::idle), Cmd::widget(Widget::previous(), fresh), at(Status::playing, 0),
         {Effect::enginePrevious(true), Effect::updateNowPlaying(true)}},
        {"route change while playing", stateOf(Status::playing), Cmd::routeChanged(Route::outputChanged),
         stateOf(Status::recovering), {Effect::preserveContext(), Effect::reclaimAudioSession()}},
        {"route change while paused", stateOf(Status::paused), Cmd::routeChanged(Route::categoryChanged),
         stateOf(Status::paused), {Effect::reclaimAudioSession()}},
        {"interruption ended, resume", stateOf(Status::interrupted), Cmd::interruptionEnded(true),
         stateOf(Status::recovering), {Effect::enginePlay(), Effect::updateNowPlaying(true)}},
        {"interruption ended, stay", stateOf(Status::interrupted), Cmd::interruptionEnded(false),
         stateOf(Status::paused), {Effect::updateNowPlaying(false)}},
        {"play while failed", failed, Cmd::play(), stateOf(Status::playing),
         {Effect::enginePlay(), Effect::updateNowPlaying(true)}},
        {"pause while idle", stateOf(Status::idle), Cmd::pause(), stateOf(Status::paused),
         {Effect::enginePause(), Effect::updateNowPlaying(false)}},
        {"pause while paused", stateOf(Status::paused), Cmd::pause(), stateOf(Status::paused),
         {Effect::enginePause(), Effect::updateNowPlaying(false)}},
        {"toggle while playing", stateOf(Status::playing), Cmd::toggle(), stateOf(Status::paused),
         {Effect::enginePause(), Effect::updateNowPlaying(false)}},
        {"toggle while ready", stateOf(Status::ready), Cmd::toggle(), stateOf(Status::playing),
         {Effect::enginePlay(), Effect::updateNowPlaying(true)}},
        {"stop while playing", stateOf(Status::playing, 30), Cmd::stop(), at(Status::idle, 0),
         {Effect::engineStop(), Effect::clearNowPlaying()}},
        {"interruption began", stateOf(Status::playing), Cmd::interruptionBegan(), stateOf(Status::interrupted),
         {Effect::preserveContext(), Effect::updateNowPlaying(false)}},
    };
}

class SessionTableTest : public ::testing::TestWithParam<Row> {};

TEST_P(SessionTableTest, GivesTheRowsStateEffectsAndDiagnosticEvent) {
    const Row& row = GetParam();
    PlaybackSession session;
    session.state = row.before;
    const auto transition = session.handle(row.command, kNow);

    EXPECT_EQ(transition.oldState, row.before);
    EXPECT_EQ(transition.newState, row.after);
    EXPECT_EQ(session.state, row.after);

    auto expected = row.engineEffects;
    // The diagnostic event comes last, and only when some field of the state changed, not just the
    // status. A seek from 42 to 120 yields one with playing as both old and new, while a pause
    // when already paused yields none.
    if (row.after != row.before) {
        // The new state's track is preferred, and the old one's is used when the new state has
        // none.
        expected.push_back(Effect::diagnosticEvent(
            {QStringLiteral("session.transition"), QStringLiteral("PlaybackSession"), row.command.name(),
             row.after.trackID ? row.after.trackID : row.before.trackID, rawValue(row.before.status),
             rawValue(row.after.status)}));
    }
    EXPECT_EQ(transition.effects, expected);
}

INSTANTIATE_TEST_SUITE_P(EveryRow, SessionTableTest, ::testing::ValuesIn(tableRows()),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so other
                             // characters are replaced: "interruption ended, stay" becomes
                             // interruption_ended__stay. Labels must still differ after that, as
                             // GoogleTest needs unique names.
                             std::string name = info.param.label;
                             for (char& c : name)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(PlaybackSessionTest, CommandNamesAreTheReasonTexts) {
    const QDateTime t = kNow;
    // These texts end up as the reason of the diagnostic event, so changing one changes the log.
    // Arguments such as the autoplay flag or the seek target are not part of the name.
    const std::vector<std::pair<Cmd, const char*>> cases = {
        {Cmd::next(true), "next"},
        {Cmd::previous(false), "previous"},
        {Cmd::seek(1), "seek"},
        {Cmd::startupAutoPlay(kTrack, 0, 0), "startupAutoPlay"},
        {Cmd::widget(Widget::playTrack(kTrack), t), "widget.playTrack"},
        {Cmd::widget(Widget::toggle(), t), "widget.toggle"},
        {Cmd::widget(Widget::next(), t), "widget.next"},
        {Cmd::widget(Widget::previous(), t), "widget.previous"},
        {Cmd::routeChanged(Route::outputChanged), "route.outputChanged"},
        {Cmd::routeChanged(Route::oldDeviceUnavailable), "route.oldDeviceUnavailable"},
        {Cmd::routeChanged(Route::categoryChanged), "route.categoryChanged"},
        {Cmd::interruptionEnded(true), "interruptionEnded"},
        {Cmd::play(), "play"},
        {Cmd::pause(), "pause"},
        {Cmd::toggle(), "toggle"},
        {Cmd::stop(), "stop"},
        {Cmd::interruptionBegan(), "interruptionBegan"},
    };
    for (const auto& [command, name] : cases)
        EXPECT_EQ(command.name(), QString::fromLatin1(name));
    // The creation time is part of a widget command.
    EXPECT_NE(Cmd::widget(Widget::toggle(), t), Cmd::widget(Widget::toggle(), t.addSecs(1)));
}

TEST(PlaybackSessionTest, SeekAndStartupClampTheTarget) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double target, duration, expected;
    };
    // Zero duration means no upper bound, so 500 stays 500, while in a 200 s track it becomes 200.
    // Infinity does not clamp to the end: it is treated like NaN and becomes 0.
    for (const Case& c : std::vector<Case>{{-5, 200, 0}, {500, 200, 200}, {500, 0, 500}, {nan, 200, 0},
                                           {inf, 200, 0}, {-inf, 0, 0}, {150, 200, 150}}) {
        PlaybackSession session;
        session.state = stateOf(Status::playing, 10, c.duration);
        const auto t = session.handle(Cmd::seek(c.target), kNow);
        EXPECT_EQ(t.newState.position, c.expected) << c.target << " in " << c.duration;
        ASSERT_FALSE(t.effects.empty());
        // The engine has to receive the clamped target, not the requested one, or state and
        // playback would disagree.
        EXPECT_EQ(t.effects.front(), Effect::engineSeek(c.expected));
    }

    PlaybackSession session;
    // A duration of -1 is raised to 0, which again sets no upper bound, so the position 30 is
    // kept. On the second call 300 is cut to the new duration of 200.
    auto t = session.handle(Cmd::startupAutoPlay(kTrack, 30, -1), kNow);
    EXPECT_EQ(t.newState.position, 30);
    EXPECT_EQ(t.newState.duration, 0);
    t = session.handle(Cmd::startupAutoPlay(kTrack, 300, 200), kNow);
    EXPECT_EQ(t.newState.position, 200);
    EXPECT_EQ(t.newState.duration, 200);
}

TEST(PlaybackSessionTest, WidgetCommandsExpireAfter120Seconds) {
    for (const Widget& w : {Widget::playTrack(kOther), Widget::toggle(), Widget::next(), Widget::previous()}) {
        PlaybackSession session;
        session.state = stateOf(Status::playing);
        // One second too old: the command yields a single effect that names it, with no state
        // change and no diagnostic event.
        const auto expired = session.handle(Cmd::widget(w, kNow.addSecs(-121)), kNow);
        EXPECT_EQ(expired.oldState, stateOf(Status::playing));
        EXPECT_EQ(expired.newState, stateOf(Status::playing));
        EXPECT_EQ(session.state, stateOf(Status::playing));
        EXPECT_EQ(expired.effects, std::vector<Effect>{Effect::ignoreExpiredWidgetCommand(w)});

        const auto fresh = session.handle(Cmd::widget(w, kNow.addSecs(-120)), kNow);
        EXPECT_NE(fresh.effects.front().kind, Effect::Kind::ignoreExpiredWidgetCommand);
        // Each of these four commands changes the state from here: another track, paused, or
        // position 0. That is why the event is present at the end.
        EXPECT_EQ(fresh.effects.back().kind, Effect::Kind::diagnosticEvent);
    }
    // 120.001 s is already too old.
    EXPECT_TRUE(PlaybackSession::isExpired(kNow.addMSecs(-120001), kNow));
    // A creation time 60 s ahead of now counts as fresh.
    EXPECT_FALSE(PlaybackSession::isExpired(kNow.addSecs(60), kNow));
}

TEST(PlaybackSessionTest, DiagnosticEventCarriesTheOldTrackWhenTheNewStateHasNone) {
    PlaybackSession session;
    session.state = stateOf(Status::playing, 30, 200, kTrack);
    auto t = session.handle(Cmd::stop(), kNow);
    // engineStop, clearNowPlaying and then the event, in the order the table's stop row gives.
    // Stop keeps the track in the state.
    ASSERT_EQ(t.effects.size(), 3u);
    EXPECT_EQ(t.effects[2].event.trackID, kTrack);
    EXPECT_EQ(t.effects[2].event.reason, QStringLiteral("stop"));
    EXPECT_EQ(t.effects[2].event.oldState, QStringLiteral("playing"));
    EXPECT_EQ(t.effects[2].event.newState, QStringLiteral("idle"));

    session.state = stateOf(Status::paused, 5, 200, std::nullopt);
    t = session.handle(Cmd::play(), kNow);
    EXPECT_EQ(t.effects.back().event.trackID, std::nullopt);
}

TEST(PlaybackSessionTest, SnapshotMapsThePlayersStateAndRaisesBadTimes) {
    struct Case {
        PlaybackState state;
        Status expected;
    };
    for (const Case& c : std::vector<Case>{{PlaybackState::idle(), Status::idle},
                                           {PlaybackState::stopped(), Status::idle},
                                           {PlaybackState::loading(), Status::loading},
                                           {PlaybackState::playing(), Status::playing},
                                           {PlaybackState::paused(), Status::paused},
                                           {PlaybackState::error(AudioError::decodeFailed()), Status::failed}}) {
        // Position -3 and a NaN duration both have to come out as 0. lastError stays empty even
        // for the error state, so a snapshot carries only the failed status.
        const auto s = PlaybackSessionState::snapshot(c.state, kTrack, -3, std::nan(""));
        EXPECT_EQ(s.status, c.expected) << c.state.diagnosticName().toStdString();
        EXPECT_EQ(s.position, 0);
        EXPECT_EQ(s.duration, 0);
        EXPECT_EQ(s.lastError, std::nullopt);
    }
    EXPECT_EQ(fromRawValue<Status>(u"recovering"), Status::recovering);
    // The player's stopped state maps to idle above, and the session has no status of that name.
    EXPECT_EQ(fromRawValue<Status>(u"stopped"), std::nullopt);
}

TEST(PlaybackSessionTest, RecordDiagnosticsWritesOneLinePerEvent) {
    test::FakeClock clock;
    std::vector<SystemLog::Entry> entries;
    SystemLog::setSink([&](const SystemLog::Entry& e) { entries.push_back(e); });
    PlaybackDiagnostics diagnostics(std::nullopt, PlaybackDiagnostics::kDefaultFileLogCapBytes);

    PlaybackSession session;
    session.state = stateOf(Status::playing, 30, 200, kTrack);
    clock.advance(12.345);
    // Stop returns three effects, but only the diagnostic event is written as a line.
    session.handle(Cmd::stop(), kNow).recordDiagnostics(diagnostics);
    // Leaves the state unchanged: no event.
    session.handle(Cmd::routeChanged(Route::oldDeviceUnavailable), kNow).recordDiagnostics(diagnostics);
    // Removed before the assertions, since a failing ASSERT returns from the test at once and
    // would leave the sink referring to a dead vector.
    SystemLog::setSink(nullptr);

    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message,
              QStringLiteral("event=session.transition source=PlaybackSession reason=stop startup=0 elapsed=12.345 "
                             "trackID=6F1C2A58-3B7E-4D0A-9A51-0C8E2F4B7D13 old=playing new=idle"));
}

}  // namespace
