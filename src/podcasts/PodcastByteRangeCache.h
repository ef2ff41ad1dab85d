#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvanel {

// The bytes of one streamed episode in one sparse file: byte n of the
// resource at file offset n, with the present ranges kept in memory. Reads
// and writes go through pread/pwrite on one descriptor under a mutex, so any
// thread may use it; the lock is never held while waiting for the network.
class PodcastByteRangeCache {
public:
    // A half-open range of resource offsets.
    struct Range {
        qint64 lower = 0;
        qint64 upper = 0;
        bool operator==(const Range&) const = default;
    };

    struct Error {
        enum class Code { invalidOffset, unreadableCache, fileSystem };
        Code code = Code::fileSystem;
        int systemError = 0;  // errno for fileSystem
        QString message() const;
        bool operator==(const Error& o) const { return code == o.code; }
    };

    // Creates the folder and the file when missing and opens it; none (with
    // the reason in `error`) when that fails.
    static std::unique_ptr<PodcastByteRangeCache> create(const QString& path, Error* error = nullptr);
    ~PodcastByteRangeCache();
    PodcastByteRangeCache(const PodcastByteRangeCache&) = delete;
    PodcastByteRangeCache& operator=(const PodcastByteRangeCache&) = delete;

    const QString& filePath() const { return path_; }

    // Stores `count` bytes at `offset`; the range becomes present.
    std::optional<Error> write(const char* data, qint64 count, qint64 offset);
    // Copies the present bytes from `offset` on, at most `wanted` and never
    // past the end of the present range holding `offset`; 0 when that byte
    // is missing.
    qint64 read(qint64 offset, char* out, qint64 wanted, std::optional<Error>* error = nullptr);
    // The parts of [start, end) that are not present, in order.
    std::vector<Range> missingRanges(qint64 start, qint64 end) const;
    // Whether [0, contentLength) is present as one range.
    bool isComplete(qint64 contentLength) const;
    std::vector<Range> ranges() const;
    // Flushes the file to the disk.
    bool sync();

    // The range insertion rule, exposed for tests: ranges that overlap or
    // touch the new one merge with it.
    static std::vector<Range> insertRange(const std::vector<Range>& ranges, Range added);

private:
    PodcastByteRangeCache(QString path, int fd) : path_(std::move(path)), fd_(fd) {}

    const QString path_;
    mutable std::mutex lock_;
    int fd_ = -1;
    std::vector<Range> ranges_;
};

}  // namespace corvanel
