/*
 * Keeps one lyrics file per track in a single folder, with the blacklist markers in a ".blacklist"
 * folder inside it. The file name comes from the track's fileName(), and a track that yields none
 * can be neither read, saved nor cleared. Saving and clearing post a notification, and the
 * observer set up in the constructor answers it by dropping both file-name indexes, which are
 * listed again on the next request. Clearing everything and exporting copy the paths they need and
 * do the disk work on a pool thread, so the worker never touches the object.
 */
#include "lyrics/LyricsCacheStore.h"

#include "lyrics/LyricsArchive.h"
#include "lyrics/LyricsFileText.h"
#include "lyrics/LyricsTextParser.h"
#include "lyrics/LyricsValidation.h"
#include "platform/files/AppPaths.h"
#include "platform/files/DirectoryListing.h"
#include "platform/files/RegularFile.h"
#include "platform/notify/Console.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/text/IcuRegex.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace corvanel {
namespace {

void log(const QString& line) { Console::print(line); }

QString joinPath(const QString& folder, const QString& name) { return folder + u'/' + name; }

QString lyricsFolder() { return AppPaths::dataDir() + QStringLiteral("/Lyrics"); }

// Deletes an entry; a real folder with its contents, a link as a link.
bool removeEntry(const DirectoryEntry& entry, QString* error) {
    // rmdir takes only an empty folder, so the children go first. The first failure ends the
    // recursion; what was deleted before it stays deleted.
    if (entry.kind == DirectoryEntry::Kind::directory) {
        const auto children = DirectoryListing::list(entry.path, error);
        if (!children)
            return false;
        for (const DirectoryEntry& child : *children)
            if (!removeEntry(child, error))
                return false;
        if (QDir().rmdir(entry.path))
            return true;
        // QDir::rmdir reports no reason, so the text is made here; the other failures get theirs
        // from the listing or the file removal.
        if (error)
            *error = QStringLiteral("Could not remove the folder ") + entry.name;
        return false;
    }
    return RegularFile::remove(entry.path, error);
}

}  // namespace

// ---- start-up ----

LyricsCacheStore::LyricsCacheStore()
    : cacheIndex_(lyricsFolder()), blacklist_(lyricsFolder() + QStringLiteral("/.blacklist")) {
    createLyricsDirectories();
    // No index has been listed at this point, so the sweep can delete files without dropping one.
    removeStrayTemporaries();
    // The handler captures this, so the destructor has to take the observer off again before the
    // indexes go away.
    filenameIndexObserver_ =
        NotificationCenter::defaultCenter().addObserver(QString::fromLatin1(kCacheDidChangeNotification), nullptr,
                                                        [this](const Notification&) { dropFilenameIndexes(); });
}

LyricsCacheStore::~LyricsCacheStore() { NotificationCenter::defaultCenter().removeObserver(filenameIndexObserver_); }

void LyricsCacheStore::createLyricsDirectories() {
    // The blacklist folder lies inside the cache folder, so the parent comes first and a failure
    // there skips the second call.
    const bool ok = AppPaths::ensureDir(cacheDirectory()) && AppPaths::ensureDir(blacklistDirectory());
    if (ok)
        log(QStringLiteral("Lyrics directories created at ") + cacheDirectory());
    else
        log(QStringLiteral("Failed to create lyrics directories: could not create ") + blacklistDirectory());
}

void LyricsCacheStore::removeStrayTemporaries() {
    // A kill between the link and the rename of an atomic write leaves
    // "<name>.lrc.XXXXXX"; a minute is far longer than any write takes.
    static const IcuRegex stray(QStringLiteral("\\.lrc\\.[A-Za-z0-9]{6}$"));
    // At 12:00:00 the cutoff is 11:59:00: a leftover last changed at 11:58:30 is removed, while
    // one from 11:59:20 may belong to a write still running and stays.
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QString& folder : {cacheDirectory(), blacklistDirectory()}) {
        const auto entries = DirectoryListing::list(folder);
        if (!entries)
            continue;
        for (const DirectoryEntry& entry : *entries) {
            // "song.lrc.a1B2c3" matches; "song.lrc" and "song.lrc.bak" do not, as exactly six
            // letters or digits must follow the last dot.
            if (entry.kind != DirectoryEntry::Kind::file || !stray.findFirst(entry.name))
                continue;
            if (QFileInfo(entry.path).lastModified().toUTC() < cutoff && RegularFile::remove(entry.path))
                log(QStringLiteral("Removed unfinished lyrics file: ") + entry.name);
        }
    }
}

