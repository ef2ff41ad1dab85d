/*
 * Offers an image through a menu and carries out the choice: save to a file, copy to the
 * clipboard, or pass it to the desktop portal for another app or an email. present() opens the
 * menu, the chosen action encodes the image on a worker thread, and the result comes back to the
 * main thread. Outcomes are reported through finish(), which runs the completion at most once.
 * Callbacks that can arrive late hold a guarded pointer or are tied to the sheet's lifetime.
 */
#include "ui/share/ActivityShareSheet.h"

#include "model/LocalizationManager.h"
#include "platform/files/RegularFile.h"
#include "ui/kit/FileDialogs.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMenu>
#include <QMimeData>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace corvanel {

namespace {

// Kept inside a function so that it is built on first use and not during static initialisation.
// While it is empty, portalBus() uses the session bus.
std::optional<QDBusConnection>& busOverride() {
    static std::optional<QDBusConnection> bus;
    return bus;
}

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

// An empty result means that encoding failed; the callers test for that and need no separate flag.
QByteArray encodePNG(const QImage& image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return png;
}

// What a worker job hands back to the main thread. The file actions look at ok and error; copying
// also needs the PNG bytes.
struct Written {
    bool ok = false;
    QString error;
    QByteArray png;
};

// Runs `work` on a worker and `done` with its result on the main thread,
// unless `context` is gone by then.
void onWorker(QObject* context, std::function<Written()> work, std::function<void(const Written&)> done) {
    // As a child of context the watcher dies with it, and then `done` is never called. The job
    // itself isn't cancelled and runs to its end, so `work` must own copies of all it uses and
    // must not touch context.
    auto* watcher = new QFutureWatcher<Written>(context);
    QObject::connect(watcher, &QFutureWatcher<Written>::finished, context, [watcher, done] {
        const Written result = watcher->result();
        watcher->deleteLater();
        done(result);
    });
    // Set only after the connection is made, so that a job that ends at once isn't missed.
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

}  // namespace

// Builds the menu but doesn't show it; that is left to present(). The two portal entries exist
// only if the caller found the portal available, for example with probePortal().
ActivityShareSheet::ActivityShareSheet(QImage image, QString suggestedName, QWidget* anchor, bool portalAvailable,
                                       Texts texts, Completion onComplete, QObject* parent)
    : QObject(parent), image_(std::move(image)), suggestedName_(std::move(suggestedName)), anchor_(anchor),
      portalAvailable_(portalAvailable), texts_(std::move(texts)), onComplete_(std::move(onComplete)) {
    // The menu belongs to the anchor's window, not to the anchor: the share
    // button is disabled while the menu is up, and a disabled parent would
    // disable the menu with it.
    menu_ = new QMenu(anchor ? anchor->window() : nullptr);
    menu_->setObjectName(QStringLiteral("shareTargets"));
    auto add = [this](const char* key, const char* name, void (ActivityShareSheet::*slot)()) {
        QAction* action = menu_->addAction(texts_(QString::fromLatin1(key)));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, [this, slot] {
            // Set before the action runs, so that the deferred check after the menu has closed
            // doesn't take the choice for a dismissal.
            chosen_ = true;
            (this->*slot)();
        });
    };
    add("ios.lyricShare.saveImage", "saveImage", &ActivityShareSheet::saveImage);
    add("ios.lyricShare.copyImage", "copyImage", &ActivityShareSheet::copyImage);
    if (portalAvailable_) {
        add("ios.lyricShare.openWith", "openWith", &ActivityShareSheet::openWith);
        add("ios.lyricShare.email", "email", &ActivityShareSheet::email);
    }
    // A choice hides the menu before its action runs: decide one turn later.
    connect(menu_, &QMenu::aboutToHide, this, [this] {
        // Choosing an entry gives this order: aboutToHide, then triggered, which sets chosen_,
        // then this check. With Escape nothing sets chosen_, and the sheet ends as dismissed. The
        // timer is dropped if the sheet is deleted first.
        QTimer::singleShot(0, this, [this] {
            if (!chosen_)
                finish(Outcome::dismissed);
        });
    });
}

