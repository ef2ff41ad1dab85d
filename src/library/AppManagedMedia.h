#pragma once

#include "platform/files/Trash.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace corvanel {

class Track;

// The app-managed media folder (imported and downloaded files under the
// data folder's "Media"): only files inside it are ever deleted or moved to
// the Trash by the program. Inside means with every link resolved: a link in
// the folder pointing elsewhere, or a path climbing out with "..", is outside.
class AppManagedMedia {
public:
    static inline const QString kExternalFileMessage = QStringLiteral("Only app-managed media files can be deleted");

    // Something is there to remove (a dangling link counts).
    static bool existsAt(const QString& path);
    // The folder with its links resolved (may not exist).
    static QString managedMediaDirectoryPath();
    static bool isURLInsideManagedDirectory(const QUrl& url);
    // The resolved path of a track's file when it lies inside the folder.
    static std::optional<QString> appManagedMediaPath(const Track& track);

    struct MediaFileDeletion {
        bool deleted = false;
        bool skipped = false;  // nothing to delete: no file, or not app-managed
        QStringList errors;
    };
    // Removes the track's file when, and only when, it is app-managed.
    static MediaFileDeletion deleteAppManagedMediaFile(const Track& track);
    // Moves an app-managed file to the Trash; refuses any other file.
    static std::optional<Trash::Item> trashAppManagedFile(const QUrl& url, QString* error,
                                                          Trash::Problem* problem = nullptr);
};

}  // namespace corvanel
