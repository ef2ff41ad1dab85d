/*
 * Stores pieces of a streamed resource in a file at their own offsets and tracks in memory which
 * ranges are there. A write records its range only after its last byte is written, and a read
 * serves only recorded ranges, so gaps in the file are not handed out as data. The range list
 * stays sorted, with a gap between neighbours; the lookups depend on that order. One mutex covers
 * both the list and the file access.
 */
#include "podcasts/PodcastByteRangeCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace corvanel {

QString PodcastByteRangeCache::Error::message() const {
    switch (code) {
        case Code::invalidOffset:
            return QStringLiteral("The byte offset is out of range");
        case Code::unreadableCache:
            return QStringLiteral("The podcast cache could not be read");
        // Leaves the switch for the system's own text for the stored errno.
        case Code::fileSystem:
            break;
    }
    return QString::fromLocal8Bit(std::strerror(systemError));
}

std::unique_ptr<PodcastByteRangeCache> PodcastByteRangeCache::create(const QString& path, Error* error) {
    const auto fail = [error](int code) -> std::unique_ptr<PodcastByteRangeCache> {
        if (error)
            *error = Error{Error::Code::fileSystem, code};
        return nullptr;
    };
    // mkpath() reports only success or failure, so a fixed code stands for the reason.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(EACCES);
    const QByteArray native = QFile::encodeName(path);
    // Without O_TRUNC an existing file keeps its bytes, but the range list starts empty, so they
    // count as missing until written again.
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return fail(errno);
    return std::unique_ptr<PodcastByteRangeCache>(new PodcastByteRangeCache(path, fd));
}

PodcastByteRangeCache::~PodcastByteRangeCache() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::optional<PodcastByteRangeCache::Error> PodcastByteRangeCache::write(const char* data, qint64 count,
                                                                         qint64 offset) {
    // Subtracting from the maximum tests for overflow without computing offset + count, which
    // could itself overflow.
    if (count < 0 || offset < 0 || offset > std::numeric_limits<qint64>::max() - count)
        return Error{Error::Code::invalidOffset};
    if (count == 0)
        return std::nullopt;
    std::lock_guard guard(lock_);
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd_, data + done, size_t(count - done), off_t(offset + done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int code = errno;
            // What did reach the file is not trusted: the range stays missing.
            return Error{Error::Code::fileSystem, code};
        }
        // Treated as an error because retrying a write that makes no progress could loop forever.
        if (n == 0)
            return Error{Error::Code::fileSystem, ENOSPC};
        done += n;
    }
    ranges_ = insertRange(ranges_, Range{offset, offset + count});
    return std::nullopt;
}

std::vector<PodcastByteRangeCache::Range> PodcastByteRangeCache::insertRange(const std::vector<Range>& ranges,
                                                                             Range added) {
    std::vector<Range> result;
    result.reserve(ranges.size() + 1);
    bool appended = false;
    for (const Range& r : ranges) {
        // Strict comparisons make touching ranges merge: adding [10, 20) to [0, 10) and [20, 30)
        // grows it to [0, 20), then [0, 30), appended once at the end. The input must be sorted.
        if (r.upper < added.lower) {
            result.push_back(r);
        } else if (added.upper < r.lower) {
            if (!appended) {
                result.push_back(added);
                appended = true;
            }
            result.push_back(r);
        } else {
            added.lower = std::min(added.lower, r.lower);
            added.upper = std::max(added.upper, r.upper);
        }
    }
    if (!appended)
        result.push_back(added);
    return result;
}

qint64 PodcastByteRangeCache::read(qint64 offset, char* out, qint64 wanted, std::optional<Error>* error) {
    if (offset < 0) {
        if (error)
            *error = Error{Error::Code::invalidOffset};
        return 0;
    }
    if (wanted <= 0)
        return 0;
    std::lock_guard guard(lock_);
    const Range* holding = nullptr;
    for (const Range& r : ranges_) {
        if (r.lower <= offset && offset < r.upper) {
            holding = &r;
            break;
        }
        if (r.lower > offset)
            break;
    }
    if (!holding)
        return 0;
    // With [100, 200) present, asking for 100 bytes at 150 gives 50.
    const qint64 count = std::min(wanted, holding->upper - offset);
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, out + done, size_t(count - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = Error{Error::Code::fileSystem, errno};
            return 0;
        }
        // The file is shorter than the recorded range, so it was cut from outside this class.
        // Nothing is reported as read, though `out` may already be partly filled.
        if (n == 0) {
            if (error)
                *error = Error{Error::Code::unreadableCache};
            return 0;
        }
        done += n;
    }
    return count;
}

std::vector<PodcastByteRangeCache::Range> PodcastByteRangeCache::missingRanges(qint64 start, qint64 end) const {
    std::vector<Range> missing;
    if (start >= end)
        return missing;
    std::lock_guard guard(lock_);
    qint64 cursor = start;
    // For [0, 35) with [10, 20) and [30, 40) present, the cursor goes 0, 20, 40 and the gaps are
    // [0, 10) and [20, 30).
    for (const Range& r : ranges_) {
        if (r.upper <= cursor)
            continue;
        if (r.lower >= end)
            break;
        if (cursor < r.lower)
            missing.push_back(Range{cursor, r.lower});
        cursor = r.upper;
        if (cursor >= end)
            break;
    }
    if (cursor < end)
        missing.push_back(Range{cursor, end});
    return missing;
}

bool PodcastByteRangeCache::isComplete(qint64 contentLength) const {
    std::lock_guard guard(lock_);
    // Touching ranges merge on insertion, so a fully loaded resource is a single range. An empty
    // cache is not complete, even for length 0.
    return ranges_.size() == 1 && ranges_.front().lower == 0 && ranges_.front().upper >= contentLength;
}

std::vector<PodcastByteRangeCache::Range> PodcastByteRangeCache::ranges() const {
    std::lock_guard guard(lock_);
    return ranges_;
}

bool PodcastByteRangeCache::sync() {
    // Holding the lock makes reads and writes wait until the flush ends.
    std::lock_guard guard(lock_);
    return ::fsync(fd_) == 0;
}

}  // namespace corvanel
