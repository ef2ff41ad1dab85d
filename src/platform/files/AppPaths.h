#pragma once

#include <QString>

namespace corvanel {

// The application's folders, following the XDG base directories.
// Data: $XDG_DATA_HOME/Corvanel, cache: $XDG_CACHE_HOME/Corvanel,
// config: $XDG_CONFIG_HOME/Corvanel. Read from the environment on every call
// so tests can point them at temporary folders.
class AppPaths {
public:
    static QString dataDir();     // the application-support folder
    static QString cacheDir();
    static QString configDir();
    // Where app-managed media (imports, downloads) is kept: <data>/Media.
    static QString mediaDir();
    // The folder that plays the role of the user's documents container: the
    // data folder. App-managed media lives below it.
    static QString documentsDir() { return dataDir(); }

    // Creates the folder if needed; returns false when it cannot be created.
    static bool ensureDir(const QString& path);

    static constexpr const char* kAppFolderName = "Corvanel";
};

}  // namespace corvanel
