/*
 * Stores one handler and one enabled flag per remote command, both indexed by the enum value, and
 * delivers a command when both are in place.
 */
#include "platform/desktop/MprisRemoteCommands.h"

namespace corvanel {

MprisRemoteCommands::MprisRemoteCommands(std::function<void()> enabledChanged)
    : enabledChanged_(std::move(enabledChanged)) {}

void MprisRemoteCommands::setHandler(RemoteCommand command, Handler handler) {
    // An empty handler clears the slot, and hasHandler() then answers false.
    handlers_[size_t(command)] = std::move(handler);
}

bool MprisRemoteCommands::hasHandler(RemoteCommand command) const { return bool(handlers_[size_t(command)]); }

void MprisRemoteCommands::setEnabled(RemoteCommand command, bool enabled) {
    // Setting the same value again stays silent, so the callback means a real change.
    if (enabled_[size_t(command)] == enabled)
        return;
    enabled_[size_t(command)] = enabled;
    if (enabledChanged_)
        enabledChanged_();
}

bool MprisRemoteCommands::isEnabled(RemoteCommand command) const { return enabled_[size_t(command)]; }

void MprisRemoteCommands::setLikeTitles(const QString&, const QString&) {
    // MPRIS has no like command: nothing shows the titles.
}

RemoteCommandStatus MprisRemoteCommands::send(RemoteCommand command, double value) {
    const size_t i = size_t(command);
    // The sender gets a failure rather than a call to an empty std::function, which would throw.
    if (!enabled_[i] || !handlers_[i])
        return RemoteCommandStatus::commandFailed;
    // A copy: the handler may replace itself.
    const Handler handler = handlers_[i];
    return handler(RemoteCommandEvent{command, value, false});
}

}  // namespace corvanel