QMenu* ActivityShareSheet::menu() const { return menu_.data(); }

ActivityShareSheet::~ActivityShareSheet() {
    // A caller that is still waiting gets its answer here; after an earlier outcome this does
    // nothing.
    finish(Outcome::dismissed);
    // The menu's parent is the anchor's window, so it wouldn't be deleted along with this object.
    delete menu_;
}

// Shows the menu on the next turn of the event loop, so the caller gets control back before any
// outcome of this call can be reported.
void ActivityShareSheet::present() {
    QTimer::singleShot(0, this, [this] {
        if (finished_)
            return;
        // The anchor may have been deleted or hidden in the meantime. The sheet then ends as
        // dismissed, so the caller isn't left waiting for a menu that never opens.
        if (!anchor_ || !anchor_->window() || !anchor_->isVisible()) {
            finish(Outcome::dismissed);
            return;
        }
        // popup() returns at once, unlike exec(); the result arrives through the menu's signals.
        // The menu opens at the anchor's lower left corner.
        menu_->popup(anchor_->mapToGlobal(QPoint(0, anchor_->height())));
    });
}

// Ends the sheet with its one outcome. The first call wins and later ones are ignored, such as the
// destructor's dismissal after a finished share.
void ActivityShareSheet::finish(Outcome outcome, const QString& message) {
    if (finished_)
        return;
    finished_ = true;
    // Hiding emits aboutToHide and queues its check, but finished_ and chosen_ are set by then, so
    // no second outcome follows.
    if (menu_ && menu_->isVisible()) {
        chosen_ = true;
        menu_->hide();
    }
    if (onComplete_) {
        // Moved to a local and called last, with no member used afterwards, so the completion may
        // let go of the sheet.
        Completion completion = std::move(onComplete_);
        onComplete_ = nullptr;
        completion(outcome, message);
    }
}

// Makes a file name from a title, in this order: cut to 120 UTF-16 units, trim, replace, strip
// leading dots, fall back. "a/b: c?" becomes "a_b_ c_.png", and "..." has nothing left and becomes
// "Lyrics.png".
QString ActivityShareSheet::fileNameFor(const QString& title) {
    QString name = title.left(120).trimmed();
    static const QString unsafe = QStringLiteral("/\\:*?\"<>|");
    for (QChar& c : name)
        if (unsafe.contains(c) || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = u'_';
    // A leading dot would make the file hidden on Unix.
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    if (name.isEmpty())
        name = QStringLiteral("Lyrics");
    return name + QStringLiteral(".png");
}

void ActivityShareSheet::saveImage() {
    QPointer<ActivityShareSheet> self = this;
    // Parented like the menu: the anchor itself is disabled meanwhile.
    QWidget* parent = anchor_ ? anchor_->window() : nullptr;
    FileDialogs::shared().saveFile(parent, FilePanel::saveImage, texts_(QStringLiteral("ios.lyricShare.saveImage")),
                                   fileNameFor(suggestedName_), {QStringLiteral("png")},
                                   [self](std::optional<QString> chosen) {
                                       // The dialog answers later, and the sheet may be gone by
                                       // then.
                                       if (!self)
                                           return;
                                       // A cancelled dialog counts as a dismissal, not as a
                                       // failure, so no error message is passed on.
                                       if (!chosen || chosen->isEmpty()) {
                                           self->finish(Outcome::dismissed);
                                           return;
                                       }
                                       QString path = *chosen;
                                       // The data is PNG whatever name was typed: "a.PNG" is kept,
                                       // while "a.jpg" becomes "a.jpg.png".
                                       if (!path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive))
                                           path += QStringLiteral(".png");
                                       // The worker gets its own QImage, which shares the pixels
                                       // until one side changes them, and so never reads the
                                       // sheet's members.
                                       const QImage image = self->image_;
                                       onWorker(
                                           self,
                                           [image, path] {
                                               Written w;
                                               w.png = encodePNG(image);
                                               if (w.png.isEmpty()) {
                                                   w.error = QStringLiteral("PNG encoding failed");
                                                   return w;
                                               }
                                               // On failure the reason goes into w.error, which
                                               // fills the placeholder of the message shown to the
                                               // user.
                                               w.ok = RegularFile::writeAtomically(path, w.png, &w.error);
                                               return w;
                                           },
                                           [self](const Written& w) {
                                               if (!self)
                                                   return;
                                               if (w.ok)
                                                   self->finish(Outcome::shared);
                                               else
                                                   self->finish(Outcome::failed,
                                                                LocalizationManager::fillPlaceholders(self->texts_(QStringLiteral("ios.lyricShare.saveFailed")), {w.error}));
                                           });
                                   });
}

