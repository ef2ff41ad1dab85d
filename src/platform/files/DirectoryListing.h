#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace corvanel {

// One direct entry of a folder, described without following symbolic links
// (a link to a folder is not a folder here, so walks never loop).
struct DirectoryEntry {
    enum class Kind {
        directory,
        file,     // a regular file
        symlink,  // see `target`
        special,  // FIFO, socket or device: never opened as media
        unknown,  // the entry vanished or cannot be examined
    };
    QString name;
    QString path;
    Kind kind = Kind::unknown;
    // For a symbolic link: what it points to (unknown when dangling).
    Kind target = Kind::unknown;
    // False when the name's bytes are not valid text in the locale's
    // encoding: `path` cannot reach the entry, and `name` is its readable
    // form (FileNames::readable).
    bool nameIsFaithful = true;
    // The entry's path as bytes, kept only for such a name.
    QByteArray rawPath;

    bool isDirectory() const { return kind == Kind::directory; }
    // Opening it could block forever or read a device.
    bool isSpecial() const { return kind == Kind::special || (kind == Kind::symlink && target == Kind::special); }
};

class DirectoryListing {
public:
    // Every direct entry (hidden ones included, "." and ".." excluded), in
    // the order the file system gives them. Nothing, with the system's
    // reason in `error`, when the folder cannot be read.
    static std::optional<QList<DirectoryEntry>> list(const QString& folderPath, QString* error = nullptr);
    // The kind of whatever `path` names, following symbolic links.
    static DirectoryEntry::Kind kindOf(const QString& path);
};

}  // namespace corvanel
