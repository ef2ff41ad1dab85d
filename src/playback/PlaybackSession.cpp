/*
 * Turns playback commands into decisions: PlaybackSession::handle() works out the next state and
 * returns it with the old one and an ordered list of effects. It does no engine work itself; the
 * effects describe that work for the caller. A change of state adds one diagnostic event to the
 * list, which recordDiagnostics() later writes to the timeline. The session keeps the new state,
 * so commands build on one another unless the caller first sets a fresh snapshot().
 */
#include "playback/PlaybackSession.h"

#include "playback/PlaybackDiagnostics.h"
#include "playback/PlaybackState.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {
using Status = PlaybackSessionState::Status;
using Effect = PlaybackSessionEffect;

// Times from the player are positions and lengths: a negative or non-finite
// reading counts as 0.
double nonNegative(double seconds) { return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0; }
}  // namespace

// Five of the eight statuses can come from here. The other three, ready, interrupted and
// recovering, are set by handle(), so a new snapshot replaces them with what the backend reports.
PlaybackSessionState PlaybackSessionState::snapshot(const PlaybackState& playbackState, std::optional<QUuid> trackID,
                                                    double position, double duration) {
    PlaybackSessionState s;
    switch (playbackState.kind()) {
    case PlaybackState::Case::idle:
    case PlaybackState::Case::stopped:
        s.status = Status::idle;
        break;
    case PlaybackState::Case::loading:
        s.status = Status::loading;
        break;
    case PlaybackState::Case::playing:
        s.status = Status::playing;
        break;
    case PlaybackState::Case::paused:
        s.status = Status::paused;
        break;
    case PlaybackState::Case::error:
        s.status = Status::failed;
        break;
    }
    s.trackID = trackID;
    // A position of -0.5 or a duration of NaN becomes 0, and clampPosition() later treats a length
    // of 0 as unknown.
    s.position = nonNegative(position);
    s.duration = nonNegative(duration);
    return s;
}

// Like the other factories, this fills in only the fields its kind uses. The rest must keep their
// defaults, because operator== compares every field, used or not.
PlaybackSessionCommand PlaybackSessionCommand::next(bool autoPlay) {
    auto c = make(Kind::next);
    c.flag = autoPlay;
    return c;
}

PlaybackSessionCommand PlaybackSessionCommand::previous(bool autoPlay) {
    auto c = make(Kind::previous);
    c.flag = autoPlay;
    return c;
}

PlaybackSessionCommand PlaybackSessionCommand::seek(double target) {
    auto c = make(Kind::seek);
    c.position = target;
    return c;
}

PlaybackSessionCommand PlaybackSessionCommand::startupAutoPlay(const QUuid& trackID, double position,
                                                               double duration) {
    auto c = make(Kind::startupAutoPlay);
    c.trackID = trackID;
    c.position = position;
    c.duration = duration;
    return c;
}

PlaybackSessionCommand PlaybackSessionCommand::widget(const PlaybackSessionWidgetCommand& command,
                                                      const QDateTime& createdAt) {
    auto c = make(Kind::widget);
    c.widgetCommand = command;
    c.createdAt = createdAt;
    return c;
}

PlaybackSessionCommand PlaybackSessionCommand::routeChanged(PlaybackSessionRouteChange change) {
    auto c = make(Kind::routeChanged);
    c.routeChange = change;
    return c;
}

PlaybackSessionCommand PlaybackSessionCommand::interruptionEnded(bool shouldResume) {
    auto c = make(Kind::interruptionEnded);
    c.flag = shouldResume;
    return c;
}

// A value of Kind or of the two nested enums that has no case here ends at the null string below,
// so a new value needs its own case or its events carry an empty reason.
QString PlaybackSessionCommand::name() const {
    switch (kind) {
    case Kind::next:
        return QStringLiteral("next");
    case Kind::previous:
        return QStringLiteral("previous");
    case Kind::seek:
        return QStringLiteral("seek");
    case Kind::startupAutoPlay:
        return QStringLiteral("startupAutoPlay");
    case Kind::widget:
        switch (widgetCommand.kind) {
        case PlaybackSessionWidgetCommand::Kind::playTrack:
            return QStringLiteral("widget.playTrack");
        case PlaybackSessionWidgetCommand::Kind::toggle:
            return QStringLiteral("widget.toggle");
        case PlaybackSessionWidgetCommand::Kind::next:
            return QStringLiteral("widget.next");
        case PlaybackSessionWidgetCommand::Kind::previous:
            return QStringLiteral("widget.previous");
        }
        break;
    case Kind::routeChanged:
        switch (routeChange) {
        case PlaybackSessionRouteChange::outputChanged:
            return QStringLiteral("route.outputChanged");
        case PlaybackSessionRouteChange::oldDeviceUnavailable:
            return QStringLiteral("route.oldDeviceUnavailable");
        case PlaybackSessionRouteChange::categoryChanged:
            return QStringLiteral("route.categoryChanged");
        }
        break;
    case Kind::interruptionEnded:
        return QStringLiteral("interruptionEnded");
    case Kind::play:
        return QStringLiteral("play");
    case Kind::pause:
        return QStringLiteral("pause");
    case Kind::toggle:
        return QStringLiteral("toggle");
    case Kind::stop:
        return QStringLiteral("stop");
    case Kind::interruptionBegan:
        return QStringLiteral("interruptionBegan");
    }
    return QString();
}

