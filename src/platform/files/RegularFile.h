#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace corvanel {

// Files the program keeps for itself (caches, markers): read and examined
// without following symbolic links, and never opened when they are FIFOs,
// devices or folders, so a planted entry can neither block nor redirect.
class RegularFile {
public:
    // The whole file when `path` names a regular file of at most `maxBytes`;
    // nothing otherwise, with the reason in `error`.
    static std::optional<QByteArray> read(const QString& path, qint64 maxBytes, QString* error = nullptr);
    // Whether `path` itself (not a link's target) is a regular file.
    static bool isRegular(const QString& path);
    // Whether anything at all (a dangling link included) is at `path`.
    static bool exists(const QString& path);
    // Size of the regular file at `path`; nothing for anything else.
    static std::optional<qint64> size(const QString& path);
    // Removes the entry at `path` itself (a link, never its target).
    static bool remove(const QString& path, QString* error = nullptr);
    // Writes `data` through QSaveFile: a kill leaves the old or the new
    // content. A symbolic link at `path` is replaced rather than followed;
    // folders and special files are refused.
    static bool writeAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);
};

}  // namespace corvanel
