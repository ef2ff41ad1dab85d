/*
 * Runs the system's mount tools to put a small tmpfs or ext4 image on a folder, and keeps the
 * reason in whyNot_ when that fails. The constructor checks for root, makes the image if the kind
 * needs one, then mounts; stopping early leaves mounted_ false, and the destructor then does
 * nothing. unmount() and mountAgain() reuse the same folder and image file.
 */
#include "support/SmallFileSystem.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

namespace corvanel::test {
namespace {

// True only for a normal exit with code 0. Error output is merged into `output`, so callers can
// put the tool's own message in whyNot_. A program that cannot start, or takes over 60 s, counts
// as failed.
bool run(const QString& program, const QStringList& arguments, QString* output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, arguments);
    if (!p.waitForFinished(60000)) {
        *output = program + QStringLiteral(" did not run");
        return false;
    }
    *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

SmallFileSystem::SmallFileSystem(Kind kind, int kibibytes) : SmallFileSystem(kind, kibibytes, QString()) {}

SmallFileSystem::SmallFileSystem(Kind kind, int kibibytes, const QString& mountPoint)
    : kind_(kind), kibibytes_(kibibytes), at_(mountPoint) {
    if (::geteuid() != 0) {
        whyNot_ = QStringLiteral("mounting needs root");
        return;
    }
    QString output;
    if (kind == Kind::ext4SmallBlocks) {
        const QString image = imageDir_.filePath(QStringLiteral("fs.img"));
        QFile f(image);
        // Widened before the multiplication: 2097152 KiB times 1024 is 2^31, one more than a
        // 32-bit int holds.
        if (!f.open(QIODevice::WriteOnly) || !f.resize(qint64(kibibytes) * 1024)) {
            whyNot_ = QStringLiteral("cannot make the disk image");
            return;
        }
        f.close();
        // 1 KiB blocks, no blocks reserved for root, no journal.
        if (!run(QStringLiteral("mkfs.ext4"),
                 {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-b"), QStringLiteral("1024"),
                  QStringLiteral("-m"), QStringLiteral("0"), QStringLiteral("-O"), QStringLiteral("^has_journal"),
                  image},
                 &output)) {
            whyNot_ = QStringLiteral("cannot make the file system: ") + output.trimmed();
            return;
        }
    }
    mount();
}

bool SmallFileSystem::mount() {
    QString output;
    if (kind_ == Kind::tmpfs) {
        mounted_ = run(QStringLiteral("mount"),
                       {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                        QStringLiteral("size=%1k").arg(kibibytes_), QStringLiteral("tmpfs"), path()},
                       &output);
    } else {
        mounted_ = run(QStringLiteral("mount"),
                       {QStringLiteral("-o"), QStringLiteral("loop"), imageDir_.filePath(QStringLiteral("fs.img")), path()},
                       &output);
    }
    if (!mounted_)
        whyNot_ = QStringLiteral("cannot mount: ") + output.trimmed();
    return mounted_;
}

bool SmallFileSystem::unmount() {
    if (!mounted_)
        return false;
    QString output;
    // umount refuses while a file there is open; mounted_ then stays true, so the destructor still
    // tries its lazy unmount.
    mounted_ = !run(QStringLiteral("umount"), {path()}, &output);
    return !mounted_;
}

bool SmallFileSystem::mountAgain() { return !mounted_ && mount(); }

SmallFileSystem::~SmallFileSystem() {
    if (!mounted_)
        return;
    QString output;
    // Lazily, so a file a failed test left open does not keep it mounted.
    run(QStringLiteral("umount"), {QStringLiteral("-l"), path()}, &output);
}

void SmallFileSystem::fill(const QString& name) const {
    const QByteArray file = QFile::encodeName(path() + u'/' + name);
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // Large writes first, then single blocks, until nothing more fits.
    for (qsizetype size = 64 * 1024; size >= 1; size /= 2) {
        // A short or failed write ends the inner loop and the size halves, from 65536 down to 1
        // byte, so the last partly used block is filled too.
        const QByteArray chunk(size, 'f');
        while (::write(fd, chunk.constData(), size_t(size)) == ssize_t(size)) {
        }
    }
    ::fsync(fd);
    ::close(fd);
}

}  // namespace corvanel::test
