#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace corvanel {

// Random-access bytes of a resource that arrive over time (a stream being
// downloaded into a cache), read by a media pipeline like a local file.
// Every member may be called from any thread.
class MediaByteSource {
public:
    virtual ~MediaByteSource() = default;

    // The resource's length in bytes; known before the source is handed to a
    // pipeline.
    virtual qint64 size() const = 0;
    // Copies bytes present at `offset`, at most `wanted`, without waiting;
    // 0 when that byte has not arrived. -1 when the copy failed (`error` says why).
    virtual qint64 readAvailable(qint64 offset, char* data, qint64 wanted, QString* error) = 0;
    // Reader `reader` waits for [offset, offset + length): fetch it first.
    // A later call for the same reader replaces its wait.
    virtual void waitFor(quint64 reader, qint64 offset, qint64 length) = 0;
    // Reader `reader` no longer waits.
    virtual void endWait(quint64 reader) = 0;
    // Why the source cannot deliver any more bytes; empty while it can.
    virtual QString failure() const = 0;
    // Called (on any thread, never with a lock of the caller held) whenever
    // bytes arrive or the source fails. Replaces an earlier one; empty clears it.
    virtual void setWakeup(quint64 reader, std::function<void()> wakeup) = 0;

    // The last bytes of a file, where readers look for trailing tags
    // (ID3v1, APE) before anything plays.
    static constexpr qint64 kTrailingTagBytes = 128;
    // Whether the byte at `offset` will not come soon: it was given up, or it
    // comes only after everything before it (one answer of the whole file).
    // A look for trailing tags there finds none instead of waiting.
    virtual bool isOutOfReach(qint64 offset) const { return isLost(offset); }
    // Whether the byte at `offset` was given up (its host failed it again and
    // again): a read there ends the stream, so that what came before plays
    // out; the owner tells the failure when the stream has ended.
    virtual bool isLost(qint64 offset) const {
        (void)offset;
        return false;
    }
};

}  // namespace corvanel
