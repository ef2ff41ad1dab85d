// The import road on a real store with real media files: folders into
// playlists, duplicates, revival of archived tracks, the batch save,
// sidecar subtitles and bad input.
#include "LibraryManagerFixture.h"

#include "library/CloudImportHandler.h"
#include "model/LearningEntities.h"
#include "platform/files/FileBookmark.h"
#include "platform/store/Database.h"
#include "platform/text/UuidText.h"
#include "support/QtPrinters.h"
#include "library/ContentFingerprint.h"
#include "library/LibraryImporter.h"
#include "library/PlaylistCatalog.h"
#include "library/PlaylistTrackEditor.h"

#include <QImage>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

class LibraryImporterTest : public LibraryManagerFixture {
protected:
    std::shared_ptr<Playlist> target;

    void SetUp() override {
        LibraryManagerFixture::SetUp();
        target = library->playlistCatalog().createPlaylist(QStringLiteral("Target"));
    }
    PlaylistImportResult importInto(const std::shared_ptr<Playlist>& playlist, const QList<QUrl>& urls,
                                    std::optional<int> at = std::nullopt) {
        return wait(library->importer().importFilesAndAddToPlaylist(urls, playlist, at));
    }
    std::shared_ptr<Track> storedTrack(const QUuid& id) {
        return stack->persistentContainer().newBackgroundContext()->object<Track>(id);
    }
    std::shared_ptr<Track> trackTitled(const QString& title) {
        for (const auto& t : allTracks())
            if (t->title() == title)
                return t;
        return nullptr;
    }
    static FixtureTags fullTags(const QString& title) {
        FixtureTags tags;
        tags.title = title;
        tags.artist = QStringLiteral("The Artist");
        tags.album = QStringLiteral("The Album");
        tags.genre = QStringLiteral("Rock");
        tags.year = 2001;
        return tags;
    }
    static QString location(const QString& path) {
        return QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded(QUrl::FullyEncoded));
    }
    // An album folder of every audio format, a video, and what is not taken.
    QStringList makeAlbum() {
        FixtureTags intro = fullTags(QStringLiteral("Intro"));
        intro.cover = makeJPEG(2000, 1600);
        QStringList paths = {
            addMedia(QStringLiteral("Album/1 Intro.mp3"), MediaFixture::mp3, intro),
            addMedia(QStringLiteral("Album/2 Song.m4a"), MediaFixture::m4a, fullTags(QStringLiteral("Song"))),
            addMedia(QStringLiteral("Album/3 Middle.wav"), MediaFixture::wav, fullTags(QStringLiteral("Middle"))),
            addMedia(QStringLiteral("Album/10 Outro.flac"), MediaFixture::flac, fullTags(QStringLiteral("Outro"))),
            addMedia(QStringLiteral("Album/clip.mp4"), MediaFixture::mp4Video),
        };
        addMedia(QStringLiteral("Album/.hidden.mp3"), MediaFixture::mp3, titled(QStringLiteral("Hidden")));
        addMedia(QStringLiteral("Album/Bonus/inner.mp3"), MediaFixture::mp3, titled(QStringLiteral("Inner")));
        QFile notes(mediaDir() + QStringLiteral("/Album/notes.txt"));
        EXPECT_TRUE(notes.open(QIODevice::WriteOnly));
        return paths;
    }
};

