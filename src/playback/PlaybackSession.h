#pragma once

#include "model/RawValueEnum.h"

#include <QDateTime>
#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

namespace corvanel {

class PlaybackDiagnostics;
class PlaybackState;

// Where playback stands, as the session state machine sees it.
struct PlaybackSessionState {
    enum class Status { idle, loading, ready, playing, paused, interrupted, recovering, failed };

    Status status = Status::idle;
    std::optional<QUuid> trackID;
    double position = 0;  // seconds
    double duration = 0;  // seconds
    std::optional<QString> lastError;

    // The state the player hands the session before each command: the status
    // of its backend state (stopped counts as idle, any error as failed) and
    // its time and length, raised to 0 when negative or not a number.
    static PlaybackSessionState snapshot(const PlaybackState& playbackState, std::optional<QUuid> trackID,
                                         double position, double duration);

    // Every field equal; the times compared exactly.
    bool operator==(const PlaybackSessionState&) const = default;
};

template <>
struct RawValues<PlaybackSessionState::Status> {
    static constexpr std::array<const char*, 8> names{"idle",   "loading",     "ready",      "playing",
                                                      "paused", "interrupted", "recovering", "failed"};
};

// A command of the home-screen widget, stamped with when it was made.
struct PlaybackSessionWidgetCommand {
    enum class Kind { playTrack, toggle, next, previous };

    Kind kind = Kind::toggle;
    QUuid trackID;  // playTrack only

    static PlaybackSessionWidgetCommand playTrack(const QUuid& id) { return {Kind::playTrack, id}; }
    static PlaybackSessionWidgetCommand toggle() { return {Kind::toggle, {}}; }
    static PlaybackSessionWidgetCommand next() { return {Kind::next, {}}; }
    static PlaybackSessionWidgetCommand previous() { return {Kind::previous, {}}; }

    bool operator==(const PlaybackSessionWidgetCommand&) const = default;
};

enum class PlaybackSessionRouteChange { outputChanged, oldDeviceUnavailable, categoryChanged };

struct PlaybackSessionCommand {
    enum class Kind {
        next,
        previous,
        seek,
        startupAutoPlay,
        widget,
        routeChanged,
        interruptionEnded,
        play,
        pause,
        toggle,
        stop,
        interruptionBegan
    };

    Kind kind = Kind::play;
    bool flag = false;  // autoPlay of next/previous, shouldResume of interruptionEnded
    double position = 0;  // target of seek, position of startupAutoPlay
    double duration = 0;  // startupAutoPlay
    QUuid trackID;  // startupAutoPlay
    PlaybackSessionWidgetCommand widgetCommand;
    QDateTime createdAt;  // widget; takes part in equality
    PlaybackSessionRouteChange routeChange = PlaybackSessionRouteChange::outputChanged;

    static PlaybackSessionCommand next(bool autoPlay);
    static PlaybackSessionCommand previous(bool autoPlay);
    static PlaybackSessionCommand seek(double target);
    static PlaybackSessionCommand startupAutoPlay(const QUuid& trackID, double position, double duration);
    static PlaybackSessionCommand widget(const PlaybackSessionWidgetCommand& command, const QDateTime& createdAt);
    static PlaybackSessionCommand routeChanged(PlaybackSessionRouteChange change);
    static PlaybackSessionCommand interruptionEnded(bool shouldResume);
    static PlaybackSessionCommand play() { return make(Kind::play); }
    static PlaybackSessionCommand pause() { return make(Kind::pause); }
    static PlaybackSessionCommand toggle() { return make(Kind::toggle); }
    static PlaybackSessionCommand stop() { return make(Kind::stop); }
    static PlaybackSessionCommand interruptionBegan() { return make(Kind::interruptionBegan); }

    // The reason a diagnostic event carries: "next", "widget.toggle",
    // "route.oldDeviceUnavailable", ...
    QString name() const;

    bool operator==(const PlaybackSessionCommand&) const = default;

private:
    static PlaybackSessionCommand make(Kind kind) {
        PlaybackSessionCommand c;
        c.kind = kind;
        return c;
    }
};

struct PlaybackSessionDiagnosticEvent {
    QString name;
    QString source;
    QString reason;
    std::optional<QUuid> trackID;
    QString oldState;
    QString newState;

    bool operator==(const PlaybackSessionDiagnosticEvent&) const = default;
};

// Engine work that a command implies.
struct PlaybackSessionEffect {
    enum class Kind {
        engineSeek,
        engineNext,
        enginePrevious,
        loadTrack,
        updateNowPlaying,
        ignoreExpiredWidgetCommand,
        diagnosticEvent,
        enginePlay,
        enginePause,
        engineStop,
        clearNowPlaying,
        preserveContext,
        reclaimAudioSession
    };

    Kind kind = Kind::enginePlay;
    double position = 0;  // engineSeek
    bool flag = false;  // autoPlay of engineNext/enginePrevious, isPlaying of updateNowPlaying
    QUuid trackID;  // loadTrack
    PlaybackSessionWidgetCommand widgetCommand;  // ignoreExpiredWidgetCommand
    PlaybackSessionDiagnosticEvent event;  // diagnosticEvent

    static PlaybackSessionEffect engineSeek(double position);
    static PlaybackSessionEffect engineNext(bool autoPlay);
    static PlaybackSessionEffect enginePrevious(bool autoPlay);
    static PlaybackSessionEffect loadTrack(const QUuid& id);
    static PlaybackSessionEffect updateNowPlaying(bool isPlaying);
    static PlaybackSessionEffect ignoreExpiredWidgetCommand(const PlaybackSessionWidgetCommand& command);
    static PlaybackSessionEffect diagnosticEvent(PlaybackSessionDiagnosticEvent event);
    static PlaybackSessionEffect enginePlay() { return make(Kind::enginePlay); }
    static PlaybackSessionEffect enginePause() { return make(Kind::enginePause); }
    static PlaybackSessionEffect engineStop() { return make(Kind::engineStop); }
    static PlaybackSessionEffect clearNowPlaying() { return make(Kind::clearNowPlaying); }
    static PlaybackSessionEffect preserveContext() { return make(Kind::preserveContext); }
    static PlaybackSessionEffect reclaimAudioSession() { return make(Kind::reclaimAudioSession); }

    bool operator==(const PlaybackSessionEffect&) const = default;

private:
    static PlaybackSessionEffect make(Kind kind) {
        PlaybackSessionEffect e;
        e.kind = kind;
        return e;
    }
};

struct PlaybackSessionTransition {
    PlaybackSessionState oldState;
    PlaybackSessionState newState;
    std::vector<PlaybackSessionEffect> effects;

    // Records each diagnosticEvent effect, in order, with no backend.
    void recordDiagnostics() const;
    void recordDiagnostics(PlaybackDiagnostics& diagnostics) const;

    bool operator==(const PlaybackSessionTransition&) const = default;
};

// The decision table of playback: for each command, the next state and the
// engine work it implies. Pure apart from replacing its own state.
class PlaybackSession {
public:
    PlaybackSessionState state;

    static constexpr double kWidgetCommandLifetimeSeconds = 120.0;

    PlaybackSessionTransition handle(const PlaybackSessionCommand& command, const QDateTime& now);

    // A target position t limited to a length d: 0 when t is not finite; at
    // most d when d is positive and finite; never below 0.
    static double clampPosition(double target, double length);
    // More than 120 s old (exactly 120 s is still fresh). A command without a
    // valid creation time counts as expired.
    static bool isExpired(const QDateTime& createdAt, const QDateTime& now);
};

}  // namespace corvanel