// Only the encoding runs on the worker. The clipboard belongs to the GUI thread, so it is filled
// in the second callback.
void ActivityShareSheet::copyImage() {
    const QImage image = image_;
    QPointer<ActivityShareSheet> self = this;
    onWorker(
        this,
        [image] {
            Written w;
            w.png = encodePNG(image);
            w.ok = !w.png.isEmpty();
            return w;
        },
        [self, image](const Written& w) {
            if (!self)
                return;
            QClipboard* clipboard = QGuiApplication::clipboard();
            if (!w.ok || !clipboard) {
                self->finish(Outcome::failed, self->texts_(QStringLiteral("ios.lyricShare.copyFailed")));
                return;
            }
            auto* data = new QMimeData;
            // Offered twice: as the finished PNG bytes for programs that ask for image/png, and as
            // a QImage for Qt's own image format.
            data->setData(QStringLiteral("image/png"), w.png);
            data->setImageData(image);
            // The clipboard takes ownership of data, so it must not be deleted here.
            clipboard->setMimeData(data);
            self->finish(Outcome::shared);
        });
}

QString ActivityShareSheet::shareFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/Share");
}

// Deletes regular .png files older than the limit; symbolic links are skipped. With a limit of
// 3600, a file aged 3600 seconds stays and one aged 3601 goes. A modification time in the future
// gives a negative age, and the file stays.
void ActivityShareSheet::removeStaleCopies(const QString& folder, qint64 maxAgeSeconds) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QFileInfoList entries =
        QDir(folder).entryInfoList({QStringLiteral("*.png")}, QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& info : entries)
        if (info.lastModified().toUTC().secsTo(now) > maxAgeSeconds)
            RegularFile::remove(info.absoluteFilePath());
}

// Writes the image to a new file in the share folder and calls `then` with its path on the main
// thread. `then` runs only after a successful write and while the sheet exists, which is why
// callers can capture a plain `this`. Failures end the sheet here.
void ActivityShareSheet::writePortalCopy(std::function<void(const QString& path)> then) {
    const QString folder = shareFolder();
    // A random name keeps two shares from overwriting each other's file and keeps the title out of
    // the path.
    const QString path = folder + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".png");
    const QImage image = image_;
    QPointer<ActivityShareSheet> self = this;
    onWorker(
        this,
        [image, folder, path] {
            Written w;
            QDir().mkpath(folder);
            // Limits the folder to its owner before any image is written into it. This is done
            // each time, so a folder that already existed is covered too.
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            // Old copies are cleared when the next one is made. The copy just shared is left in
            // place, as the receiving app may still be reading it.
            removeStaleCopies(folder);
            w.png = encodePNG(image);
            if (w.png.isEmpty()) {
                w.error = QStringLiteral("PNG encoding failed");
                return w;
            }
            w.ok = RegularFile::writeAtomically(path, w.png, &w.error);
            return w;
        },
        [self, path, then](const Written& w) {
            if (!self)
                return;
            if (!w.ok) {
                self->finish(Outcome::failed, LocalizationManager::fillPlaceholders(self->texts_(QStringLiteral("ios.lyricShare.saveFailed")), {w.error}));
                return;
            }
            then(path);
        });
}

