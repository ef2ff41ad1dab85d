#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QUrl>
#include <functional>

namespace corvanel {

// Shows a file selected in the user's file manager: the FileManager1
// interface on the session bus, asynchronously. When the call fails or gets
// no answer in time, the file's folder is opened instead. Main thread.
class FileRevealer : public QObject {
    Q_OBJECT
public:
    static constexpr int kAnswerTimeoutMs = 2000;
    using FolderOpener = std::function<void(const QUrl& folder)>;

    // `opener` opens a folder (QDesktopServices::openUrl when empty).
    explicit FileRevealer(QDBusConnection bus = QDBusConnection::sessionBus(), FolderOpener opener = {},
                          QObject* parent = nullptr);

    // Local files only; other URLs are ignored.
    void reveal(const QUrl& fileURL);

    static FileRevealer& shared();

Q_SIGNALS:
    // How the last reveal ended (tests and logs).
    void revealed(const QUrl& fileURL, bool byFileManager);

private:
    QDBusConnection bus_;
    FolderOpener opener_;
};

}  // namespace corvanel