// ---- indexes ----

void LyricsCacheStore::dropFilenameIndexes() {
    cacheIndex_.drop();
    blacklist_.dropIndex();
}

void LyricsCacheStore::postLyricsCacheDidChange(const LyricsTrackInfo& track) {
    QVariantMap userInfo;
    // The key is left out for a null id, so a receiver has to check that it is there.
    if (!track.id.isNull())
        userInfo.insert(QStringLiteral("trackID"), track.id);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kCacheDidChangeNotification), nullptr, userInfo);
}

// ---- cache files ----

std::optional<Lyrics> LyricsCacheStore::cachedLyrics(const Track& track) {
    return cachedLyrics(LyricsTrackInfo::of(track));
}

std::optional<Lyrics> LyricsCacheStore::cachedLyrics(const LyricsTrackInfo& track) {
    const auto name = track.fileName();
    if (!name)
        return std::nullopt;
    const QString path = joinPath(cacheDirectory(), *name);
    if (!RegularFile::exists(path))
        return std::nullopt;
    QString error;
    const auto text = readLyricsFileText(path, kMaximumCacheFileBytes, &error);
    // A file that cannot be read or decoded is left on disk; deletion below is for text that was
    // parsed and then failed validation.
    if (!text) {
        log(QStringLiteral("Failed to read lyrics file: ") + path);
        return std::nullopt;
    }
    Lyrics lyrics = LyricsTextParser::parseLyricsText(*text, QStringLiteral("Local Cache"), track.lyricsID);
    // Lyrics of any other origin skip validation and deletion. Without lines they count as absent,
    // but their file stays.
    if (lyrics.origin != Lyrics::Origin::online) {
        if (lyrics.lines.isEmpty())
            return std::nullopt;
        return lyrics;
    }
    if (validateLyrics(lyrics))
        return lyrics;
    log(QStringLiteral("Invalid lyrics file detected: ") + path);
    RegularFile::remove(path);
    // This deletion posts no notification, so the index is dropped directly.
    cacheIndex_.drop();
    return std::nullopt;
}

bool LyricsCacheStore::saveLyricsToCache(const Lyrics& lyrics, const Track& track) {
    return saveLyricsToCache(lyrics, LyricsTrackInfo::of(track));
}

bool LyricsCacheStore::saveLyricsToCache(const Lyrics& lyrics, const LyricsTrackInfo& track) {
    const auto name = track.fileName();
    if (!name)
        return false;
    const QString path = joinPath(cacheDirectory(), *name);
    QString error;
    if (!RegularFile::writeAtomically(path, lyrics.lrcText().toUtf8(), &error)) {
        log(QStringLiteral("Failed to save lyrics: ") + error);
        return false;
    }
    log(QStringLiteral("Lyrics saved to cache: ") + path);
    // Posted once the file is in place, so a listener that asks for the file names during the post
    // already finds the new one.
    postLyricsCacheDidChange(track);
    return true;
}

bool LyricsCacheStore::clearCache(const Track& track) { return clearCache(LyricsTrackInfo::of(track)); }

bool LyricsCacheStore::clearCache(const LyricsTrackInfo& track) {
    const auto name = track.fileName();
    if (!name)
        return false;
    QString error;
    if (!RegularFile::remove(joinPath(cacheDirectory(), *name), &error)) {
        log(QStringLiteral("Failed to clear cache: ") + error);
        return false;
    }
    log(QStringLiteral("Lyrics cache cleared: ") + *name);
    postLyricsCacheDidChange(track);
    return true;
}

// ---- statistics, clearing, export ----

int LyricsCacheStore::lyricsCount() const {
    QString error;
    const auto entries = DirectoryListing::list(cacheDirectory(), &error);
    if (!entries) {
        log(QStringLiteral("Failed to get lyrics count: ") + error);
        return 0;
    }
    // Dot files and folders do not count: "a.lrc", "b.lrc", ".hidden" and the ".blacklist" folder
    // give 2. The extension is not looked at.
    return int(std::count_if(entries->begin(), entries->end(), [](const DirectoryEntry& e) {
        return e.kind == DirectoryEntry::Kind::file && !e.name.startsWith(u'.');
    }));
}

