/*
 * Keeps a snapshot of the mounts as a set of strings and signals the mount points that differ
 * after a new read. The constructor opens the table once and connects the kernel's notice to
 * refresh(), which reads again through the same descriptor. If the table cannot be opened, the set
 * stays empty and there is no notifier.
 */
#include "platform/files/MountTable.h"

#include <QFile>
#include <QSocketNotifier>
#include <fcntl.h>
#include <unistd.h>

namespace corvanel {
namespace {

// Mount points are written with spaces, tabs, newlines and backslashes as
// three octal digits after a backslash.
QString unescaped(const QByteArray& field) {
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            // "\040" is octal 40, decimal 32, a space. Digits that are not octal, or a value above
            // 255, leave the backslash as it stands.
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && code < 256) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QFile::decodeName(out);
}

}  // namespace

MountTable::MountTable(QObject* parent) : QObject(parent) {
    fd_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return;
    entries_ = read();
    // The kernel marks the file exceptional (POLLPRI) when the table changes.
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Exception);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &MountTable::refresh);
}

MountTable::~MountTable() {
    notifier_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

QSet<QString> MountTable::read() const {
    QSet<QString> entries;
    // Going back to the start makes the kernel produce the current table.
    if (fd_ < 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
        return entries;
    QByteArray text;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    for (const QByteArray& line : text.split('\n')) {
        // id parent major:minor root mount-point ...
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        // The device, as in "8:1 /mnt/my disk", comes first because it holds no space; refresh()
        // can then cut at the first space.
        entries.insert(QString::fromLatin1(fields[2]) + QLatin1Char(' ') + unescaped(fields[4]));
    }
    return entries;
}

void MountTable::refresh() {
    const QSet<QString> now = read();
    if (now == entries_)
        return;
    QStringList changed;
    // Added and removed entries alike count; a folder whose disk was exchanged is in both sets but
    // is listed once.
    for (const QSet<QString>& side : {now - entries_, entries_ - now}) {
        for (const QString& entry : side) {
            const QString mountPoint = entry.section(QLatin1Char(' '), 1);
            if (!changed.contains(mountPoint))
                changed << mountPoint;
        }
    }
    entries_ = now;
    Q_EMIT mountsChanged(changed);
}

}  // namespace corvanel
