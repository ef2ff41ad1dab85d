#pragma once

#include <QString>
#include <QTemporaryDir>

namespace corvanel::test {

// Points HOME and the XDG data, config, cache and runtime folders at a fresh
// temporary folder for the life of this object.
class TempXdg {
public:
    TempXdg();
    ~TempXdg();
    QString root() const { return dir_.path(); }
    QString dataHome() const { return root() + QStringLiteral("/data"); }
    QString configHome() const { return root() + QStringLiteral("/config"); }
    QString cacheHome() const { return root() + QStringLiteral("/cache"); }

    // Moves the data home somewhere else (as when the user's folders move).
    void setDataHome(const QString& path);

private:
    QTemporaryDir dir_;
    QByteArray saved_[5];
};

// Points XDG_DATA_HOME (the app's data folder: lyrics, caches, media) at
// `path` for the life of this object, so that what one test writes there
// never shows in another test of the same process.
class ScopedDataHome {
public:
    explicit ScopedDataHome(const QString& path);
    ~ScopedDataHome();
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;

private:
    QByteArray saved_;
};

}  // namespace corvanel::test
