/*
 * Turns inotify records for a folder tree into batches of path events. start() opens the
 * descriptor, sets the watches and connects readEvents(), which translates records, keeps the
 * watches in step with folders that come, go or move, and hands changes to add(); a timer then
 * flushes the batch. Records carry only a watch number and a child name, so pathByWatch_ and
 * watchByPath_, the two directions of one mapping, have to change together. Lost events and a full
 * watch table both lead to a new walk of the tree and a root event asking for a rescan.
 */
#include "platform/files/FolderEventStream.h"

#include "platform/dispatch/Clock.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvanel {
namespace {

// One value shared by the streams of the whole process; while it is negative only the kernel's own
// limit applies.
std::atomic<int> watchLimit{-1};

// IN_CLOSE_WRITE reports a file once its writer closes it, not at each write. IN_ONLYDIR makes
// adding a watch fail on anything but a folder, and IN_EXCL_UNLINK silences children that are
// deleted but still open.
constexpr uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE |
                                 IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_EXCL_UNLINK;

bool isBelow(const QByteArray& path, const QByteArray& folder) {
    // The slash test keeps "/music2" from counting as below "/music".
    return path == folder || (path.startsWith(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

}  // namespace

FolderEventStream::FolderEventStream(QString rootPath, double latency, QObject* parent)
    : QObject(parent),
      rootPath_(QDir::cleanPath(rootPath)),
      root_(QFile::encodeName(rootPath_)),
      latency_(latency) {
    qRegisterMetaType<corvanel::FolderEventStream::Event>();
}

FolderEventStream::~FolderEventStream() { stop(); }

void FolderEventStream::setWatchLimitForTesting(int limit) { watchLimit.store(limit); }

bool FolderEventStream::start(QString* error) {
    // A second start() must not leak the old descriptor or mix watch numbers from two inotify
    // instances.
    stop();
    struct stat st{};
    if (::stat(root_.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        if (error)
            *error = QStringLiteral("Not a folder: %1").arg(rootPath_);
        return false;
    }
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        if (error)
            *error = QStringLiteral("Cannot watch folders: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // The root itself may be reached through a link the user chose.
    const int wd = ::inotify_add_watch(fd_, root_.constData(), kFolderMask);
    // A full table is not fatal here: the root stays out of the maps, so addTree() below tries it
    // again through addWatch(), which schedules the retry.
    if (wd < 0 && errno != ENOSPC) {
        if (error)
            *error = QStringLiteral("Cannot watch %1: %2").arg(rootPath_, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    if (wd >= 0) {
        pathByWatch_.insert(wd, root_);
        watchByPath_.insert(root_, wd);
    }
    // Files already there are not reported at start; this walk only sets watches.
    addTree(root_, false);
    // Changes made during the walk wait in the kernel's queue until the notifier fires.
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &FolderEventStream::readEvents);
    return true;
}

void FolderEventStream::stop() {
    // The notifier must go before the descriptor it watches is closed. Closing the descriptor also
    // drops its watches in the kernel, so they need no removal one by one.
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    pathByWatch_.clear();
    watchByPath_.clear();
    movesByCookie_.clear();
    batch_.clear();
    if (flushTimer_)
        flushTimer_->cancel();
    if (retryTimer_)
        retryTimer_->cancel();
    flushTimer_.reset();
    retryTimer_.reset();
    // limitLogged_ is left as it is, so a restarted stream does not emit watchLimitReached a
    // second time.
    watchTableFull_ = false;
}

bool FolderEventStream::addWatch(const QByteArray& folder) {
    if (watchByPath_.contains(folder))
        return true;
    int wd = -1;
    const int limit = watchLimit.load();
    // With a limit of 2 and two watches held, the third fails with ENOSPC and takes the same path
    // as a full kernel table.
    if (limit >= 0 && pathByWatch_.size() >= limit) {
        errno = ENOSPC;
    } else {
        wd = ::inotify_add_watch(fd_, folder.constData(), kFolderMask | IN_DONT_FOLLOW);
    }
    if (wd < 0) {
        // Other failures, such as a folder that has vanished or cannot be read, just return false
        // and cause no retry.
        if (errno == ENOSPC) {
            watchTableFull_ = true;
            if (!limitLogged_) {
                limitLogged_ = true;
                Q_EMIT watchLimitReached(rootPath_);
            }
            scheduleWatchRetry();
        }
        return false;
    }
    // A folder seen again under a new name (a bind mount) keeps one entry.
    if (const QByteArray old = pathByWatch_.value(wd); !old.isEmpty())
        watchByPath_.remove(old);
    // inotify returns the same number for an inode it already watches, so this insert replaces the
    // old path.
    pathByWatch_.insert(wd, folder);
    watchByPath_.insert(folder, wd);
    return true;
}

// Walks the tree with a list used as a stack. With `reportFiles` the regular files found are
// reported as created; subfolders are watched and searched but get no event of their own. A file
// can be reported both by a watch and by this listing, so receivers must accept duplicates.
void FolderEventStream::addTree(const QByteArray& top, bool reportFiles) {
    QList<QByteArray> folders{top};
    QSet<QPair<dev_t, ino_t>> visited;
    while (!folders.isEmpty()) {
        const QByteArray folder = folders.takeLast();
        struct stat st{};
        // lstat drops a folder that was replaced by a link since it was listed. The root may
        // itself be a link, so it is let through and identified by its target with stat below.
        if (::lstat(folder.constData(), &st) != 0 || (!S_ISDIR(st.st_mode) && folder != root_))
            continue;
        if (folder == root_ && ::stat(folder.constData(), &st) != 0)
            continue;
        if (visited.contains({st.st_dev, st.st_ino}))
            continue;  // a loop through a bind mount
        visited.insert({st.st_dev, st.st_ino});
        // Watched first, listed second: a file made in between is reported
        // by the watch or by the listing, never by neither.
        if (folder != root_ || !watchByPath_.contains(folder))
            addWatch(folder);
        // The listing goes on even when the watch could not be set, so deeper folders and new
        // files are still found.
        DIR* dir = ::opendir(folder.constData());
        if (!dir)
            continue;
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            const QByteArray path = folder + '/' + name;
            unsigned char type = entry->d_type;
            // Some file systems do not fill in the type. Whatever is then neither folder nor
            // regular file is labelled DT_LNK, which the tests below skip.
            if (type == DT_UNKNOWN) {
                struct stat child{};
                if (::lstat(path.constData(), &child) != 0)
                    continue;
                type = S_ISDIR(child.st_mode) ? DT_DIR : S_ISREG(child.st_mode) ? DT_REG : DT_LNK;
            }
            if (type == DT_DIR)
                folders << path;
            else if (type == DT_REG && reportFiles)
                add(path, itemCreated | itemIsFile);
        }
        ::closedir(dir);
    }
}

void FolderEventStream::removeTree(const QByteArray& folder) {
    for (auto it = watchByPath_.begin(); it != watchByPath_.end();) {
        if (isBelow(it.key(), folder) && it.key() != root_) {
            ::inotify_rm_watch(fd_, it.value());
            // The kernel answers a removed watch with IN_IGNORED; since the number is gone from
            // the map by then, readEvents() skips that record.
            pathByWatch_.remove(it.value());
            it = watchByPath_.erase(it);
        } else {
            ++it;
        }
    }
}

// A watch belongs to the inode and survives a rename, so only the stored paths change.
void FolderEventStream::renameTree(const QByteArray& from, const QByteArray& to) {
    QHash<QByteArray, int> moved;
    for (auto it = watchByPath_.begin(); it != watchByPath_.end();) {
        if (isBelow(it.key(), from)) {
            // Moving "/m/a" to "/m/b" turns "/m/a/x" into "/m/b" plus "/x". The new entries wait
            // in `moved` because inserting into the hash during the loop could invalidate the
            // iterator.
            moved.insert(to + it.key().mid(from.size()), it.value());
            it = watchByPath_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = moved.cbegin(); it != moved.cend(); ++it) {
        watchByPath_.insert(it.key(), it.value());
        pathByWatch_.insert(it.value(), it.key());
    }
}

void FolderEventStream::readEvents() {
    // The records are read in place, so the buffer needs the alignment of inotify_event. The
    // kernel puts only whole records into it.
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length <= 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            // `len` counts the name with its padding, so this lands on the next record. It comes
            // first so that each `continue` below has already moved on.
            offset += ssize_t(sizeof(inotify_event) + event->len);
            // An overflow record belongs to no watch and has to be caught before the lookup by
            // number.
            if (event->mask & IN_Q_OVERFLOW) {
                overflowed();
                continue;
            }
            const QByteArray folder = pathByWatch_.value(event->wd);
            // A leftover record of a watch that was already removed.
            if (folder.isEmpty())
                continue;
            if (event->mask & IN_IGNORED) {
                pathByWatch_.remove(event->wd);
                // A folder deleted and made again may have a newer watch under the same path; that
                // entry must stay.
                if (watchByPath_.value(folder) == event->wd)
                    watchByPath_.remove(folder);
                continue;
            }
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                // The deletion or move of a subfolder is also reported by its parent's watch, so
                // only the root needs an event here.
                if (folder == root_)
                    add(root_, rootChanged | itemIsDir);
                continue;
            }
            const QByteArray name = event->len ? QByteArray(event->name) : QByteArray();
            if (name.isEmpty())
                continue;
            const QByteArray path = folder + '/' + name;
            const bool isDir = event->mask & IN_ISDIR;
            const quint32 kind = isDir ? itemIsDir : itemIsFile;
            if (event->mask & IN_CREATE) {
                // If the item is already gone, lstat fails and the creation is still reported; the
                // record of its removal follows later.
                struct stat st{};
                if (::lstat(path.constData(), &st) == 0 && S_ISLNK(st.st_mode))
                    continue;  // links are not followed
                add(path, itemCreated | kind);
                if (isDir)
                    addTree(path, true);
            } else if (event->mask & IN_CLOSE_WRITE) {
                add(path, itemModified | itemIsFile);
            } else if (event->mask & IN_DELETE) {
                add(path, itemRemoved | kind);
                if (isDir)
                    removeTree(path);
            } else if (event->mask & IN_MOVED_FROM) {
                // Held back until the IN_MOVED_TO with the same cookie shows where the item went.
                movesByCookie_.insert(event->cookie, PendingMove{path, isDir});
            } else if (event->mask & IN_MOVED_TO) {
                if (auto it = movesByCookie_.find(event->cookie); it != movesByCookie_.end()) {
                    const QByteArray from = it->path;
                    movesByCookie_.erase(it);
                    // The moved folders are still watched, so new paths are enough and no walk is
                    // needed.
                    if (isDir)
                        renameTree(from, path);
                    add(path, itemRenamed | kind, from);
                } else {
                    add(path, itemRenamed | kind);  // moved in from outside
                    if (isDir)
                        addTree(path, true);
                }
            }
        }
    }
    // A move whose other half never came left the tree.
    for (auto it = movesByCookie_.cbegin(); it != movesByCookie_.cend(); ++it) {
        // Settled only once the queue is drained, so a pair split over two reads still matches. A
        // second half that arrives in a later call counts as moved in from outside and its folder
        // is walked again.
        add(it->path, itemRenamed | (it->isDir ? itemIsDir : itemIsFile));
        if (it->isDir)
            removeTree(it->path);
    }
    movesByCookie_.clear();
}

void FolderEventStream::add(const QByteArray& path, quint32 flags, const QByteArray& movedFrom) {
    const QString name = QFile::decodeName(path);
    // A name that is not valid in the file-name encoding cannot be opened
    // through a text path: such files are left alone.
    if (QFile::encodeName(name) != path)
        return;
    batch_.append(Event{name, flags, QFile::decodeName(movedFrom)});
    scheduleFlush();
}

void FolderEventStream::scheduleFlush() {
    // Later events do not push the timer back: with a latency of 1.0, events at 0, 0.4 and 0.9
    // seconds go out together at 1.0.
    if (flushTimer_)
        return;
    flushTimer_ = std::make_unique<TimerHandle>(Clock::shared().schedule(latency_, this, [this] {
        // Cleared before the flush, so that an event added by a receiver of the signal can start
        // the next timer.
        flushTimer_.reset();
        flush();
    }));
}

void FolderEventStream::flush() {
    if (batch_.isEmpty())
        return;
    // The batch is emptied before the signal, so a receiver that causes new events or calls stop()
    // does not touch the list being delivered.
    const QList<Event> events = std::exchange(batch_, {});
    Q_EMIT eventsReady(events);
}

void FolderEventStream::overflowed() {
    if (fd_ < 0)
        return;
    // Folders made while events were lost have no watch yet.
    addTree(root_, false);
    // Files are not reported one by one after a loss; this event tells the receiver to compare the
    // whole tree itself.
    add(root_, mustScanSubDirs | itemIsDir);
}

void FolderEventStream::simulateOverflow() {
    if (fd_ < 0)
        return;
    char buffer[64 * 1024];
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
    overflowed();
}

void FolderEventStream::scheduleWatchRetry() {
    // One walk can fail at many folders, but a single pending retry covers them.
    if (retryTimer_)
        return;
    retryTimer_ = std::make_unique<TimerHandle>(Clock::shared().schedule(kWatchRetrySeconds, this, [this] {
        // Must be cleared before the walk: if the table is still full, addWatch() schedules the
        // next retry from inside addTree().
        retryTimer_.reset();
        watchTableFull_ = false;
        addTree(root_, false);
        add(root_, mustScanSubDirs | itemIsDir);
    }));
}

bool FolderEventStream::hasUnreadEvents() const {
    int available = 0;
    // FIONREAD gives the number of bytes waiting without consuming them.
    return fd_ >= 0 && ::ioctl(fd_, FIONREAD, &available) == 0 && available > 0;
}

}  // namespace corvanel
