// The file manager asked over a bus of the test's own; without one that
// answers, the folder is opened instead.
#include "platform/desktop/FileRevealer.h"

#include "support/EventLoopWait.h"
#include "support/PrivateDBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvanel::test {

// D-Bus callers address a slot by interface, path and service. The class info supplies the
// interface name, in place of the one Qt would derive from the class name.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
    QString startupId;
public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startup) {
        shown << uris;
        startupId = startup;
    }
};

class FileRevealerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The bus is a fixture member, so it has been constructed by now and each test gets its
        // own. Skipping here also keeps the test body from running.
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon";
        ASSERT_TRUE(dir.isValid());
        // The space and the # have to survive the trip through a URI: an unescaped # would start a
        // fragment, and the path read back would end at "a song ".
        file = dir.filePath(QStringLiteral("a song #1.mp3"));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    void TearDown() override {
        // Qt keeps connections by name for the whole process. Unless both names are dropped, the
        // next test's connect would get the connection to this test's bus back.
        QDBusConnection::disconnectFromBus(QStringLiteral("fm-server"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fm-client"));
    }
    QDBusConnection connect(const char* name) {
        return QDBusConnection::connectToBus(bus.address(), QLatin1String(name));
    }
    PrivateDBus bus;
    QTemporaryDir dir;
    QString file;
};

TEST_F(FileRevealerTest, FileManagerGetsTheFileURI) {
    QDBusConnection server = connect("fm-server");
    FakeFileManager manager;
    // The object is exported before the service name is claimed, so whoever sees the name can
    // already call ShowItems.
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                      QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    QList<QUrl> opened;
    FileRevealer revealer(connect("fm-client"), [&](const QUrl& u) { opened << u; });
    std::vector<bool> done;
    QObject::connect(&revealer, &FileRevealer::revealed, [&](const QUrl&, bool byManager) { done.push_back(byManager); });
    revealer.reveal(QUrl::fromLocalFile(file));
    ASSERT_TRUE(runEventsUntil([&] { return !done.empty(); }));
    EXPECT_TRUE(done.front());
    ASSERT_EQ(manager.shown.size(), 1);
    EXPECT_EQ(QUrl(manager.shown.first()).toLocalFile(), QFileInfo(file).absoluteFilePath());
    EXPECT_TRUE(manager.shown.first().startsWith(QStringLiteral("file:///")));
    EXPECT_TRUE(manager.startupId.isEmpty());
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(FileRevealerTest, WithoutFileManagerTheFolderOpens) {
    QList<QUrl> opened;
    // Nobody has claimed the file manager's name on this test's bus, so the call has no receiver
    // and the revealer must fall back.
    FileRevealer revealer(connect("fm-client"), [&](const QUrl& u) { opened << u; });
    std::vector<bool> done;
    QObject::connect(&revealer, &FileRevealer::revealed, [&](const QUrl&, bool byManager) { done.push_back(byManager); });
    revealer.reveal(QUrl::fromLocalFile(file));
    ASSERT_TRUE(runEventsUntil([&] { return !done.empty(); }));
    EXPECT_FALSE(done.front());
    ASSERT_EQ(opened.size(), 1);
    // Canonical paths are compared because the temporary directory may be reached through a
    // symbolic link.
    EXPECT_EQ(QDir(opened.first().toLocalFile()).canonicalPath(), QDir(dir.path()).canonicalPath());
}

TEST_F(FileRevealerTest, RemoteURLsAreIgnored) {
    QList<QUrl> opened;
    FileRevealer revealer(connect("fm-client"), [&](const QUrl& u) { opened << u; });
    int done = 0;
    QObject::connect(&revealer, &FileRevealer::revealed, [&] { ++done; });
    revealer.reveal(QUrl(QStringLiteral("https://example.invalid/a.mp3")));
    revealer.reveal(QUrl());
    // An ignored URL gives no signal to wait for, so pending events are run first to let a wrongly
    // sent report be counted.
    drainEvents();
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(opened.isEmpty());
}

}  // namespace corvanel::test

#include "FileRevealerTest.moc"
