#pragma once

#include <QDBusAbstractAdaptor>
#include <QStringList>
#include <functional>

namespace corvanel {

// org.mpris.MediaPlayer2, the root interface of MprisService: who the player
// is, and the calls that bring its window forward and quit it.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(QObject* holder);
    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Kavio"); }
    QString desktopEntry() const { return QStringLiteral("kavio"); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

    // The application's window comes forward; the application quits.
    void setRaiseHandler(std::function<void()> handler) { raise_ = std::move(handler); }
    void setQuitHandler(std::function<void()> handler) { quit_ = std::move(handler); }

public Q_SLOTS:
    void Raise();
    void Quit();

private:
    std::function<void()> raise_;
    std::function<void()> quit_;
};

}  // namespace corvanel
