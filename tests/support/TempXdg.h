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

}  // namespace corvanel::test