TEST_F(LibraryImporterTest, AFolderOfEveryFormatArrivesInNameOrderWithItsTags) {
    auto existing = insertTrack(QStringLiteral("Existing"));
    target->addTrack(existing->id());
    ASSERT_TRUE(view().save().ok());
    const QStringList paths = makeAlbum();
    std::vector<bool> importing;
    QObject::connect(library.get(), &LibraryManager::isImportingChanged, [&importing](bool v) { importing.push_back(v); });
    ConsoleCapture console;

    const PlaylistImportResult result = importInto(target, {fileURL(mediaDir() + QStringLiteral("/Album"))});
    EXPECT_EQ(result, (PlaylistImportResult{5, 0, std::nullopt}));
    EXPECT_EQ(storedTitles(target->id()), (QStringList{"Existing", "Intro", "Song", "Middle", "Outro", "clip"}));
    EXPECT_TRUE(console.contains(QStringLiteral("📂 Expanded 1 items to 5 audio files")));
    EXPECT_TRUE(console.contains(QStringLiteral("✅ Batch saved 5 tracks")));
    EXPECT_TRUE(console.contains(QStringLiteral("➕ Batch added 5 tracks to playlist")));

    // Rows in file order, each with its own location, bookmark and fingerprint.
    qint32 lastOrder = existing->displayOrder();
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const auto track = library->tracks()[size_t(paths.indexOf(path) + 1)];
        EXPECT_EQ(track->fileURLString(), location(path));
        EXPECT_EQ(track->contentFingerprint(), ContentFingerprint::compute(fileURL(path)));
        EXPECT_GT(track->displayOrder(), lastOrder);
        lastOrder = track->displayOrder();
        EXPECT_GT(track->duration(), 0.5);
        EXPECT_EQ(track->playCount(), 0);
        EXPECT_TRUE(track->addedDate());
        const auto bookmark = FileBookmark::resolve(track->bookmarkData());
        ASSERT_TRUE(bookmark);
        EXPECT_EQ(bookmark->path, path);
    }
    const auto intro = trackTitled(QStringLiteral("Intro"));
    ASSERT_TRUE(intro);
    EXPECT_EQ(intro->artist(), QStringLiteral("The Artist"));
    EXPECT_EQ(intro->album(), QStringLiteral("The Album"));
    EXPECT_EQ(intro->genre(), QStringLiteral("Rock"));
    EXPECT_EQ(intro->year(), 2001);
    const QImage cover = QImage::fromData(intro->artworkData());
    EXPECT_EQ(cover.size(), QSize(1400, 1120)) << "the 2000 px cover is reduced";
    EXPECT_FALSE(trackTitled(QStringLiteral("clip"))->artworkData().isEmpty()) << "a video gets its first frame";

    EXPECT_EQ(library->tracks().size(), 6u);
    EXPECT_FALSE(library->isImporting());
    EXPECT_EQ(library->importingTotalCount(), 0);
    EXPECT_EQ(importing, (std::vector<bool>{true, false}));
}

TEST_F(LibraryImporterTest, ImportingAgainCountsEverythingAsPresent) {
    makeAlbum();
    const QUrl album = fileURL(mediaDir() + QStringLiteral("/Album"));
    importInto(target, {album});
    const int rows = int(allTracks().size());
    ConsoleCapture console;

    const PlaylistImportResult again = importInto(target, {album});
    EXPECT_EQ(again, (PlaylistImportResult{0, 5, trackTitled(QStringLiteral("Intro"))->id()}));
    EXPECT_EQ(console.count(QStringLiteral("Track already exists: ") + mediaDir()), 5);
    EXPECT_EQ(int(allTracks().size()), rows);

    // Another playlist gets the same tracks, although none is new.
    auto second = library->playlistCatalog().createPlaylist(QStringLiteral("Second"));
    const PlaylistImportResult other = importInto(second, {album, fileURL(mediaDir() + QStringLiteral("/Album/clip.mp4"))});
    EXPECT_EQ(other, (PlaylistImportResult{5, 0, std::nullopt}));
    EXPECT_EQ(storedTitles(second->id()), storedTitles(target->id()));
    EXPECT_EQ(int(allTracks().size()), rows);
}

TEST_F(LibraryImporterTest, AStoredPathInEitherFormIsAlreadyPresent) {
    const QString a = addMedia(QStringLiteral("a.mp3"), MediaFixture::mp3, titled(QStringLiteral("A")));
    const QString b = addMedia(QStringLiteral("b.mp3"), MediaFixture::mp3, titled(QStringLiteral("B")));
    auto byPath = insertTrack(QStringLiteral("By path"), a);
    auto byURL = insertTrack(QStringLiteral("By URL"), location(b));
    ASSERT_TRUE(view().save().ok());
    ConsoleCapture console;
    const TrackImportResult run = wait(library->importer().importFiles({fileURL(a), fileURL(b)}));
    EXPECT_EQ(run.imported, 0);
    EXPECT_EQ(run.skipped, 2);
    EXPECT_EQ(run.fileTrackIDs, (std::vector<QUuid>{byPath->id(), byURL->id()}));
    EXPECT_TRUE(console.contains(QStringLiteral("Track already exists: ") + a));
}

