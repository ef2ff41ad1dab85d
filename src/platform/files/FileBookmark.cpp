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

// The device a bookmark recorded; absent for data that is not a bookmark.
std::optional<std::uint64_t> recordedDevice(const QByteArray& data) {
    if (data.size() > kMaxBookmarkBytes || !data.startsWith(kMagic))
        return std::nullopt;
    const QByteArray body = data.mid(int(sizeof(kMagic) - 1));
    const auto j = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    const auto dev = j.find("dev");
    if (dev == j.end() || !dev->is_number_unsigned())
        return std::nullopt;
    return dev->get<std::uint64_t>();
}

}  // namespace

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

bool FileBookmark::isGone(const QString& path, const QByteArray& bookmark) {
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty() || native.contains('\0') || !native.startsWith('/'))
        return false;
    struct stat st {};
    if (::stat(native.constData(), &st) == 0)
        return false;
    if (errno != ENOENT && errno != ENOTDIR)
        return false;
    const std::optional<std::uint64_t> device = recordedDevice(bookmark);
    if (!device)
        return true;
    // The nearest folder still there: on another device than the file was,
    // it is the bare mount point of a disk that is not mounted now.
    QString folder = QDir::cleanPath(path);
    do {
        folder = QFileInfo(folder).path();
        if (::stat(QFile::encodeName(folder).constData(), &st) == 0)
            return static_cast<std::uint64_t>(st.st_dev) == *device;
    } while (folder != QStringLiteral("/"));
    return false;
}

}  // namespace corvanel
