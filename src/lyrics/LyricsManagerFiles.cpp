// LyricsManager: the cache files, the blacklist markers, the user's own
// lyrics and the folder statistics, clearing and export.

#include "lyrics/InstrumentalKeywords.h"
#include "lyrics/LyricsArchive.h"
#include "lyrics/LyricsManager.h"
#include "lyrics/LyricsTextParser.h"
#include "lyrics/LyricsValidation.h"
#include "model/Track.h"
#include "platform/dispatch/Clock.h"
#include "platform/files/DirectoryListing.h"
#include "platform/files/RegularFile.h"
#include "platform/notify/Console.h"
#include "platform/text/IcuRegex.h"
#include "transcription/SidecarSubtitleParser.h"
#include "transcription/UnicodeText.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

void log(const QString& line) { Console::print(line); }

QString joinPath(const QString& folder, const QString& name) { return folder + u'/' + name; }

// Strict UTF-8: a file that is not UTF-8 is unreadable, not mojibake.
std::optional<QString> decodeUtf8(const QByteArray& data) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QString> readText(const QString& path, qint64 maxBytes, QString* error) {
    const auto data = RegularFile::read(path, maxBytes, error);
    if (!data)
        return std::nullopt;
    auto text = decodeUtf8(*data);
    if (!text && error)
        *error = QStringLiteral("The file is not valid UTF-8");
    return text;
}

// Deletes an entry; a real folder with its contents, a link as a link.
bool removeEntry(const DirectoryEntry& entry, QString* error) {
    if (entry.kind == DirectoryEntry::Kind::directory) {
        const auto children = DirectoryListing::list(entry.path, error);
        if (!children)
            return false;
        for (const DirectoryEntry& child : *children)
            if (!removeEntry(child, error))
                return false;
        if (QDir().rmdir(entry.path))
            return true;
        if (error)
            *error = QStringLiteral("Could not remove the folder ") + entry.name;
        return false;
    }
    return RegularFile::remove(entry.path, error);
}

// Lines the file format can hold: a finite time of the day's range.
bool isStorableTime(double t) { return std::isfinite(t) && t >= 0 && t < 86400; }

}  // namespace

// ---- indexes and start-up ----

QSet<QString> LyricsManager::filenameIndex(std::optional<QSet<QString>>& field, const QString& folder) {
    QMutexLocker locker(&filenameIndexLock_);
    if (!field) {
        QSet<QString> names;
        if (const auto entries = DirectoryListing::list(folder)) {
            for (const DirectoryEntry& entry : *entries)
                if (entry.kind == DirectoryEntry::Kind::file)
                    names.insert(entry.name);
        }
        field = std::move(names);
    }
    return *field;
}

void LyricsManager::removeStrayTemporaries() {
    // A kill between the link and the rename of an atomic write leaves
    // "<name>.lrc.XXXXXX"; a minute is far longer than any write takes.
    static const IcuRegex stray(QStringLiteral("\\.lrc\\.[A-Za-z0-9]{6}$"));
    const QDateTime cutoff = QDateTime::currentDateTimeUtc().addSecs(-60);
    for (const QString& folder : {cacheDirectory_, blacklistDirectory_}) {
        const auto entries = DirectoryListing::list(folder);
        if (!entries)
            continue;
        for (const DirectoryEntry& entry : *entries) {
            if (entry.kind != DirectoryEntry::Kind::file || !stray.findFirst(entry.name))
                continue;
            if (QFileInfo(entry.path).lastModified().toUTC() < cutoff && RegularFile::remove(entry.path))
                log(QStringLiteral("Removed unfinished lyrics file: ") + entry.name);
        }
    }
}

// ---- cache files ----

std::optional<Lyrics> LyricsManager::cachedLyrics(const Track& track) {
    return cachedLyrics(LyricsTrackInfo::of(track));
}

