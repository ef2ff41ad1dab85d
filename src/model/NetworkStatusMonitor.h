#pragma once

#include "platform/net/NetworkPathMonitor.h"

#include <QObject>
#include <QString>
#include <memory>

namespace corvanel {

// Whether the machine is offline and whether the current path is expensive
// or constrained. Starts with the shared instance and runs for the life of
// the process; until the first path update all flags are false (online).
// Going offline or online again is posted on the default NotificationCenter
// (the playback diagnostics record it). Main thread only.
class NetworkStatusMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isOffline READ isOffline NOTIFY isOfflineChanged)
    Q_PROPERTY(bool isExpensive READ isExpensive NOTIFY isExpensiveChanged)
    Q_PROPERTY(bool isConstrained READ isConstrained NOTIFY isConstrainedChanged)
public:
    // Follows `monitor`, or the system's network state when null.
    explicit NetworkStatusMonitor(std::unique_ptr<NetworkPathMonitor> monitor = nullptr, QObject* parent = nullptr);
    ~NetworkStatusMonitor() override;

    // Posted with the new state in userInfo[kIsOfflineKey].
    static inline const QString kOfflineDidChangeNotification = QStringLiteral("NetworkStatusOfflineDidChange");
    static inline const QString kIsOfflineKey = QStringLiteral("isOffline");

    static NetworkStatusMonitor& shared();
    // Replaces the process-wide instance (tests); nullptr restores lazy creation.
    static void setShared(std::unique_ptr<NetworkStatusMonitor> monitor);

    bool isOffline() const { return isOffline_; }
    bool isExpensive() const { return isExpensive_; }
    bool isConstrained() const { return isConstrained_; }

Q_SIGNALS:
    void isOfflineChanged(bool offline);
    // Sent on every path update, also when the value stays the same.
    void isExpensiveChanged(bool expensive);
    void isConstrainedChanged(bool constrained);

private:
    void apply(const NetworkPath& path);

    std::unique_ptr<NetworkPathMonitor> monitor_;
    bool isOffline_ = false;
    bool isExpensive_ = false;
    bool isConstrained_ = false;
};

}  // namespace corvanel