TEST_F(LibraryImporterTest, AnArchivedTrackComesBackWithItsIdAndPlayCount) {
    const QString original = addMedia(QStringLiteral("old/song.mp3"), MediaFixture::mp3, titled(QStringLiteral("Song")));
    importInto(target, {fileURL(original)});
    auto song = trackTitled(QStringLiteral("Song"));
    song->setPlayCount(7);
    ASSERT_TRUE(view().save().ok());
    const qint32 order = song->displayOrder();
    library->playlistEditor().removeTrack(song, target);
    ASSERT_TRUE(song->isArchived());

    // The same content under another name and folder.
    const QString moved = mediaDir() + QStringLiteral("/new/renamed.mp3");
    QDir().mkpath(mediaDir() + QStringLiteral("/new"));
    ASSERT_TRUE(QFile::rename(original, moved));
    auto other = library->playlistCatalog().createPlaylist(QStringLiteral("Other"));
    ConsoleCapture console;
    const PlaylistImportResult result = importInto(other, {fileURL(moved)});
    EXPECT_EQ(result, (PlaylistImportResult{1, 0, std::nullopt}));
    EXPECT_TRUE(console.contains(QStringLiteral("♻️ Revived archived track by fingerprint: Song")));

    const auto revived = storedTrack(song->id());
    ASSERT_TRUE(revived);
    EXPECT_FALSE(revived->isArchived());
    EXPECT_FALSE(revived->archivedAt());
    EXPECT_EQ(revived->playCount(), 7);
    EXPECT_EQ(revived->displayOrder(), order);
    EXPECT_EQ(revived->fileURLString(), location(moved));
    EXPECT_EQ(FileBookmark::resolve(revived->bookmarkData())->path, moved);
    EXPECT_EQ(allTracks().size(), 1u);
    EXPECT_EQ(storedTitles(other->id()), QStringList{"Song"});
    ASSERT_EQ(library->tracks().size(), 1u);
    EXPECT_EQ(library->tracks()[0]->id(), song->id());
}

TEST_F(LibraryImporterTest, TheMostRecentlyArchivedOfTwoComesBack) {
    const QString first = addMedia(QStringLiteral("one/copy.mp3"), MediaFixture::mp3, titled(QStringLiteral("Copy")));
    const TrackImportResult run = wait(library->importer().importFiles({fileURL(first)}));
    ASSERT_EQ(run.imported, 1);
    // A second track of the same content (a copy is no second track when
    // imported: its row is made here).
    auto earlier = view().object<Track>(run.importedTrackIDs[0]);
    auto later = insertTrack(QStringLiteral("Copy"), location(mediaDir() + QStringLiteral("/two/copy.mp3")));
    later->setContentFingerprint(earlier->contentFingerprint());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    earlier->setIsArchived(true);
    earlier->setArchivedAt(now.addSecs(-60));
    later->setIsArchived(true);
    later->setArchivedAt(now.addSecs(-10));
    ASSERT_TRUE(view().save().ok());

    const QString third = mediaDir() + QStringLiteral("/three.mp3");
    ASSERT_TRUE(QFile::copy(first, third));
    const TrackImportResult back = wait(library->importer().importFiles({fileURL(third)}));
    EXPECT_EQ(back.importedTrackIDs, std::vector<QUuid>{later->id()});
    EXPECT_TRUE(storedTrack(earlier->id())->isArchived());
}