std::optional<Lyrics> LyricsManager::cachedLyrics(const LyricsTrackInfo& track) {
    const auto name = track.fileName();
    if (!name)
        return std::nullopt;
    const QString path = joinPath(cacheDirectory_, *name);
    if (!RegularFile::exists(path))
        return std::nullopt;
    QString error;
    const auto text = readText(path, kMaximumCacheFileBytes, &error);
    if (!text) {
        log(QStringLiteral("Failed to read lyrics file: ") + path);
        return std::nullopt;
    }
    Lyrics lyrics = LyricsTextParser::parseLyricsText(*text, QStringLiteral("Local Cache"), track.lyricsID);
    if (lyrics.origin != Lyrics::Origin::online) {
        if (lyrics.lines.isEmpty())
            return std::nullopt;
        return lyrics;
    }
    if (validateLyrics(lyrics))
        return lyrics;
    log(QStringLiteral("Invalid lyrics file detected: ") + path);
    RegularFile::remove(path);
    dropFilenameIndexes();
    return std::nullopt;
}

bool LyricsManager::saveLyricsToCache(const Lyrics& lyrics, const Track& track) {
    return saveLyricsToCache(lyrics, LyricsTrackInfo::of(track));
}

bool LyricsManager::saveLyricsToCache(const Lyrics& lyrics, const LyricsTrackInfo& track) {
    const auto name = track.fileName();
    if (!name)
        return false;
    const QString path = joinPath(cacheDirectory_, *name);
    QString error;
    if (!RegularFile::writeAtomically(path, lyrics.lrcText().toUtf8(), &error)) {
        log(QStringLiteral("Failed to save lyrics: ") + error);
        return false;
    }
    log(QStringLiteral("Lyrics saved to cache: ") + path);
    postLyricsCacheDidChange(track);
    return true;
}

void LyricsManager::clearCache(const Track& track) {
    const LyricsTrackInfo info = LyricsTrackInfo::of(track);
    const auto name = info.fileName();
    if (!name)
        return;
    QString error;
    if (!RegularFile::remove(joinPath(cacheDirectory_, *name), &error)) {
        log(QStringLiteral("Failed to clear cache: ") + error);
        return;
    }
    log(QStringLiteral("Lyrics cache cleared: ") + *name);
    postLyricsCacheDidChange(info);
}

// ---- blacklist ----

bool LyricsManager::isInstrumentalTrack(const Track& track) const {
    return isInstrumentalTrack(LyricsTrackInfo::of(track));
}

bool LyricsManager::isInstrumentalTrack(const LyricsTrackInfo& track) {
    if (!track.title || !track.fileURLString)
        return false;
    if (InstrumentalKeywords::matches(*track.title))
        return true;
    // The path's folder and file names, decoded; the text itself when it is no URL.
    const QString path = track.fileURL ? track.fileURL->path() : *track.fileURLString;
    return InstrumentalKeywords::matchesPath(path);
}

bool LyricsManager::isBlacklisted(const Track& track) { return isBlacklisted(LyricsTrackInfo::of(track)); }

bool LyricsManager::isBlacklisted(const LyricsTrackInfo& track) {
    const auto name = track.fileName();
    if (!name || !blacklistFilenames().contains(*name))
        return false;
    const QString path = joinPath(blacklistDirectory_, *name);
    const auto text = readText(path, kMaximumCacheFileBytes, nullptr);
    if (!text) {
        removeBlacklistMarker(path, QStringLiteral("unreadable"));
        return false;
    }
    if (!text->contains(QStringLiteral("# Version: %1").arg(kBlacklistVersion))) {
        removeBlacklistMarker(path, QStringLiteral("old version"));
        return false;
    }
    const auto created = blacklistCreationDate(*text);
    if (!created) {
        removeBlacklistMarker(path, QStringLiteral("missing creation date"));
        return false;
    }
    const QDateTime now = Clock::shared().now();
    // A date far ahead is damage, not a marker that stays fresh for ever.
    if (*created > now.addSecs(86400)) {
        removeBlacklistMarker(path, QStringLiteral("creation date in the future"));
        return false;
    }
    const double age = double(created->msecsTo(now)) / 1000.0;
    if (age < kBlacklistLifetime)
        return true;
    removeBlacklistMarker(path, QStringLiteral("expired"));
    return false;
}