// Sends one portal call without blocking and ends the sheet with its reply. Shared means that the
// portal accepted the request; what the user then does in the portal's window isn't awaited. The
// watcher is a child of the sheet, so a reply after its end is dropped.
void ActivityShareSheet::callPortal(const QString& interface, const QString& method,
                                    const QList<QVariant>& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath, interface, method);
    call.setArguments(arguments);
    QDBusPendingCallWatcher* watcher = new QDBusPendingCallWatcher(portalBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError())
            finish(Outcome::failed, LocalizationManager::fillPlaceholders(texts_(QStringLiteral("ios.lyricShare.portalFailed")), {w->error().message()}));
        else
            finish(Outcome::shared);
    });
}

void ActivityShareSheet::openWith() {
    writePortalCopy([this](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            finish(Outcome::failed, LocalizationManager::fillPlaceholders(texts_(QStringLiteral("ios.lyricShare.portalFailed")), {file.errorString()}));
            return;
        }
        // The descriptor is duplicated here, so the portal's copy stays valid after `file` closes
        // its own at the end of this function.
        const QDBusUnixFileDescriptor fd(file.handle());
        QVariantMap options;
        // Asks the portal to let the user pick an app instead of opening the default one directly.
        options.insert(QStringLiteral("ask"), true);
        callPortal(QStringLiteral("org.freedesktop.portal.OpenURI"), QStringLiteral("OpenFile"),
                   {QString(), QVariant::fromValue(fd), options});
    });
}

void ActivityShareSheet::email() {
    writePortalCopy([this](const QString& path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            finish(Outcome::failed, LocalizationManager::fillPlaceholders(texts_(QStringLiteral("ios.lyricShare.portalFailed")), {file.errorString()}));
            return;
        }
        // Qt D-Bus can't send a list of descriptors inside a variant until its type is registered,
        // so this has to come before the call. Registering it again does no harm.
        qDBusRegisterMetaType<QList<QDBusUnixFileDescriptor>>();
        const QList<QDBusUnixFileDescriptor> fds{QDBusUnixFileDescriptor(file.handle())};
        QVariantMap options;
        options.insert(QStringLiteral("attachment_fds"), QVariant::fromValue(fds));
        callPortal(QStringLiteral("org.freedesktop.portal.Email"), QStringLiteral("ComposeEmail"),
                   {QString(), options});
    });
}

QDBusConnection ActivityShareSheet::portalBus() {
    return busOverride() ? *busOverride() : QDBusConnection::sessionBus();
}

// Applies to calls made from now on; nullopt goes back to the session bus.
void ActivityShareSheet::setPortalBus(std::optional<QDBusConnection> bus) { busOverride() = std::move(bus); }

// Asks the bus whether the portal's name has an owner and answers through the callback, never
// before this function returns. The question doesn't start the service, so a portal that isn't
// running counts as unavailable. If context is deleted first, no answer comes.
void ActivityShareSheet::probePortal(QObject* context, std::function<void(bool)> answer) {
    QDBusConnection bus = portalBus();
    if (!bus.isConnected()) {
        // Deferred so that the callback runs later in this case too, and callers have just one
        // order of events to handle.
        QTimer::singleShot(0, context, [answer] { answer(false); });
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("/org/freedesktop/DBus"),
                                                       QStringLiteral("org.freedesktop.DBus"),
                                                       QStringLiteral("NameHasOwner"));
    call << kPortalService;
    // Waits at most 2000 ms. A timeout arrives as an error reply and so gives the answer false.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [answer](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<bool> reply = *w;
        answer(!reply.isError() && reply.value());
    });
}

}  // namespace corvanel