// Real MP3s: a copy of a song (another name, another folder) is that song,
// not a second track; files that cannot be read are counted apart.
TEST_F(LibraryImporterTest, CopiesStandForTheirSongAndUnreadableFilesAreCounted) {
    const QString song = addMedia(QStringLiteral("Music/A/song.mp3"), MediaFixture::mp3, titled(QStringLiteral("Song")));
    addMedia(QStringLiteral("Music/A/other.mp3"), MediaFixture::mp3, titled(QStringLiteral("Other")));
    const auto copy = [&](const QString& relative) {
        const QString path = mediaDir() + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(QFile::copy(song, path));
        return path;
    };
    copy(QStringLiteral("/Music/A/song (copy).mp3"));
    const QString elsewhere = copy(QStringLiteral("/Music/B/same song.mp3"));
    // Garbage wearing an MP3 name, and the first bytes of a real MP3.
    QFile garbage(mediaDir() + QStringLiteral("/Music/A/broken.mp3"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, '\x5a'));
    garbage.close();
    QFile whole(song);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile truncated(mediaDir() + QStringLiteral("/Music/A/truncated.mp3"));
    ASSERT_TRUE(truncated.open(QIODevice::WriteOnly));
    truncated.write(whole.read(300));
    truncated.close();
    const QUrl a = fileURL(mediaDir() + QStringLiteral("/Music/A"));
    const QUrl b = fileURL(mediaDir() + QStringLiteral("/Music/B"));

    struct Case {
        const char* name;
        QList<QUrl> urls;
        int added, duplicates, unreadable;
        QStringList titles;  // the target's, in order
    };
    const Case cases[] = {
        // The copy in the same folder counts as a duplicate; broken and
        // truncated files as unreadable.
        {"folder with a copy", {a}, 2, 1, 2, {"Other", "Song"}},
        // The copy in another folder is the same song: nothing new.
        {"copy from elsewhere", {b}, 0, 1, 0, {"Other", "Song"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlaylistImportResult result = importInto(target, c.urls);
        EXPECT_EQ(result.addedCount, c.added);
        EXPECT_EQ(result.duplicateCount, c.duplicates);
        EXPECT_EQ(result.unreadableCount, c.unreadable);
        QStringList stored = storedTitles(target->id());
        std::sort(stored.begin(), stored.end());
        EXPECT_EQ(stored, c.titles);
        EXPECT_EQ(library->tracks().size(), 2u);
    }

    // Folders imported as playlists: each playlist holds its folder's song,
    // one track between them.
    const auto folders = wait(library->importer().importFoldersAsPlaylists(
        {{a, QStringLiteral("Folder A")}, {b, QStringLiteral("Folder B")}}));
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].unreadableCount, 2);
    EXPECT_EQ(folders[1].unreadableCount, 0);
    ASSERT_TRUE(folders[1].playlistID);
    EXPECT_EQ(folders[1].addedCount, 1);
    EXPECT_EQ(storedTitles(*folders[1].playlistID), QStringList{"Song"});
    EXPECT_EQ(library->tracks().size(), 2u);

    // A copy whose song's file has gone (moved while Kavio was closed) is
    // imported as a song of its own: the track left behind stands for no file.
    const auto original = trackTitled(QStringLiteral("Song"));
    ASSERT_TRUE(original && original->fileURL());
    ASSERT_TRUE(QFile::remove(original->fileURL()->toLocalFile()));
    auto fresh = library->playlistCatalog().createPlaylist(QStringLiteral("Fresh"));
    const PlaylistImportResult moved = importInto(fresh, {fileURL(elsewhere)});
    EXPECT_EQ(moved.addedCount, 1);
    EXPECT_EQ(library->tracks().size(), 3u);
}

TEST_F(LibraryImporterTest, AFailedRevivalLeavesOneTrackForTheFile) {
    const QString path = addMedia(QStringLiteral("song.mp3"), MediaFixture::mp3, titled(QStringLiteral("Song")));
    const TrackImportResult run = wait(library->importer().importFiles({fileURL(path)}));
    ASSERT_EQ(run.imported, 1);
    // An archived row that the store will refuse to update (no title).
    Database* db = view().database();
    db->exec(QStringLiteral("UPDATE Track SET isArchived = 1, title = '' WHERE id = '%1'")
                 .arg(uuidText(run.importedTrackIDs[0])));
    ConsoleCapture console;
    const TrackImportResult again = wait(library->importer().importFiles({fileURL(path)}));
    EXPECT_TRUE(console.contains(QStringLiteral("❌ Failed to revive archived track: ")));
    EXPECT_EQ(again.imported, 1);
    ASSERT_EQ(again.importedTrackIDs.size(), 1u);
    EXPECT_NE(again.importedTrackIDs[0], run.importedTrackIDs[0]);
    auto fresh = stack->persistentContainer().newBackgroundContext();
    EXPECT_EQ(fresh->count<Track>(FetchRequest{QStringLiteral("isArchived = 0"), {}, {}, -1}), 1);
    EXPECT_TRUE(fresh->object<Track>(run.importedTrackIDs[0])->isArchived());
}

