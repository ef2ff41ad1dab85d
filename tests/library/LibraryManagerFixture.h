/*
 * Gives each library test a LibraryManager over its own store file, plus helpers that fill the
 * store, make media files and wait for asynchronous work. SetUp clears state that outlives a
 * single test, opens the store and then starts the library on it; TearDown releases them in the
 * opposite order. Test data goes in through the view context and reaches other contexts only once
 * it is saved, so the helpers that check stored results read through a new background context.
 * Media files are encoded once per format in a process-wide folder and copied into the test's
 * folder.
 */
#pragma once
// A library on a real SQLite store in a temporary folder, with real media
// files made by GStreamer and tagged by TagLib.

#include "library/LibraryManager.h"
#include "library/PlaylistCatalog.h"
#include "model/StoreStack.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/SettingsManager.h"
#include "model/ShareImportPlaylistSnapshot.h"
#include "model/Track.h"
#include "platform/files/AppPaths.h"
#include "platform/notify/NotificationCenter.h"
#include "support/ConsoleCapture.h"
#include "support/MediaFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <qcoro/qcorotask.h>

namespace corvanel::test {

// Runs the event loop until `done` holds; false when it never does.
template <class Predicate>
bool processEventsUntil(Predicate done, int maxMilliseconds = 60000) {
    QElapsedTimer timer;
    timer.start();
    // The predicate is tested before the clock, so a condition that already holds returns true
    // without running a single event.
    while (!done()) {
        if (timer.elapsed() > maxMilliseconds)
            return false;
        // Without WaitForMoreEvents this returns as soon as the queue is empty, so the loop polls;
        // the 10 ms only caps one pass over a busy queue.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The notifications of one name posted while it lives.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const QString& name) : context_(new QObject) {
        // The handler captures this, so a recorder has to stay at the same address while it is
        // registered.
        NotificationCenter::defaultCenter().addObserver(
            name, context_.get(), [this](const Notification& n) { posted.push_back(n.userInfo); });
    }
    std::vector<QVariantMap> posted;

private:
    std::unique_ptr<QObject> context_;
};

class LibraryManagerFixture : public ::testing::Test {
protected:
    // Declared first and so destroyed last: the folder is still there while the store and the
    // library inside it close.
    QTemporaryDir dir;
    std::unique_ptr<StoreStack> stack;
    std::unique_ptr<LibraryManager> library;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // This path does not depend on dir, so a snapshot left by an earlier test would otherwise
        // be read as this test's own.
        QFile::remove(PlaylistCatalog::shareImportPlaylistSnapshotPath());
        // The settings object is shared by the whole process; the sort order is reset here and
        // again in TearDown so that no test inherits it.
        SettingsManager::shared().setPlaylistSortByRecentlyUsed(false);
        openStore();
        startLibrary();
    }
    void TearDown() override {
        // The library was given a raw pointer to the stack, so it has to go first.
        library.reset();
        stack.reset();
        SettingsManager::shared().setPlaylistSortByRecentlyUsed(false);
    }