std::optional<QDateTime> LyricsManager::blacklistCreationDate(const QString& markerText) {
    static const QString prefix = QStringLiteral("# Created at:");
    static const IcuRegex internetDate(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})$"));
    for (const QString& line : text::splitAtNewlines(markerText, true)) {
        if (!line.startsWith(prefix))
            continue;
        const QString value = line.mid(prefix.size()).trimmed();
        if (!internetDate.findFirst(value))
            return std::nullopt;
        const QDateTime date = QDateTime::fromString(value, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        return date.toUTC();
    }
    return std::nullopt;
}

QString LyricsManager::blacklistMarkerText(const LyricsTrackInfo& track, const QDateTime& createdAt) {
    // One line per field: a title's line breaks must not make lines of their own.
    QString trackText = track.artist.value_or(QStringLiteral("Unknown")) + QStringLiteral(" - ") +
                        track.title.value_or(QString());
    for (QChar& c : trackText)
        if (text::isNewline(c.unicode()))
            c = u' ';
    return QStringList{QStringLiteral("# Lyrics not found"),
                       QStringLiteral("# This file marks that online search failed for this track"),
                       QStringLiteral("# Version: %1").arg(kBlacklistVersion),
                       QStringLiteral("# Created at: ") + createdAt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")),
                       QStringLiteral("# Track: ") + trackText}
        .join(u'\n');
}

void LyricsManager::addToBlacklist(const Track& track) { addToBlacklist(LyricsTrackInfo::of(track)); }

void LyricsManager::addToBlacklist(const LyricsTrackInfo& track) {
    const auto name = track.fileName();
    if (!name)
        return;
    QString error;
    const QByteArray text = blacklistMarkerText(track, Clock::shared().now()).toUtf8();
    if (!RegularFile::writeAtomically(joinPath(blacklistDirectory_, *name), text, &error)) {
        log(QStringLiteral("Failed to add to blacklist: ") + error);
        return;
    }
    dropFilenameIndexes();
    log(QStringLiteral("Added to blacklist: ") + *name);
}

void LyricsManager::removeBlacklistMarker(const QString& path, const QString& reason) {
    QString error;
    if (!RegularFile::remove(path, &error)) {
        log(QStringLiteral("Failed to remove lyrics blacklist marker (") + reason + QStringLiteral("): ") + error);
        return;
    }
    dropFilenameIndexes();
    log(QStringLiteral("Removed lyrics blacklist marker (") + reason + QStringLiteral("): ") +
        QFileInfo(path).fileName());
}

void LyricsManager::removeFromBlacklist(const Track& track) { removeFromBlacklist(LyricsTrackInfo::of(track)); }

void LyricsManager::removeFromBlacklist(const LyricsTrackInfo& track) {
    const auto name = track.fileName();
    if (!name)
        return;
    const QString path = joinPath(blacklistDirectory_, *name);
    if (!RegularFile::exists(path))
        return;
    QString error;
    if (!RegularFile::remove(path, &error)) {
        log(QStringLiteral("Failed to remove from blacklist: ") + error);
        return;
    }
    dropFilenameIndexes();
    log(QStringLiteral("Removed from blacklist: ") + *name);
}

// ---- the user's own lyrics ----

bool LyricsManager::storeUserLyrics(const Lyrics& lyrics, const LyricsTrackInfo& track) {
    // The file is the only copy of the user's lyrics: a failed write is a failure.
    if (!saveLyricsToCache(lyrics, track))
        return false;
    // Shown only for the track being shown: a sheet kept open across a track
    // change must not put its lyrics under another track. A search still
    // running for it stops, or its late answer would replace them.
    if (!currentTrack_ || currentTrack_->lyricsID == track.lyricsID) {
        cancelSearch();
        setCurrentLyrics(lyrics);
    }
    removeFromBlacklist(track);
    return true;
}

