/*
 * Makes a folder unreadable by clearing its mode bits and, for root, dropping two capabilities of
 * the calling thread, then proves it by trying to open the folder. Since capabilities belong to a
 * thread, the object must be destroyed on the thread that made it.
 */
#include "support/UnreadableFolder.h"

#include <QFile>
#include <QFileDevice>
#include <cerrno>
#include <dirent.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvanel::test {
namespace {

// Root reads and searches any folder through these two capabilities; the
// effective set is the calling thread's own and can be raised again from
// the permitted one.
bool setPermissionBypass(bool on) {
    // Pid 0 means the calling thread; version 3 spreads the 64 capability bits over two structs.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // Capabilities 1 and 2 give the mask 0b110; both are below 32, so data[0] alone holds them.
    const __u32 bits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);
    if (on)
        data[0].effective |= bits & data[0].permitted;
    else
        data[0].effective &= ~bits;
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

UnreadableFolder::UnreadableFolder(QString path) : path_(std::move(path)) {
    if (!QFile::setPermissions(path_, QFileDevice::Permissions())) {
        whyNot_ = QStringLiteral("cannot change the permissions of ") + path_;
        return;
    }
    if (::geteuid() == 0) {
        droppedBypass_ = setPermissionBypass(false);
        if (!droppedBypass_) {
            whyNot_ = QStringLiteral("cannot give up root's permission bypass");
            return;
        }
    }
    DIR* dir = ::opendir(QFile::encodeName(path_).constData());
    // Only EACCES counts: a missing folder also fails to open, but proves nothing about
    // permissions.
    unreadable_ = !dir && errno == EACCES;
    if (dir)
        ::closedir(dir);
    if (!unreadable_)
        whyNot_ = QStringLiteral("the folder can still be read");
}

UnreadableFolder::~UnreadableFolder() {
    if (droppedBypass_)
        setPermissionBypass(true);
    QFile::setPermissions(path_, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

}  // namespace corvanel::test
