#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvanel {

// The desktop Trash as freedesktop.org desktops share it:
// the home Trash ($XDG_DATA_HOME/Trash) for files on the home volume, else
// the volume's own "$topdir/.Trash/$uid" (when an administrator made one)
// or "$topdir/.Trash-$uid". A file is recorded in info/<name>.trashinfo
// (made first, exclusively, so two trashings never share a name) and then
// renamed into files/<name>; it never crosses a volume.
class Trash {
public:
    // Where a trashed file went, so that it can be put back.
    struct Item {
        QByteArray originalPath;  // native bytes
        QByteArray trashedPath;
        QByteArray infoPath;
    };

    // Why a file did not go to the Trash.
    enum class Problem {
        permissionDenied,  // the file's folder may not be changed
        readOnlyDisk,
        diskFull,
        trashUnusable,  // the Trash folder cannot be made, used or named into
        other,          // the file went meanwhile, an input/output error...
    };

    // Moves the file (or symbolic link, never its target) at `path` to the
    // Trash; the item, or nothing with `error` (English, for the log) and
    // `problem` set. Any thread.
    static std::optional<Item> moveToTrash(const QString& path, QString* error = nullptr,
                                           Problem* problem = nullptr);
    // The same for an absolute path in native bytes (names that are not
    // valid UTF-8 included).
    static std::optional<Item> moveToTrash(const QByteArray& nativePath, QString* error = nullptr,
                                           Problem* problem = nullptr);
    // Puts a trashed item back where it was and drops its record; false (with
    // `error`) when its old place is taken or the rename fails.
    static bool restore(const Item& item, QString* error = nullptr);

    // The home Trash folder ($XDG_DATA_HOME/Trash).
    static QString homeTrashPath();
    // The "Path=" value of a .trashinfo: every byte but unreserved ones and
    // "/" percent-encoded.
    static QByteArray encodeInfoPath(const QByteArray& nativePath);
};

}  // namespace corvanel