namespace {
// What reading an import gave: the parsed lyrics (no date yet), or the console
// line of the failure. Pure: safe on a worker thread.
struct ImportRead {
    std::optional<Lyrics> lyrics;
    QString failure;
};

ImportRead readImport(const QUrl& url, const QString& lyricsID) {
    const QString extension = QFileInfo(url.path()).suffix();
    const QString lowered = extension.toLower();
    if (lowered != QLatin1String("lrc") && lowered != QLatin1String("srt") && lowered != QLatin1String("vtt"))
        return {std::nullopt, QStringLiteral("Invalid file type, expected .lrc/.srt/.vtt")};
    if (!url.isLocalFile())
        return {std::nullopt, QStringLiteral("Failed to import lyrics: not a local file")};
    const QString path = url.toLocalFile();
    Lyrics lyrics;
    if (lowered == QLatin1String("lrc")) {
        QString error;
        const auto text = readText(path, LyricsManager::kMaximumImportBytes, &error);
        if (!text)
            return {std::nullopt, QStringLiteral("Failed to import lyrics: ") + error};
        lyrics = LyricsTextParser::parseLyricsText(*text, QStringLiteral("Manual Import"), lyricsID)
                     .withOrigin(Lyrics::Origin::manualImport);
    } else {
        QList<LyricLine> lines;
        if (const auto data = RegularFile::read(path, LyricsManager::kMaximumImportBytes)) {
            if (const auto text = SidecarSubtitleParser::decodeSubtitleData(*data)) {
                for (const TimedSubtitleLine& line : SidecarSubtitleParser::parseSubtitleFileText(*text, extension))
                    lines << LyricLine{line.start, line.text, line.translatedText};
            }
        }
        lyrics.id = lyricsID;
        lyrics.lines = std::move(lines);
        lyrics.source = QStringLiteral("User");
        lyrics = lyrics.withOrigin(Lyrics::Origin::manualImport);
    }
    return {std::move(lyrics), QString()};
}
}  // namespace

bool LyricsManager::finishImport(std::optional<Lyrics> lyrics, const QString& failure, const QUrl& url,
                                 const LyricsTrackInfo& info) {
    if (!lyrics) {
        log(failure);
        return false;
    }
    lyrics->downloadedAt = Clock::shared().now();
    if (!validateLyrics(*lyrics, LyricsProvenance::userImport)) {
        log(QStringLiteral("Invalid subtitle file"));
        return false;
    }
    if (!storeUserLyrics(*lyrics, info))
        return false;
    log(QStringLiteral("Successfully imported lyrics from ") + QFileInfo(url.toLocalFile()).fileName());
    return true;
}

bool LyricsManager::importLyrics(const QUrl& url, const Track& track, bool securityScoped) {
    (void)securityScoped;  // access is always granted here
    const LyricsTrackInfo info = LyricsTrackInfo::of(track);
    ImportRead read = readImport(url, info.lyricsID);
    return finishImport(std::move(read.lyrics), read.failure, url, info);
}

QCoro::Task<bool> LyricsManager::importLyricsInBackground(QUrl url, LyricsTrackInfo track) {
    QPointer<LyricsManager> self = this;
    const QString lyricsID = track.lyricsID;
    QFuture<ImportRead> reading = QtConcurrent::run([url, lyricsID] { return readImport(url, lyricsID); });
    ImportRead read = co_await reading;
    if (!self)
        co_return false;
    co_return self->finishImport(std::move(read.lyrics), read.failure, url, track);
}

