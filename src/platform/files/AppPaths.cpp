#include "platform/files/AppPaths.h"

#include <QDir>

namespace corvanel {
namespace {

QString xdgBase(const char* variable, const char* fallbackBelowHome) {
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules say relative values are to be ignored. QDir::isAbsolutePath
    // would also accept Qt resource paths (":/..."), which are not folders.
    if (value.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + QLatin1String(fallbackBelowHome));
}

QString appFolder(const char* variable, const char* fallbackBelowHome) {
    return xdgBase(variable, fallbackBelowHome) + QLatin1Char('/') + QLatin1String(AppPaths::kAppFolderName);
}

}  // namespace

QString AppPaths::dataDir() { return appFolder("XDG_DATA_HOME", ".local/share"); }
QString AppPaths::cacheDir() { return appFolder("XDG_CACHE_HOME", ".cache"); }
QString AppPaths::configDir() { return appFolder("XDG_CONFIG_HOME", ".config"); }
QString AppPaths::mediaDir() { return dataDir() + QStringLiteral("/Media"); }

bool AppPaths::ensureDir(const QString& path) { return QDir().mkpath(path); }

}  // namespace corvanel
