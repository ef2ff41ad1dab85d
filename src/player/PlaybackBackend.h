#pragma once

#include <QString>

namespace corvanel {

// Which of the player's three backends holds (or is to hold) a track.
enum class PlaybackBackend { audio, video, podcastStreaming };

// The name written into playback diagnostics: "audio", "video", "podcast-streaming".
inline QString diagnosticName(PlaybackBackend backend) {
    switch (backend) {
    case PlaybackBackend::audio:
        return QStringLiteral("audio");
    case PlaybackBackend::video:
        return QStringLiteral("video");
    case PlaybackBackend::podcastStreaming:
        return QStringLiteral("podcast-streaming");
    }
    return QStringLiteral("audio");
}

}  // namespace corvanel