bool LyricsManager::saveUserLyrics(const QList<TimedSubtitleLine>& lines, const Track& track, Lyrics::Origin origin,
                                   const std::optional<QString>& language) {
    const LyricsTrackInfo info = LyricsTrackInfo::of(track);
    Lyrics lyrics;
    lyrics.id = info.lyricsID;
    for (const TimedSubtitleLine& line : lines)
        if (isStorableTime(line.start))
            lyrics.lines << LyricLine{line.start, line.text, line.translatedText};
    lyrics.source = QStringLiteral("User");
    lyrics.downloadedAt = Clock::shared().now();
    lyrics.language = language;
    lyrics = lyrics.withOrigin(origin, language);
    if (lyrics.lines.isEmpty()) {
        log(QStringLiteral("saveUserLyrics: empty lyrics, skip"));
        return false;
    }
    return storeUserLyrics(lyrics, info);
}

bool LyricsManager::clearUserLyrics(const Track& track) {
    const LyricsTrackInfo info = LyricsTrackInfo::of(track);
    const auto cached = cachedLyrics(info);
    if (!cached || cached->origin == Lyrics::Origin::online)
        return false;
    const auto name = info.fileName();
    QString error;
    if (!name || !RegularFile::remove(joinPath(cacheDirectory_, *name), &error)) {
        log(QStringLiteral("Failed to clear cache: ") + error);
        return false;
    }
    log(QStringLiteral("Lyrics cache cleared: ") + *name);
    postLyricsCacheDidChange(info);
    if (currentLyrics_ && currentLyrics_->origin != Lyrics::Origin::online && currentLyrics_->id == info.lyricsID)
        setCurrentLyrics(std::nullopt);
    return true;
}

// ---- statistics, clearing, export ----

int LyricsManager::lyricsCount() const {
    QString error;
    const auto entries = DirectoryListing::list(cacheDirectory_, &error);
    if (!entries) {
        log(QStringLiteral("Failed to get lyrics count: ") + error);
        return 0;
    }
    return int(std::count_if(entries->begin(), entries->end(), [](const DirectoryEntry& e) {
        return e.kind == DirectoryEntry::Kind::file && !e.name.startsWith(u'.');
    }));
}

qint64 LyricsManager::lyricsFolderSize() const {
    QString error;
    const auto entries = DirectoryListing::list(cacheDirectory_, &error);
    if (!entries) {
        log(QStringLiteral("Failed to get lyrics folder size: ") + error);
        return 0;
    }
    qint64 total = 0;
    for (const DirectoryEntry& e : *entries) {
        if (e.kind != DirectoryEntry::Kind::file || e.name.startsWith(u'.'))
            continue;
        total += RegularFile::size(e.path).value_or(0);
    }
    return total;
}

QCoro::Task<bool> LyricsManager::clearAllLyrics() {
    const QString folder = cacheDirectory_;
    const QString blacklist = blacklistDirectory_;
    QFuture<QString> work = QtConcurrent::run([folder, blacklist]() -> QString {
        QString error;
        QString failure;
        const auto entries = DirectoryListing::list(folder, &error);
        if (!entries) {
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
        return failure;
    });
    const QString error = co_await work;
    // Whatever was deleted is gone for every instance, also after a failure.
    dropFilenameIndexes();
    postLyricsCacheDidChange(LyricsTrackInfo{});
    if (!error.isEmpty()) {
        log(QStringLiteral("Failed to clear lyrics and blacklist: ") + error);
        co_return false;
    }
    log(QStringLiteral("Successfully cleared all lyrics and blacklist"));
    co_return true;
}

QCoro::Task<bool> LyricsManager::exportLyricsAsZip(QString destinationPath) {
    const QString folder = cacheDirectory_;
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
        for (const DirectoryEntry& e : *entries)
            if (e.kind == DirectoryEntry::Kind::file && !e.name.startsWith(u'.') &&
                e.name.endsWith(QLatin1String(".lrc")))
                names << e.name;
        if (names.isEmpty()) {
            out.empty = true;
            return out;
        }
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