qint64 LyricsCacheStore::lyricsFolderSize() const {
    QString error;
    const auto entries = DirectoryListing::list(cacheDirectory(), &error);
    if (!entries) {
        log(QStringLiteral("Failed to get lyrics folder size: ") + error);
        return 0;
    }
    qint64 total = 0;
    for (const DirectoryEntry& e : *entries) {
        if (e.kind != DirectoryEntry::Kind::file || e.name.startsWith(u'.'))
            continue;
        // A file whose size cannot be had, for instance because it vanished after the listing,
        // adds 0 and does not spoil the total.
        total += RegularFile::size(e.path).value_or(0);
    }
    return total;
}

QCoro::Task<bool> LyricsCacheStore::clearAllLyrics() {
    const QString folder = cacheDirectory();
    const QString blacklist = blacklistDirectory();
    // The worker answers with one string in which empty means success, so a failure has to carry
    // some text.
    QFuture<QString> work = QtConcurrent::run([folder, blacklist]() -> QString {
        QString error;
        QString failure;
        const auto entries = DirectoryListing::list(folder, &error);
        if (!entries) {
            // A listing that fails without a reason still needs a text, or it would pass for
            // success.
            failure = error.isEmpty() ? QStringLiteral("cannot list the folder") : error;
        } else {
            for (const DirectoryEntry& entry : *entries)
                if (!removeEntry(entry, &error)) {
                    failure = error;
                    break;
                }
        }
        // Blacklisting needs the folder whatever happened above.
        if (!QDir().mkpath(blacklist) && failure.isEmpty())
            failure = QStringLiteral("could not create ") + blacklist;
        // The first failure is the one reported; trouble with the blacklist folder shows up only
        // when nothing failed before it.
        return failure;
    });
    // The store must outlive this wait, as the lines after it use its members.
    const QString error = co_await work;
    // Whatever was deleted is gone for every instance, also after a failure.
    dropFilenameIndexes();
    // This instance has just dropped its own indexes; the post reaches the other instances through
    // their observers.
    postLyricsCacheDidChange(LyricsTrackInfo{});
    if (!error.isEmpty()) {
        log(QStringLiteral("Failed to clear lyrics and blacklist: ") + error);
        co_return false;
    }
    log(QStringLiteral("Successfully cleared all lyrics and blacklist"));
    co_return true;
}

QCoro::Task<bool> LyricsCacheStore::exportLyricsAsZip(QString destinationPath) {
    const QString folder = cacheDirectory();
    // Keeps "nothing to export" apart from a real failure, since both end in false but log
    // different lines.
    struct Outcome {
        bool ok = false;
        bool empty = false;
        QString error;
    };
    QFuture<Outcome> work = QtConcurrent::run([folder, destinationPath]() -> Outcome {
        Outcome out;
        const auto entries = DirectoryListing::list(folder, &out.error);
        if (!entries)
            return out;
        QStringList names;
        // The extension test is case-sensitive and looks at the end of the name, so "a.LRC" and a
        // leftover such as "a.lrc.a1B2c3" are not exported.
        for (const DirectoryEntry& e : *entries)
            if (e.kind == DirectoryEntry::Kind::file && !e.name.startsWith(u'.') &&
                e.name.endsWith(QLatin1String(".lrc")))
                names << e.name;
        // Returning here means the archive writer is not called at all for an empty list.
        if (names.isEmpty()) {
            out.empty = true;
            return out;
        }
        // The writer gets the names in the same order whatever order the listing came in.
        std::sort(names.begin(), names.end());
        out.ok = LyricsArchive::write(folder, names, QStringLiteral("Lyrics"), destinationPath, &out.error);
        return out;
    });
    const Outcome outcome = co_await work;
    if (outcome.empty) {
        log(QStringLiteral("No lyrics files to export"));
        co_return false;
    }
    if (!outcome.ok) {
        log(QStringLiteral("Failed to export lyrics as ZIP: ") + outcome.error);
        co_return false;
    }
    log(QStringLiteral("Successfully exported lyrics to: ") + destinationPath);
    co_return true;
}

}  // namespace corvanel
