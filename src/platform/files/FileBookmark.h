#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvanel {

// A durable reference to a local file: its path plus the device and inode it
// had when the bookmark was made, and the folder its disk was mounted on. A
// bookmark is stale when the path now names another file (another inode); it
// is renewed by creating a new one.
class FileBookmark {
public:
    // What became of a file the library knows.
    enum class Availability {
        present,
        // Deleted or moved away: its disk is mounted and the nearest folder
        // still there lies on it.
        gone,
        // Out of reach: its disk is not mounted (what is at its mount point is
        // the bare folder below it) or a folder on the way cannot be read.
        away,
    };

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
    // The one test of whether a file (or folder) is there, gone or away.
    // `bookmark` is the file's own, or that of a folder holding it on the
    // same disk; without one a file that is not there counts as gone.
    static Availability availability(const QString& path, const QByteArray& bookmark = {});
    // Whether the data holds the folder its disk was mounted on (older
    // bookmarks do not).
    static bool recordsMountPoint(const QByteArray& data);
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