    QString storePath() const { return dir.path() + QStringLiteral("/CorvanelModel.sqlite"); }
    void openStore() {
        stack = std::make_unique<StoreStack>(storePath());
        ASSERT_TRUE(stack->persistentContainer().isLoaded());
    }
    // The assignment builds the new library before it drops the old one; a restart that must not
    // overlap resets library beforehand.
    void startLibrary() { library = std::make_unique<LibraryManager>(nullptr, stack.get()); }
    ModelContext& view() { return stack->persistentContainer().viewContext(); }
    // The playlists snapshot written for the share import; nothing when absent.
    std::optional<QList<ShareImportPlaylistSnapshot>> snapshot() {
        QFile file(PlaylistCatalog::shareImportPlaylistSnapshotPath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return ShareImportPlaylistSnapshot::decode(file.readAll());
    }

    // ---- waiting ----
    template <class T>
    T wait(QCoro::Task<T>&& task) {
        // Runs a nested event loop until the task finishes, with no time limit, unlike
        // processEventsUntil.
        return QCoro::waitFor(std::move(task));
    }
    // Runs a batch operation and waits for its completion.
    template <class Start>
    void runBatch(Start start) {
        bool done = false;
        start([&done] { done = true; });
        ASSERT_TRUE(processEventsUntil([&] { return done; }));
    }

    // ---- store content ----
    std::shared_ptr<Track> insertTrack(const QString& title, const QString& location = {}) {
        // The track is only pending in the view context; the caller saves it.
        auto t = view().insertNew<Track>();
        t->setTitle(title);
        t->setFileURLString(location.isEmpty() ? QStringLiteral("file:///music/") + title + QStringLiteral(".mp3")
                                               : location);
        t->setDuration(60);
        return t;
    }
    std::shared_ptr<Playlist> playlistWithTracks(const QString& name, const std::vector<std::shared_ptr<Track>>& tracks) {
        auto p = library->playlistCatalog().createPlaylist(name);
        for (const auto& t : tracks)
            p->addTrack(t->id());
        // One save covers the whole view context, so tracks inserted but not yet saved are stored
        // along with the playlist.
        EXPECT_TRUE(view().save().ok());
        return p;
    }
    std::vector<std::shared_ptr<Track>> allTracks() {
        return view().fetch<Track>(FetchRequest{{}, {}, QStringLiteral("\"displayOrder\" ASC"), -1});
    }
    // Titles of a playlist's tracks as the store holds them (a fresh read).
    QStringList storedTitles(const QUuid& playlistID) {
        // A new context does not see unsaved changes of the view. An unknown playlist gives an
        // empty list, just like one without tracks.
        auto context = stack->persistentContainer().newBackgroundContext();
        QStringList titles;
        if (auto p = context->object<Playlist>(playlistID)) {
            for (const auto& t : context->tracks(*p))
                titles << t->title();
        }
        return titles;
    }
    QStringList titles(const std::vector<std::shared_ptr<Playlist>>& playlists) {
        QStringList out;
        for (const auto& p : playlists)
            out << p->name();
        return out;
    }

    // ---- media files ----
    // One encoded file per format for the whole process; tests copy them.
    static QString sourceMedia(MediaFixture format) {
        // Static, so the folder and the paths in the map last until the process ends and later
        // tests reuse the files.
        static QTemporaryDir sources;
        static std::map<MediaFixture, QString> made;
        if (auto it = made.find(format); it != made.end())
            return it->second;
        // A new format needs an entry here; a missing one gives an empty extension and a path
        // ending in "source.".
        static const QHash<int, QString> extensions{
            {int(MediaFixture::mp3), QStringLiteral("mp3")},  {int(MediaFixture::m4a), QStringLiteral("m4a")},
            {int(MediaFixture::flac), QStringLiteral("flac")}, {int(MediaFixture::wav), QStringLiteral("wav")},
            {int(MediaFixture::mp4Video), QStringLiteral("mp4")}};
        const QString path = sources.path() + QStringLiteral("/source.") + extensions.value(int(format));
        // A failure is not remembered: the next call tries again, and the empty path makes the
        // copy in addMedia fail its expectation.
        if (!writeMediaFixture(path, format, 1.0))
            return {};
        made[format] = path;
        return path;
    }
    // A copy of a generated file at `relativePath` below the test folder,
    // tagged with `tags`. Tags make every copy's bytes different.
    QString addMedia(const QString& relativePath, MediaFixture format, const FixtureTags& tags = {}) {
        const QString path = dir.path() + QStringLiteral("/media/") + relativePath;
        QDir().mkpath(QFileInfo(path).absolutePath());
        // QFile::copy refuses to overwrite, so a second call with the same path needs the old file
        // gone.
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(sourceMedia(format), path)) << path.toStdString();
        // The copy takes over the source's permissions; writing tags needs owner write access.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        // With no tags given, the copy keeps the source's exact bytes, so two such copies of one
        // format are identical.
        if (tags.title || tags.artist || tags.album || !tags.cover.isEmpty()) {
            EXPECT_TRUE(writeTags(path, tags)) << path.toStdString();
        }
        return path;
    }
    QString mediaDir() const { return dir.path() + QStringLiteral("/media"); }
    static QUrl fileURL(const QString& path) { return QUrl::fromLocalFile(path); }
    static FixtureTags titled(const QString& title) {
        FixtureTags tags;
        tags.title = title;
        return tags;
    }
};

}  // namespace corvanel::test
