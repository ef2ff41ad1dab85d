#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvanel {

// A durable reference to a local file: its path plus the device and inode it
// had when the bookmark was made. A bookmark is stale when the path now names
// another file (another inode); it is renewed by creating a new one.
class FileBookmark {
public:
    struct Resolution {
        QString path;
        bool stale = false;
    };

    // Bookmark data for an existing file; absent (with `error`) otherwise. A
    // relative path is taken from the working folder and stored absolute.
    static std::optional<QByteArray> create(const QString& path, QString* error = nullptr);
    // Resolves bookmark data. Fails for data that is not a bookmark and for a
    // file that no longer exists.
    static std::optional<Resolution> resolve(const QByteArray& data, QString* error = nullptr);
    // Whether the file at `path` is gone for good: nothing is there (an
    // unreadable folder on the way says nothing), and, given the file's
    // bookmark, the disk it lay on is still mounted where it was, so the
    // files of a disk that is not plugged in do not count as deleted.
    static bool isGone(const QString& path, const QByteArray& bookmark = {});
};

// Access to a file reached through a bookmark. On Linux access is always
// granted; the lease keeps the begin/end pairing explicit for callers.
class FileAccessLease {
public:
    explicit FileAccessLease(QString path) : path_(std::move(path)) {}
    bool start() {
        active_ = true;
        return true;
    }
    void stop() { active_ = false; }
    bool isActive() const { return active_; }
    const QString& path() const { return path_; }

private:
    QString path_;
    bool active_ = false;
};

}  // namespace corvanel
