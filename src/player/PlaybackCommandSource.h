#pragma once

#include <QString>

namespace corvanel {

// Where a command came from, as diagnostics name it.
enum class PlaybackCommandSource { playerUI, miniPlayer, learning, videoFullscreen, widget, nowPlaying, startup, system };
// "player.ui", "mini.player", "learning", "video.fullscreen", "widget", "now.playing", "startup", "system".
QString diagnosticName(PlaybackCommandSource source);

}  // namespace corvanel
