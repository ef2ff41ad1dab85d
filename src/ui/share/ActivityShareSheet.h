#pragma once

#include <QDBusConnection>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QMenu;
class QWidget;

namespace corvanel {

// The share targets of one rendered card, offered as a menu under the share
// button: save to a file, copy, and, when the desktop portal answers, open
// with another application or attach to an e-mail. It reports exactly once
// that sharing is over: a target done (or failed, with the reason), the menu
// dismissed, or this object going away first. Saving and copying report after
// the picture is committed, so a failure never passes for a share. PNG
// encoding and writing run on a worker. Main thread.
class ActivityShareSheet : public QObject {
    Q_OBJECT
public:
    enum class Outcome { shared, dismissed, failed };
    using Completion = std::function<void(Outcome outcome, const QString& message)>;
    using Texts = std::function<QString(const QString& key)>;

    ActivityShareSheet(QImage image, QString suggestedName, QWidget* anchor, bool portalAvailable, Texts texts,
                       Completion onComplete, QObject* parent = nullptr);
    ~ActivityShareSheet() override;

    // Pops the menu up under the anchor on the next turn of the event loop;
    // without a window by then it reports at once.
    void present();
    QMenu* menu() const;
    bool isFinished() const { return finished_; }

    void saveImage();
    void copyImage();
    void openWith();
    void email();

    // The bus the portal is asked on (tests use a private one).
    static QDBusConnection portalBus();
    static void setPortalBus(std::optional<QDBusConnection> bus);
    // Asks, without waiting, whether the desktop portal is there.
    static void probePortal(QObject* context, std::function<void(bool available)> answer);
    // The folder the portal's copies are written to ("Share" in the cache,
    // owner only); copies older than a day are removed as a new one is made.
    static QString shareFolder();
    static void removeStaleCopies(const QString& folder, qint64 maxAgeSeconds = 24 * 3600);
    // The PNG file name for a track title: unsafe characters replaced, ".png" added.
    static QString fileNameFor(const QString& title);

private:
    void finish(Outcome outcome, const QString& message = {});
    void writePortalCopy(std::function<void(const QString& path)> then);
    void callPortal(const QString& interface, const QString& method, const QList<QVariant>& arguments);

    QImage image_;
    QString suggestedName_;
    QPointer<QWidget> anchor_;
    bool portalAvailable_ = false;
    Texts texts_;
    Completion onComplete_;
    QPointer<QMenu> menu_;
    bool chosen_ = false;
    bool finished_ = false;
};

}  // namespace corvanel