TEST_F(LibraryImporterTest, OneRefusedRowIsDroppedAndOnlySavedTracksReachThePlaylist) {
    QList<QUrl> files;
    for (const char* title : {"One", "Poison", "Three", "Four"})
        files << fileURL(addMedia(QStringLiteral("batch/%1.mp3").arg(QLatin1String(title)), MediaFixture::mp3,
                                  titled(QLatin1String(title))));
    view().database()->exec(QStringLiteral("CREATE TRIGGER refuse_poison BEFORE INSERT ON Track "
                                           "WHEN NEW.title = 'Poison' BEGIN SELECT RAISE(ABORT, 'poisoned row'); END"));
    ConsoleCapture console;
    const PlaylistImportResult result = importInto(target, files);
    EXPECT_EQ(result, (PlaylistImportResult{3, 0, std::nullopt}));
    EXPECT_EQ(storedTitles(target->id()), (QStringList{"One", "Three", "Four"}));
    EXPECT_EQ(console.count(QStringLiteral("❌ Failed to batch save: ")), 1);
    EXPECT_EQ(console.count(QStringLiteral("⚠️ Dropped invalid imported object: ")), 1);
    EXPECT_TRUE(console.contains(QStringLiteral("⚠️ Saved 3/4 imported tracks after dropping 1 invalid")));

    // Later saves of the store still work, and a run reports what it saved.
    view().database()->exec(QStringLiteral("DROP TRIGGER refuse_poison"));
    const TrackImportResult run = wait(library->importer().importFiles(files));
    EXPECT_EQ(run.imported, 1);
    EXPECT_EQ(run.skipped, 3);
}

TEST_F(LibraryImporterTest, InsertedFromAPositionInFileOrder) {
    auto a = insertTrack(QStringLiteral("A"));
    auto b = insertTrack(QStringLiteral("B"));
    target->addTrack(a->id());
    target->addTrack(b->id());
    ASSERT_TRUE(view().save().ok());
    const QList<QUrl> files = {fileURL(addMedia(QStringLiteral("x.mp3"), MediaFixture::mp3, titled(QStringLiteral("X")))),
                               fileURL(addMedia(QStringLiteral("y.flac"), MediaFixture::flac, titled(QStringLiteral("Y"))))};
    ConsoleCapture console;
    EXPECT_EQ(importInto(target, files, 1), (PlaylistImportResult{2, 0, std::nullopt}));
    EXPECT_EQ(storedTitles(target->id()), (QStringList{"A", "X", "Y", "B"}));
    EXPECT_TRUE(console.contains(QStringLiteral("➕ Batch added 2 tracks to playlist at position 1")));
}

TEST_F(LibraryImporterTest, SidecarSubtitlesBecomeStudySegmentsOnce) {
    const QString song = addMedia(QStringLiteral("talk/lesson.mp3"), MediaFixture::mp3, titled(QStringLiteral("Lesson")));
    const auto writeSrt = [](const QString& mediaPath) {
        QFile srt(mediaPath.left(mediaPath.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".srt"));
        ASSERT_TRUE(srt.open(QIODevice::WriteOnly));
        srt.write("1\n00:00:01,000 --> 00:00:02,500\nHello there\n\n2\n00:00:03,000 --> 00:00:04,000\nGoodbye\n");
    };
    writeSrt(song);
    const QString late = addMedia(QStringLiteral("talk/later.mp3"), MediaFixture::mp3, titled(QStringLiteral("Later")));
    const TrackImportResult run = wait(library->importer().importFiles({fileURL(song), fileURL(late)}));
    ASSERT_EQ(run.imported, 2);
    const auto segmentsOf = [&](const QUuid& id) {
        return stack->persistentContainer().newBackgroundContext()->fetch<LearningSegment>(
            FetchRequest{QStringLiteral("trackID = ?1"), {uuidText(id)}, QStringLiteral("\"order\""), -1});
    };
    auto segments = segmentsOf(run.importedTrackIDs[0]);
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[0]->order(), 0);
    EXPECT_EQ(segments[0]->text(), QStringLiteral("Hello there"));
    EXPECT_DOUBLE_EQ(segments[0]->startTime(), 1.0);
    EXPECT_DOUBLE_EQ(segments[0]->endTime(), 2.5);
    EXPECT_EQ(segments[1]->order(), 1);
    EXPECT_TRUE(segmentsOf(run.importedTrackIDs[1]).empty());

    // Again: the first keeps its two; the second, whose subtitles arrived
    // meanwhile, gets them now.
    writeSrt(late);
    ConsoleCapture console;
    wait(library->importer().importFiles({fileURL(song), fileURL(late)}));
    EXPECT_EQ(segmentsOf(run.importedTrackIDs[0]).size(), 2u);
    EXPECT_EQ(segmentsOf(run.importedTrackIDs[1]).size(), 2u);
    EXPECT_TRUE(console.contains(QStringLiteral("✅ Persisted 2 sidecar subtitle segments: later.mp3")));
}

