/*
 * Turns Qt's reachability and metered signals into NetworkPath values for one handler. start()
 * stores the handler before connecting, then calls deliver() once itself for the current state.
 * deliver() rereads the whole state each time, so either signal gives a complete path.
 */
#include "platform/net/NetworkPathMonitor.h"

#include <QNetworkInformation>

namespace corvanel {

void SystemNetworkPathMonitor::start(Handler handler) {
    handler_ = std::move(handler);
    if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend())
        return;
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info)
        return;
    QObject::connect(info, &QNetworkInformation::reachabilityChanged, &context_, [this] { deliver(); });
    QObject::connect(info, &QNetworkInformation::isMeteredChanged, &context_, [this] { deliver(); });
    deliver();
}

void SystemNetworkPathMonitor::deliver() {
    QNetworkInformation* info = QNetworkInformation::instance();
    if (!info || !handler_)
        return;
    NetworkPath path;
    // Unknown (no daemon answering) is not evidence of being offline.
    path.satisfied = info->reachability() != QNetworkInformation::Reachability::Disconnected;
    // A backend that cannot tell whether the connection is metered yields false here.
    path.expensive = info->supports(QNetworkInformation::Feature::Metered) && info->isMetered();
    path.constrained = false;  // Linux has no data-saver setting to read
    handler_(path);
}

}  // namespace corvanel