PlaybackSessionEffect PlaybackSessionEffect::engineSeek(double position) {
    auto e = make(Kind::engineSeek);
    e.position = position;
    return e;
}

PlaybackSessionEffect PlaybackSessionEffect::engineNext(bool autoPlay) {
    auto e = make(Kind::engineNext);
    e.flag = autoPlay;
    return e;
}

PlaybackSessionEffect PlaybackSessionEffect::enginePrevious(bool autoPlay) {
    auto e = make(Kind::enginePrevious);
    e.flag = autoPlay;
    return e;
}

PlaybackSessionEffect PlaybackSessionEffect::loadTrack(const QUuid& id) {
    auto e = make(Kind::loadTrack);
    e.trackID = id;
    return e;
}

PlaybackSessionEffect PlaybackSessionEffect::updateNowPlaying(bool isPlaying) {
    auto e = make(Kind::updateNowPlaying);
    e.flag = isPlaying;
    return e;
}

PlaybackSessionEffect PlaybackSessionEffect::ignoreExpiredWidgetCommand(const PlaybackSessionWidgetCommand& command) {
    auto e = make(Kind::ignoreExpiredWidgetCommand);
    e.widgetCommand = command;
    return e;
}

PlaybackSessionEffect PlaybackSessionEffect::diagnosticEvent(PlaybackSessionDiagnosticEvent event) {
    auto e = make(Kind::diagnosticEvent);
    e.event = std::move(event);
    return e;
}

void PlaybackSessionTransition::recordDiagnostics() const { recordDiagnostics(PlaybackDiagnostics::shared()); }

// Picks out the diagnostic events and skips the engine effects. Nothing marks an event as written,
// so a second call records it again.
void PlaybackSessionTransition::recordDiagnostics(PlaybackDiagnostics& diagnostics) const {
    for (const auto& effect : effects) {
        if (effect.kind != PlaybackSessionEffect::Kind::diagnosticEvent)
            continue;
        const auto& e = effect.event;
        diagnostics.recordEvent(e.name, e.source, e.reason, e.trackID, std::nullopt, e.oldState, e.newState);
    }
}

double PlaybackSession::clampPosition(double target, double length) {
    if (!std::isfinite(target))
        return 0.0;
    // Without a usable length the target is its own limit and only the floor of 0 applies: target
    // 250 gives 200 for length 200 but stays 250 for length 0, and target -5 gives 0 in both
    // cases.
    const double limit = std::isfinite(length) && length > 0 ? length : target;
    return std::max(0.0, std::min(target, limit));
}

bool PlaybackSession::isExpired(const QDateTime& createdAt, const QDateTime& now) {
    if (!createdAt.isValid() || !now.isValid())
        return true;
    // The limit is 120 * 1000 = 120000 ms: a command aged 120000 ms is still accepted, one aged
    // 120001 ms is not.
    return createdAt.msecsTo(now) > qint64(kWidgetCommandLifetimeSeconds * 1000);
}

