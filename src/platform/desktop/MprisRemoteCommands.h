#pragma once

#include "platform/desktop/RemoteCommandCenter.h"

#include <array>
#include <functional>

namespace corvanel {

// The remote commands the MPRIS player takes: a handler and an enabled flag
// per command. A command reaches its handler only while it is enabled.
// Main thread.
class MprisRemoteCommands : public RemoteCommandCenter {
public:
    // `enabledChanged` runs when a command is enabled or disabled (the bus's
    // Can* properties follow).
    explicit MprisRemoteCommands(std::function<void()> enabledChanged = {});

    void setHandler(RemoteCommand command, Handler handler) override;
    bool hasHandler(RemoteCommand command) const override;
    void setEnabled(RemoteCommand command, bool enabled) override;
    bool isEnabled(RemoteCommand command) const override;
    void setLikeActive(bool active) override { likeActive_ = active; }
    bool isLikeActive() const override { return likeActive_; }
    void setLikeTitles(const QString& title, const QString& shortTitle) override;

    // The command to its handler; failed when disabled or without one.
    RemoteCommandStatus send(RemoteCommand command, double value = 0);

private:
    std::function<void()> enabledChanged_;
    std::array<Handler, kRemoteCommandCount> handlers_{};
    std::array<bool, kRemoteCommandCount> enabled_{};
    bool likeActive_ = false;
};

}  // namespace corvanel
