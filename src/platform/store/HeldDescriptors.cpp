/*
 * Shares one open descriptor per path among its holders, counted in a process-wide map that one
 * mutex guards. Each successful hold adds a holder, and the release that brings the count to zero
 * closes the descriptors and drops the entry. When a path has come to name another file, a new
 * descriptor is opened and the old one waits for that last release.
 */
#include "platform/store/HeldDescriptors.h"

#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvanel {
namespace {

struct Held {
    int fd = -1;
    int holders = 0;
    // Descriptors of earlier files of this name (moved aside, replaced),
    // closed with the last holder.
    std::vector<int> earlier;
};

std::mutex& heldMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<QByteArray, Held>& heldFiles() {
    // Never deleted, so the map stays usable while other statics are destroyed.
    static auto* files = new std::map<QByteArray, Held>;
    return *files;
}

}  // namespace

int holdDescriptor(const QByteArray& path) {
    std::lock_guard lock(heldMutex());
    struct stat now {};
    if (::stat(path.constData(), &now) != 0)
        return -1;
    Held& held = heldFiles()[path];
    struct stat kept {};
    // Device and inode together identify a file; a replacement keeps the path but not both of
    // these.
    if (held.fd < 0 || ::fstat(held.fd, &kept) != 0 || kept.st_ino != now.st_ino || kept.st_dev != now.st_dev) {
        int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            if (held.holders == 0)
                heldFiles().erase(path);
            return -1;
        }
        if (held.fd >= 0)
            held.earlier.push_back(held.fd);
        held.fd = fd;
    }
    ++held.holders;
    return held.fd;
}

void releaseDescriptor(const QByteArray& path) {
    std::lock_guard lock(heldMutex());
    const auto it = heldFiles().find(path);
    if (it == heldFiles().end() || --it->second.holders > 0)
        return;
    ::close(it->second.fd);
    for (const int fd : it->second.earlier)
        ::close(fd);
    heldFiles().erase(it);
}

}  // namespace corvanel
