/*
 * Asks the file manager on the session bus to select a local file, and opens the enclosing folder
 * if that fails. reveal() sends one asynchronous call and returns; the watcher's handler later
 * emits revealed() with true, or runs the fallback, which emits it with false. With the bus down
 * the fallback runs at once, so revealed() can fire before reveal() returns.
 */
#include "platform/desktop/FileRevealer.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>

namespace corvanel {

FileRevealer::FileRevealer(QDBusConnection bus, FolderOpener opener, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), opener_(std::move(opener)) {
    if (!opener_)
        opener_ = [](const QUrl& folder) { QDesktopServices::openUrl(folder); };
}

FileRevealer& FileRevealer::shared() {
    // Never deleted, so its destructor doesn't run during static teardown, when the application
    // object is already gone.
    static FileRevealer* instance = new FileRevealer;
    return *instance;
}

void FileRevealer::reveal(const QUrl& fileURL) {
    if (!fileURL.isLocalFile() || fileURL.toLocalFile().isEmpty())
        return;
    const QUrl file = QUrl::fromLocalFile(QFileInfo(fileURL.toLocalFile()).absoluteFilePath());
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(file.toLocalFile()).absolutePath());
    auto fallBack = [this, file, folder] {
        opener_(folder);
        Q_EMIT revealed(file, false);
    };
    if (!bus_.isConnected()) {
        fallBack();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QString::fromUtf8(file.toEncoded())} << QString();
    // The reply timeout is the fallback's deadline: a file manager that
    // never answers gives an error reply after it.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kAnswerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, file, fallBack] {
        watcher->deleteLater();
        if (watcher->isError()) {
            fallBack();
            return;
        }
        Q_EMIT revealed(file, true);
    });
}

}  // namespace corvanel
