/*
 * Answers each request with one byte range of the content, cut short at a chosen byte. For each
 * request the server calls answer(), which notes the range under the lock, sends headers for the
 * whole range, then the bytes before the dead one, and closes or waits.
 */
#include "support/RangeHost.h"

#include <QThread>
#include <algorithm>

namespace corvanel::test {

RangeHost::RangeHost(QByteArray content)
    : content_(std::move(content)),
      server_(std::make_unique<HostileHttpServer>([this](HostileHttpServer::Exchange& e) { return answer(e); })) {}

RangeHost::~RangeHost() { server_.reset(); }

std::vector<std::pair<qint64, qint64>> RangeHost::rangesAsked() const {
    std::lock_guard guard(lock_);
    return ranges_;
}

int RangeHost::requestCount() const { return int(rangesAsked().size()); }

bool RangeHost::answer(HostileHttpServer::Exchange& e) {
    const QByteArray head = e.head();
    const qint64 total = content_.size();
    qint64 first = 0;
    qint64 last = total - 1;
    // "bytes=100-199" gives 100 and 199; "bytes=100-" leaves last at the end of the content.
    if (const int at = head.indexOf("bytes="); at >= 0) {
        const QList<QByteArray> parts = head.mid(at + 6, head.indexOf("\r\n", at) - at - 6).split('-');
        first = parts.value(0).toLongLong();
        if (!parts.value(1).isEmpty())
            last = parts.value(1).toLongLong();
    }
    {
        // Recorded before last is clamped, so overlong and refused ranges show as they were asked.
        std::lock_guard guard(lock_);
        ranges_.emplace_back(first, last);
    }
    last = std::min(last, total - 1);
    if (first < 0 || first > last) {
        e.send("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return false;
    }
    e.send("HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\nContent-Length: " +
           QByteArray::number(last - first + 1) + "\r\nContent-Range: bytes " + QByteArray::number(first) + '-' +
           QByteArray::number(last) + '/' + QByteArray::number(total) + "\r\nConnection: close\r\n\r\n");
    const bool stalls = stallFromByte.load() >= 0 && !stallsEnded_.load();
    // A stall byte wins over a close byte. With 400 as the dead byte, range 0-999 sends 400 bytes
    // and range 600-999 sends headers only.
    const qint64 dead = stallFromByte.load() >= 0 ? stallFromByte.load() : closeFromByte.load();
    const qint64 end = dead >= 0 ? std::min(last + 1, std::max(dead, first)) : last + 1;
    if (end > first && !e.send(content_.mid(first, end - first)))
        return false;
    if (end <= last && stalls) {
        while (!stallsEnded_.load() && !e.stopping())
            QThread::msleep(2);
    }
    return false;
}

}  // namespace corvanel::test