// Reports the one file it is told about as a cloud file not yet downloaded,
// and makes a placeholder row for it.
class ScriptedCloudImport : public CloudImportHandler {
public:
    QString cloudPath;
    QString vanishingPath;  // deleted when the import asks about it
    std::vector<std::pair<int, int>> finished;
    bool needsDownload(const QUrl& url) override {
        if (url.toLocalFile() == vanishingPath)
            QFile::remove(vanishingPath);
        return url.toLocalFile() == cloudPath;
    }
    std::optional<QUuid> createPendingDownloadTrack(const QUrl& url, ModelContext& context) override {
        auto track = context.insertNew<Track>();
        track->setTitle(url.fileName());
        track->setFileURLString(QString::fromUtf8(url.toEncoded()));
        track->setDuration(1);
        if (!context.save().ok())
            return std::nullopt;
        return track->id();
    }
    void finishImport(int pending, int total) override { finished.emplace_back(pending, total); }
};

TEST_F(LibraryImporterTest, CloudPlaceholdersWaitForTheirDownload) {
    ScriptedCloudImport cloud;
    library->importer().setCloudImportHandler(&cloud);
    cloud.cloudPath = mediaDir() + QStringLiteral("/cloud/remote.mp3");
    addMedia(QStringLiteral("cloud/.remote.mp3.icloud"), MediaFixture::mp3);
    addMedia(QStringLiteral("cloud/local.mp3"), MediaFixture::mp3, titled(QStringLiteral("Local")));
    const PlaylistImportResult result = importInto(target, {fileURL(mediaDir() + QStringLiteral("/cloud"))});
    EXPECT_EQ(result, (PlaylistImportResult{2, 0, std::nullopt}));
    EXPECT_EQ(storedTitles(target->id()), (QStringList{"Local", "remote.mp3"}));
    EXPECT_EQ(cloud.finished, (std::vector<std::pair<int, int>>{{1, 2}}));
    EXPECT_TRUE(library->isImporting()) << "the cloud side ends the import";
    library->importer().resetImportState();
    library->importer().setCloudImportHandler(nullptr);
}

