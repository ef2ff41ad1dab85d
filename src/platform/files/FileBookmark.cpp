#include "platform/files/FileBookmark.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <nlohmann/json.hpp>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace corvanel {
namespace {

constexpr char kMagic[] = "CVBM1\n";
// Room for a path of PATH_MAX bytes even when every byte is escaped in JSON.
constexpr qsizetype kMaxBookmarkBytes = 64 * 1024;

bool statPath(const QString& path, struct stat* st, QString* error) {
    const QByteArray native = QFile::encodeName(path);
    // The C call would stop at a NUL and look at another file.
    if (native.contains('\0')) {
        if (error)
            *error = QStringLiteral("The path contains a NUL character");
        return false;
    }
    if (::stat(native.constData(), st) != 0) {
        const int code = errno;
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code)));
        return false;
    }
    return true;
}

// Where a bookmark's file lay: its device and the folder that device was
// mounted on (absent in bookmarks made before it was recorded).
struct Place {
    std::uint64_t device = 0;
    QString mountPoint;
};

std::optional<Place> recordedPlace(const QByteArray& data) {
    if (data.size() > kMaxBookmarkBytes || !data.startsWith(kMagic))
        return std::nullopt;
    const QByteArray body = data.mid(int(sizeof(kMagic) - 1));
    const auto j = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    const auto dev = j.find("dev");
    if (dev == j.end() || !dev->is_number_unsigned())
        return std::nullopt;
    Place place{dev->get<std::uint64_t>(), {}};
    if (const auto mount = j.find("mount"); mount != j.end() && mount->is_string()) {
        const QString folder = QString::fromStdString(mount->get<std::string>());
        if (folder.startsWith(QLatin1Char('/')))
            place.mountPoint = QDir::cleanPath(folder);
    }
    return place;
}

QString parentOf(const QString& path) { return QFileInfo(path).path(); }

bool isBelow(const QString& path, const QString& folder) {
    return path == folder || folder == QStringLiteral("/") || path.startsWith(folder + QLatin1Char('/'));
}

// The topmost folder above `path` (or `path` itself) on the same device: where that disk is mounted.
QString mountPointOf(const QString& path, dev_t device) {
    QString folder = QDir::cleanPath(path);
    struct stat st {};
    while (folder != QStringLiteral("/")) {
        const QString parent = parentOf(folder);
        if (::stat(QFile::encodeName(parent).constData(), &st) != 0 || st.st_dev != device)
            break;
        folder = parent;
    }
    return folder;
}

// Whether a disk is mounted on the folder it was mounted on: the folder is on
// that device still, or on a device of its own (a disk mounted again gets a
// new number), not on its parent's as a bare mount point is.
bool isMounted(const Place& place) {
    struct stat st {};
    if (::stat(QFile::encodeName(place.mountPoint).constData(), &st) != 0)
        return false;
    if (static_cast<std::uint64_t>(st.st_dev) == place.device || place.mountPoint == QStringLiteral("/"))
        return true;
    struct stat parent {};
    if (::stat(QFile::encodeName(parentOf(place.mountPoint)).constData(), &parent) != 0)
        return false;
    return st.st_dev != parent.st_dev;
}

}  // namespace

bool FileBookmark::recordsMountPoint(const QByteArray& data) {
    const std::optional<Place> place = recordedPlace(data);
    return place && !place->mountPoint.isEmpty();
}

std::optional<QByteArray> FileBookmark::create(const QString& path, QString* error) {
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("The path is empty");
        return std::nullopt;
    }
    // A relative path would later resolve against whatever the working folder is then.
    const QString absolute =
        path.startsWith(QLatin1Char('/')) ? path : QDir::currentPath() + QLatin1Char('/') + path;
    struct stat st {};
    if (!statPath(absolute, &st, error))
        return std::nullopt;
    nlohmann::ordered_json j;
    j["path"] = absolute.toStdString();
    j["dev"] = static_cast<std::uint64_t>(st.st_dev);
    j["ino"] = static_cast<std::uint64_t>(st.st_ino);
    j["mount"] = mountPointOf(absolute, st.st_dev).toStdString();
    QByteArray data(kMagic);
    data.append(QByteArray::fromStdString(j.dump()));
    return data;
}

std::optional<FileBookmark::Resolution> FileBookmark::resolve(const QByteArray& data, QString* error) {
    auto fail = [error](const QString& why) -> std::optional<Resolution> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (data.size() > kMaxBookmarkBytes || !data.startsWith(kMagic))
        return fail(QStringLiteral("The bookmark data is not in a known format"));
    const QByteArray body = data.mid(int(sizeof(kMagic) - 1));
    const auto j = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return fail(QStringLiteral("The bookmark data is corrupt"));
    const auto path = j.find("path");
    const auto dev = j.find("dev");
    const auto ino = j.find("ino");
    if (path == j.end() || !path->is_string() || dev == j.end() || !dev->is_number_unsigned() || ino == j.end() ||
        !ino->is_number_unsigned())
        return fail(QStringLiteral("The bookmark data is corrupt"));
    const QString filePath = QString::fromStdString(path->get<std::string>());
    if (!filePath.startsWith(QLatin1Char('/')))
        return fail(QStringLiteral("The bookmark data is corrupt"));
    struct stat st {};
    QString statError;
    if (!statPath(filePath, &st, &statError))
        return fail(statError);
    Resolution r;
    r.path = filePath;
    r.stale = static_cast<std::uint64_t>(st.st_dev) != dev->get<std::uint64_t>() ||
              static_cast<std::uint64_t>(st.st_ino) != ino->get<std::uint64_t>();
    return r;
}

FileBookmark::Availability FileBookmark::availability(const QString& path, const QByteArray& bookmark) {
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || native.contains('\0') || !native.startsWith('/'))
        return Availability::away;
    const std::optional<Place> place = recordedPlace(bookmark);
    const bool knownDisk = place && !place->mountPoint.isEmpty();
    const QString clean = QDir::cleanPath(path);
    struct stat st {};
    if (::stat(native.constData(), &st) == 0) {
        // What lies at the place of a disk not mounted is not that disk's.
        if (knownDisk && isBelow(clean, place->mountPoint) && !isMounted(*place))
            return Availability::away;
        // Without the mount point on record: on another device than it was,
        // and not a mount point itself, it is the bare folder of a disk.
        struct stat parent {};
        if (place && !knownDisk && static_cast<std::uint64_t>(st.st_dev) != place->device && clean != QStringLiteral("/") &&
            ::stat(QFile::encodeName(parentOf(clean)).constData(), &parent) == 0 && parent.st_dev == st.st_dev)
            return Availability::away;
        return Availability::present;
    }
    if (errno != ENOENT && errno != ENOTDIR)
        return Availability::away;
    if (!place)
        return Availability::gone;
    if (knownDisk && !isMounted(*place))
        return Availability::away;
    // The nearest folder still there: on the file's disk, the file went.
    QString folder = clean;
    while (folder != QStringLiteral("/")) {
        folder = parentOf(folder);
        if (::stat(QFile::encodeName(folder).constData(), &st) != 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                return Availability::away;
            continue;
        }
        if (knownDisk)
            return isBelow(folder, place->mountPoint) ? Availability::gone : Availability::away;
        return static_cast<std::uint64_t>(st.st_dev) == place->device ? Availability::gone : Availability::away;
    }
    return Availability::away;
}

}  // namespace corvanel