PlaybackSessionTransition PlaybackSession::handle(const PlaybackSessionCommand& command, const QDateTime& now) {
    using Kind = PlaybackSessionCommand::Kind;
    // Decisions are read from `old` and changes go to `next`; `state` is not touched until a
    // branch has finished.
    const PlaybackSessionState old = state;
    PlaybackSessionState next = state;
    std::vector<Effect> effects;

    const auto startPlaying = [&] {
        next.status = Status::playing;
        next.lastError.reset();
        effects = {Effect::enginePlay(), Effect::updateNowPlaying(true)};
    };
    const auto togglePlayback = [&] {
        // Only playing leads to a pause. From every other status, such as loading, interrupted or
        // failed, a toggle asks for playback.
        if (old.status == Status::playing) {
            next.status = Status::paused;
            effects = {Effect::enginePause(), Effect::updateNowPlaying(false)};
        } else {
            startPlaying();
        }
    };
    const auto playTrack = [&](const QUuid& id) {
        next.status = Status::playing;
        next.trackID = id;
        next.lastError.reset();
        // The order counts: with enginePlay before loadTrack, play would be requested before the
        // new track is loaded.
        effects = {Effect::loadTrack(id), Effect::enginePlay(), Effect::updateNowPlaying(true)};
    };

    switch (command.kind) {
    case Kind::next:
    case Kind::previous: {
        // Without autoPlay the session ends up ready instead of playing. Track and duration keep
        // their old values, because the command does not say which entry follows; the diagnostic
        // event therefore carries the id of the track being left.
        const bool autoPlay = command.flag;
        next.status = autoPlay ? Status::playing : Status::ready;
        next.position = 0;
        effects = {command.kind == Kind::next ? Effect::engineNext(autoPlay) : Effect::enginePrevious(autoPlay),
                   Effect::updateNowPlaying(autoPlay)};
        break;
    }
    case Kind::seek:
        // The effect takes the clamped value, so engine and state agree: seeking to 300 in a track
        // of 240 s puts 240 in both.
        next.position = clampPosition(command.position, old.duration);
        effects = {Effect::engineSeek(next.position)};
        break;
    case Kind::startupAutoPlay:
        playTrack(command.trackID);
        // Clamped against the command's own duration, because `old` may describe another track or
        // none. Position 95 with duration 90 becomes 90; with duration 0 it stays 95.
        next.position = clampPosition(command.position, command.duration);
        next.duration = nonNegative(command.duration);
        break;
    case Kind::widget:
        // The age is checked before the kind of widget command, so a late request cannot start,
        // pause or skip anything.
        if (isExpired(command.createdAt, now)) {
            // Refused: the state stays as it was and nothing is recorded.
            state = old;
            return {old, old, {Effect::ignoreExpiredWidgetCommand(command.widgetCommand)}};
        }
        switch (command.widgetCommand.kind) {
        case PlaybackSessionWidgetCommand::Kind::playTrack:
            playTrack(command.widgetCommand.trackID);
            // The widget command brings no times. While the duration is 0, a seek has no upper
            // limit.
            next.position = 0;
            next.duration = 0;
            break;
        case PlaybackSessionWidgetCommand::Kind::toggle:
            togglePlayback();
            break;
        case PlaybackSessionWidgetCommand::Kind::next:
        case PlaybackSessionWidgetCommand::Kind::previous: {
            const bool forward = command.widgetCommand.kind == PlaybackSessionWidgetCommand::Kind::next;
            next.status = Status::playing;
            next.position = 0;
            effects = {forward ? Effect::engineNext(true) : Effect::enginePrevious(true),
                       Effect::updateNowPlaying(true)};
            break;
        }
        }
        break;
    case Kind::routeChanged:
        // Only a playing session becomes recovering, with its context preserved first. In any
        // other status just the audio session is reclaimed and the status stays, so a paused
        // session remains paused. The kind of route change makes no difference here; it shows only
        // in name().
        if (old.status == Status::playing) {
            next.status = Status::recovering;
            effects = {Effect::preserveContext(), Effect::reclaimAudioSession()};
        } else {
            effects = {Effect::reclaimAudioSession()};
        }
        break;
    case Kind::interruptionEnded:
        if (command.flag) {
            // Play is requested, yet the status is recovering and not playing; a later snapshot or
            // command settles it.
            next.status = Status::recovering;
            effects = {Effect::enginePlay(), Effect::updateNowPlaying(true)};
        } else {
            next.status = Status::paused;
            effects = {Effect::updateNowPlaying(false)};
        }
        break;
    case Kind::play:
        startPlaying();
        break;
    case Kind::pause:
        next.status = Status::paused;
        effects = {Effect::enginePause(), Effect::updateNowPlaying(false)};
        break;
    case Kind::toggle:
        togglePlayback();
        break;
    case Kind::stop:
        next.status = Status::idle;
        next.position = 0;
        effects = {Effect::engineStop(), Effect::clearNowPlaying()};
        break;
    case Kind::interruptionBegan:
        next.status = Status::interrupted;
        effects = {Effect::preserveContext(), Effect::updateNowPlaying(false)};
        break;
    }

    // The whole state is compared, not just the status: a seek from 10 to 30 s while playing
    // records an event from playing to playing. Pausing a paused session records none, though its
    // engine effects are still returned.
    if (next != old) {
        effects.push_back(Effect::diagnosticEvent({QStringLiteral("session.transition"),
                                                   QStringLiteral("PlaybackSession"), command.name(),
                                                   next.trackID ? next.trackID : old.trackID,
                                                   rawValue(old.status), rawValue(next.status)}));
    }
    state = next;
    return {old, next, std::move(effects)};
}

}  // namespace corvanel