TEST_F(LibraryImporterTest, BadFilesAreSkippedAndCounted) {
    const QString folder = mediaDir() + QStringLiteral("/bad");
    addMedia(QStringLiteral("bad/good.mp3"), MediaFixture::mp3, titled(QStringLiteral("Good")));
    addMedia(QStringLiteral("bad/line\nbreak.flac"), MediaFixture::flac, titled(QStringLiteral("Line break")));
    addMedia(QStringLiteral("bad/vanishing.mp3"), MediaFixture::mp3, titled(QStringLiteral("Vanishing")));
    QFile empty(folder + QStringLiteral("/empty.mp3"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile junk(folder + QStringLiteral("/junk.m4a"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(5000, 'j'));
    junk.close();
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/nowhere.mp3"), folder + QStringLiteral("/dangling.mp3")));
    ASSERT_TRUE(QFile::link(folder + QStringLiteral("/loop.mp3"), folder + QStringLiteral("/loop.mp3")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe.mp3")).constData(), 0600), 0);
    QDir().mkpath(folder + QStringLiteral("/folder.mp3"));
    const QByteArray invalidName = QFile::encodeName(folder) + "/bad\xff\xfe.mp3";
    const int fd = ::open(invalidName.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ScriptedCloudImport cloud;
    cloud.vanishingPath = folder + QStringLiteral("/vanishing.mp3");
    library->importer().setCloudImportHandler(&cloud);

    ConsoleCapture console;
    const TrackImportResult run = wait(library->importer().importFiles({fileURL(folder)}));
    library->importer().setCloudImportHandler(nullptr);
    // good, line break | dangling, empty, junk, loop, vanishing. The name
    // that is not valid text is no file the reader could open: it is not
    // read and failed but named by the import's callers (UnnamableFiles).
    EXPECT_EQ(run.files.size(), 7);
    for (const QUrl& url : run.files)
        EXPECT_FALSE(url.toLocalFile().contains(QChar::ReplacementCharacter)) << url.toString().toStdString();
    EXPECT_EQ(run.imported, 2);
    EXPECT_EQ(run.skipped, 5);
    EXPECT_EQ(console.count(QStringLiteral("Failed to extract metadata from: ")), 5);
    QStringList listed;
    for (const auto& t : library->tracks())
        listed << t->title();
    EXPECT_EQ(listed, (QStringList{"Good", "Line break"}));
    EXPECT_FALSE(library->isImporting());
}

TEST_F(LibraryImporterTest, TwentyThousandFilesFinishWhileTheWindowKeepsTurning) {
    const QString folder = mediaDir() + QStringLiteral("/many");
    QDir().mkpath(folder);
    for (int i = 0; i < 20000; ++i) {
        const int fd = ::open(QFile::encodeName(folder + QStringLiteral("/f%1.mp3").arg(i)).constData(),
                              O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    std::vector<double> progress;
    std::vector<int> total;
    QObject::connect(library.get(), &LibraryManager::importProgressChanged, [&progress](double v) { progress.push_back(v); });
    QObject::connect(library.get(), &LibraryManager::importingTotalCountChanged, [&total](int v) { total.push_back(v); });
    ConsoleCapture console;
    const TrackImportResult run = wait(library->importer().importFiles({fileURL(folder)}));
    EXPECT_EQ(run.files.size(), 20000);
    EXPECT_EQ(run.skipped, 20000);
    EXPECT_EQ(run.files[0].fileName(), QStringLiteral("f0.mp3"));
    EXPECT_EQ(run.files[2].fileName(), QStringLiteral("f2.mp3"));
    EXPECT_EQ(run.files[19999].fileName(), QStringLiteral("f19999.mp3"));
    // Progress reached the main thread while the run went on.
    ASSERT_GE(total.size(), 1u);
    EXPECT_EQ(total.front(), 20000);
    EXPECT_TRUE(std::any_of(progress.begin(), progress.end(), [](double p) { return p > 0 && p < 1; }))
        << "no progress arrived while the files were read";
    EXPECT_EQ(library->importingTotalCount(), 0);
}

TEST_F(LibraryImporterTest, OpenedFilesGiveATrackOrNothingForEachGivenFile) {
    const QString known = addMedia(QStringLiteral("known.mp3"), MediaFixture::mp3, titled(QStringLiteral("Known")));
    wait(library->importer().importFiles({fileURL(known)}));
    const QString fresh = addMedia(QStringLiteral("fresh.flac"), MediaFixture::flac, titled(QStringLiteral("Fresh")));
    QFile text(mediaDir() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    const auto tracks = wait(library->importer().importOpenedFiles(
        {fileURL(mediaDir() + QStringLiteral("/notes.txt")), fileURL(fresh), fileURL(known), fileURL(fresh)}));
    QStringList titlesGiven;
    for (const auto& t : tracks)
        titlesGiven << (t ? t->title() : QStringLiteral("-"));
    EXPECT_EQ(titlesGiven, (QStringList{"-", "Fresh", "Known", "Fresh"}));
    EXPECT_EQ(tracks[1], tracks[3]);
    // A text file wearing a media extension is no track either.
    QFile fake(mediaDir() + QStringLiteral("/fake.mp3"));
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("just some words, not a song\n");
    fake.close();
    const auto none = wait(library->importer().importOpenedFiles(
        {fileURL(mediaDir() + QStringLiteral("/notes.txt")), fileURL(mediaDir() + QStringLiteral("/fake.mp3"))}));
    EXPECT_EQ(none, (std::vector<std::shared_ptr<Track>>{nullptr, nullptr}));
}

TEST_F(LibraryImporterTest, FolderPlaylistIsReusedOnReimport) {
    addMedia(QStringLiteral("Album/b.mp3"), MediaFixture::mp3, titled(QStringLiteral("B")));
    addMedia(QStringLiteral("Album/a.mp3"), MediaFixture::mp3, titled(QStringLiteral("A")));
    QDir().mkpath(mediaDir() + QStringLiteral("/OnlyFolders/sub"));
    const QUrl album = QUrl::fromLocalFile(mediaDir() + QStringLiteral("/Album"));

    const auto first = wait(library->importer().importFolderAsPlaylist(album));
    ASSERT_TRUE(first.playlistID);
    EXPECT_EQ(first.addedCount, 2);
    auto playlist = library->playlistCatalog().fetchPlaylist(*first.playlistID);
    EXPECT_EQ(playlist->name(), QStringLiteral("Album"));
    EXPECT_EQ(playlist->sortType(), QStringLiteral("fileName"));

    playlist->setSortType(QStringLiteral("artist"));
    ASSERT_TRUE(view().save().ok());
    const auto second = wait(library->importer().importFolderAsPlaylist(album));
    EXPECT_EQ(second.playlistID, first.playlistID);
    EXPECT_EQ(second.addedCount, 0);
    EXPECT_EQ(second.duplicateCount, 2);
    EXPECT_EQ(library->playlistCatalog().fetchPlaylist(*first.playlistID)->sortType(), QStringLiteral("artist"));
    int named = 0;
    for (const auto& p : library->playlistCatalog().fetchPlaylists())
        named += p->name() == QStringLiteral("Album") ? 1 : 0;
    EXPECT_EQ(named, 1);

    const auto none = wait(
        library->importer().importFolderAsPlaylist(QUrl::fromLocalFile(mediaDir() + QStringLiteral("/OnlyFolders"))));
    EXPECT_EQ(none, LibraryImporter::FolderPlaylistImportResult{});
}

// Several folders in one run: each playlist holds its folder's own files
// (not its subfolders'), an empty folder gets none, a named one its name,
// and a second run finds them all in place.
TEST_F(LibraryImporterTest, FoldersImportTogetherEachIntoItsPlaylist) {
    addMedia(QStringLiteral("Music/Album/b.mp3"), MediaFixture::mp3, titled(QStringLiteral("B")));
    addMedia(QStringLiteral("Music/Album/a.mp3"), MediaFixture::mp3, titled(QStringLiteral("A")));
    addMedia(QStringLiteral("Music/Album/Disc 2/c.mp3"), MediaFixture::mp3, titled(QStringLiteral("C")));
    addMedia(QStringLiteral("Music/Other/d.mp3"), MediaFixture::mp3, titled(QStringLiteral("D")));
    QDir().mkpath(mediaDir() + QStringLiteral("/Music/Empty"));
    const auto folder = [&](const char* name) { return QUrl::fromLocalFile(mediaDir() + QLatin1String(name)); };
    const QList<QPair<QUrl, std::optional<QString>>> folders{
        {folder("/Music/Album"), std::nullopt},
        {folder("/Music/Empty"), std::nullopt},
        {folder("/Music/Album/Disc 2"), QStringLiteral("Album, disc 2")},
        {folder("/Music/Other"), std::nullopt},
    };

    const auto first = wait(library->importer().importFoldersAsPlaylists(folders));
    ASSERT_EQ(first.size(), 4u);
    EXPECT_EQ(first[1], LibraryImporter::FolderPlaylistImportResult{});
    const std::vector<std::pair<int, QStringList>> expected{
        {0, {"A", "B"}}, {2, {"C"}}, {3, {"D"}}};
    for (const auto& [at, titles] : expected) {
        SCOPED_TRACE(at);
        const auto& result = first[size_t(at)];
        ASSERT_TRUE(result.playlistID);
        EXPECT_EQ(result.addedCount, titles.size());
        EXPECT_EQ(result.duplicateCount, 0);
        EXPECT_EQ(storedTitles(*result.playlistID), titles);
        EXPECT_EQ(library->playlistCatalog().fetchPlaylist(*result.playlistID)->sortType(), QStringLiteral("fileName"));
    }
    EXPECT_EQ(library->playlistCatalog().fetchPlaylist(*first[2].playlistID)->name(), QStringLiteral("Album, disc 2"));
    EXPECT_EQ(library->playlistCatalog().fetchPlaylist(*first[3].playlistID)->name(), QStringLiteral("Other"));

    const auto second = wait(library->importer().importFoldersAsPlaylists(folders));
    ASSERT_EQ(second.size(), 4u);
    for (const auto& [at, titles] : expected) {
        EXPECT_EQ(second[size_t(at)].playlistID, first[size_t(at)].playlistID);
        EXPECT_EQ(second[size_t(at)].addedCount, 0);
        EXPECT_EQ(second[size_t(at)].duplicateCount, titles.size());
    }
    EXPECT_EQ(library->tracks().size(), 4u);
}

}  // namespace
