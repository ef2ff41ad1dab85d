/*
 * Redirects the process's home and XDG folders through environment variables and puts the earlier
 * values back on destruction. Code that read a path before the object was made keeps the old one,
 * so create it first; nested objects must end in reverse order.
 */
#include "support/TempXdg.h"

#include <QDir>

namespace corvanel::test {
namespace {
// The constructor's `paths` follows this order; index 4 is the runtime folder, which gets
// owner-only permissions there.
const char* const kVars[5] = {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};
}

TempXdg::TempXdg() : dir_(QDir::tempPath() + QStringLiteral("/corvanel-test-XXXXXX")) {
    for (int i = 0; i < 5; ++i)
        saved_[i] = qgetenv(kVars[i]);
    const QString paths[5] = {root() + QStringLiteral("/home"), dataHome(), configHome(), cacheHome(),
                              root() + QStringLiteral("/runtime")};
    for (int i = 0; i < 5; ++i) {
        QDir().mkpath(paths[i]);
        qputenv(kVars[i], QFile::encodeName(paths[i]));
    }
    QFile::setPermissions(paths[4], QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TempXdg::~TempXdg() {
    for (int i = 0; i < 5; ++i) {
        // Null means the variable was not set at all; one set to an empty value is put back as
        // empty.
        if (saved_[i].isNull())
            qunsetenv(kVars[i]);
        else
            qputenv(kVars[i], saved_[i]);
    }
}

void TempXdg::setDataHome(const QString& path) {
    QDir().mkpath(path);
    qputenv("XDG_DATA_HOME", QFile::encodeName(path));
}

ScopedDataHome::ScopedDataHome(const QString& path) : saved_(qgetenv("XDG_DATA_HOME")) {
    QDir().mkpath(path);
    qputenv("XDG_DATA_HOME", QFile::encodeName(path));
}

ScopedDataHome::~ScopedDataHome() {
    if (saved_.isNull())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved_);
}

}  // namespace corvanel::test
