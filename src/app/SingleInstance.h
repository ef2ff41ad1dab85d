#pragma once

#include "app/InstanceHandover.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace corvanel {

// One Kavio per user profile. A second start hands its files to the running
// instance over a local socket and exits; the first one listens. The client
// side runs before the application object exists (plain POSIX calls, no
// display, no store). Messages: "KAVIO/1", one file URL per line, an empty
// line; the answer "OK". The server reads at most 1 MiB, 10,000 entries and
// 2 s per peer and keeps only file URLs and absolute paths.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxMessageBytes = 1 << 20;
    static constexpr int kMaxEntries = 10000;
    static constexpr int kPeerTimeoutMs = instance::kPeerTimeoutMs;

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The client side lives with the launcher (launcher/InstanceHandover).
    static QString socketPath() { return instance::socketPath(); }
    static QList<QUrl> urlsFromArguments(const QStringList& arguments, const QString& cwd) {
        return instance::urlsFromArguments(arguments, cwd);
    }
    static QByteArray encode(const QList<QUrl>& urls) { return instance::encode(urls); }
    // The URLs of a complete message; nothing for a malformed or oversized one.
    // Lines that are neither file URLs nor absolute paths are dropped.
    static std::optional<QList<QUrl>> decode(const QByteArray& message);
    // Client: true when a running instance acknowledged the files.
    static bool handOverToRunningInstance(const QList<QUrl>& urls, int timeoutMs = kPeerTimeoutMs) {
        return instance::handOver(urls, timeoutMs);
    }

    // Server: removes a stale socket and listens. False when it cannot.
    bool listen();
    bool isListening() const;

Q_SIGNALS:
    // Files from another start (possibly none: bring the window forward).
    void filesReceived(const QList<QUrl>& urls);

private:
    void accept();
    QLocalServer* server_ = nullptr;
};

}  // namespace corvanel
