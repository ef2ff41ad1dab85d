#pragma once
// An episode host over raw loopback TCP that answers byte ranges and dies
// or stalls at a chosen byte of the file. Every answer announces its whole
// range, then sends bytes up to the dead byte; so the client always gets the
// headers and each byte before the dead one, whatever the timing.

#include "support/HostileHttpServer.h"

#include <QByteArray>
#include <QUrl>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace corvanel::test {

class RangeHost {
public:
    explicit RangeHost(QByteArray content);
    ~RangeHost();

    QUrl url(const QByteArray& pathAndQuery = "/episode.mp3") const { return server_->url(pathAndQuery); }

    // From this byte on nothing is sent, and the connection closes; -1 never.
    std::atomic<qint64> closeFromByte{-1};
    // From this byte on nothing is sent, but the connection stays open until
    // endStalls(); -1 never.
    std::atomic<qint64> stallFromByte{-1};
    // Stalled answers close now, and later ones close at that byte.
    void endStalls() { stallsEnded_ = true; }

    // The ranges asked for, in order, as [first, last] pairs.
    std::vector<std::pair<qint64, qint64>> rangesAsked() const;
    int requestCount() const;

private:
    bool answer(HostileHttpServer::Exchange& e);

    const QByteArray content_;
    std::atomic<bool> stallsEnded_{false};
    mutable std::mutex lock_;
    std::vector<std::pair<qint64, qint64>> ranges_;
    std::unique_ptr<HostileHttpServer> server_;  // last: its threads use the members above
};

}  // namespace corvanel::test
