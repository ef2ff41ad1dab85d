/*
 * Turns each command source into a fixed text for diagnostics, one case per enumerator.
 */
#include "player/PlaybackCommandSource.h"

namespace corvanel {

QString diagnosticName(PlaybackCommandSource source) {
    switch (source) {
    case PlaybackCommandSource::playerUI:
        return QStringLiteral("player.ui");
    case PlaybackCommandSource::miniPlayer:
        return QStringLiteral("mini.player");
    case PlaybackCommandSource::learning:
        return QStringLiteral("learning");
    case PlaybackCommandSource::videoFullscreen:
        return QStringLiteral("video.fullscreen");
    case PlaybackCommandSource::widget:
        return QStringLiteral("widget");
    case PlaybackCommandSource::nowPlaying:
        return QStringLiteral("now.playing");
    case PlaybackCommandSource::startup:
        return QStringLiteral("startup");
    case PlaybackCommandSource::system:
        return QStringLiteral("system");
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer. With
    // no default case, a compiler's switch warning can still point out a new enumerator that has
    // no text.
    return QStringLiteral("system");
}

}  // namespace corvanel
