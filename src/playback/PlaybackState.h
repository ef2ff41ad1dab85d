#pragma once

#include "playback/AudioError.h"

#include <QMetaType>
#include <QString>
#include <optional>

namespace corvanel {

// The state of a playback backend, and the one the player publishes.
class PlaybackState {
public:
    enum class Case { error, idle, loading, playing, paused, stopped };

    PlaybackState() = default;  // idle

    static PlaybackState error(AudioError e) { return PlaybackState(Case::error, std::move(e)); }
    static PlaybackState idle() { return PlaybackState(Case::idle); }
    static PlaybackState loading() { return PlaybackState(Case::loading); }
    static PlaybackState playing() { return PlaybackState(Case::playing); }
    static PlaybackState paused() { return PlaybackState(Case::paused); }
    static PlaybackState stopped() { return PlaybackState(Case::stopped); }

    Case kind() const { return case_; }
    bool isPlaying() const { return case_ == Case::playing; }
    bool isError() const { return case_ == Case::error; }
    // The failure of an error state; none for the other states.
    const std::optional<AudioError>& audioError() const { return error_; }

    // How the state is written in the playback timeline: "idle", "playing", ...,
    // or "error." and the error's case name; the error's text never appears.
    QString diagnosticName() const;

    // Same case and, for error states, equal errors.
    bool operator==(const PlaybackState& other) const { return case_ == other.case_ && error_ == other.error_; }

private:
    explicit PlaybackState(Case c, std::optional<AudioError> e = std::nullopt) : case_(c), error_(std::move(e)) {}

    Case case_ = Case::idle;
    std::optional<AudioError> error_;
};

}  // namespace corvanel

Q_DECLARE_METATYPE(corvanel::PlaybackState)
