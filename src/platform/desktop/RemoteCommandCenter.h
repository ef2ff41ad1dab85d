#pragma once

#include <QString>
#include <functional>

namespace corvanel {

// The commands that the desktop (media keys, sound menus, remotes) sends to
// the player.
enum class RemoteCommand {
    play,
    pause,
    togglePlayPause,
    stop,
    nextTrack,
    previousTrack,
    changePlaybackPosition,  // `value`: seconds
    changePlaybackRate,      // `value`: the rate
    changeVolume,            // `value`: 0...1
    like,                    // `isNegative`: a dislike
};
constexpr int kRemoteCommandCount = int(RemoteCommand::like) + 1;

enum class RemoteCommandStatus { success, noSuchContent, commandFailed };

struct RemoteCommandEvent {
    RemoteCommand command = RemoteCommand::play;
    double value = 0;
    bool isNegative = false;
};

// Where remote commands arrive. A command is delivered to its handler only
// while it is enabled. Main thread.
class RemoteCommandCenter {
public:
    using Handler = std::function<RemoteCommandStatus(const RemoteCommandEvent&)>;
    virtual ~RemoteCommandCenter() = default;

    // An empty handler removes the command's target.
    virtual void setHandler(RemoteCommand command, Handler handler) = 0;
    virtual bool hasHandler(RemoteCommand command) const = 0;
    virtual void setEnabled(RemoteCommand command, bool enabled) = 0;
    virtual bool isEnabled(RemoteCommand command) const = 0;
    // The like command's state (the current item is liked) and titles.
    virtual void setLikeActive(bool active) = 0;
    virtual bool isLikeActive() const = 0;
    virtual void setLikeTitles(const QString& title, const QString& shortTitle) = 0;
};

}  // namespace corvanel
