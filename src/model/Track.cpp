/*
 * Ties a library item to its stored attributes, checks it before insertion, and turns its stored
 * location into one that can be opened. Locations are kept as text: setFileURL() writes the
 * encoded form that fileURL() parses back. resolvedFileURL() builds on this, choosing between the
 * bookmark, the stored location and a moved data folder, and it may write a corrected value back
 * and save the context.
 */
#include "model/Track.h"

#include "model/ModelContext.h"
#include "platform/files/AppPaths.h"
#include "platform/files/FileBookmark.h"
#include "platform/notify/Console.h"

#include <QFileInfo>
#include <atomic>
#include <cmath>

namespace corvanel {

// Built once, on the first call, and shared by every track. Each entry binds a stored name to a
// member; the rare ones name a field of TrackRareFields instead. The names are plain strings, so
// renaming a member does not rename its attribute.
const EntityDescription& Track::entityDescription() {
    static const EntityDescription description = EntityDescription::of<Track>("Track", {
        attribute("title", &Track::m_title),
        attribute("artist", &Track::m_artist),
        attribute("album", &Track::m_album),
        attribute("duration", &Track::m_duration),
        attribute("fileURLString", &Track::m_fileURLString),
        // Read by few uses (a file to resolve, a duplicate to find): not with every row.
        readOnFirstUse(attribute("bookmarkData", &Track::m_bookmarkData)),
        readOnFirstUse(attribute("contentFingerprint", &Track::m_contentFingerprint)),
        attribute("isArchived", &Track::m_isArchived),
        rareAttribute<Track>("archivedAt", &TrackRareFields::archivedAt),
        attribute("artworkData", &Track::m_artworkData, true),
        attribute("genre", &Track::m_genre),
        attribute("year", &Track::m_year),
        attribute("addedDate", &Track::m_addedDate),
        attribute("displayOrder", &Track::m_displayOrder),
        attribute("isMusicLibraryTrack", &Track::m_isMusicLibraryTrack),
        attribute("isLiveStream", &Track::m_isLiveStream),
        rareAttribute<Track>("streamIdentifier", &TrackRareFields::streamIdentifier),
        rareAttribute<Track>("remoteArtworkURLString", &TrackRareFields::remoteArtworkURLString),
        rareAttribute<Track>("remoteStreamUserAgent", &TrackRareFields::remoteStreamUserAgent),
        rareAttribute<Track>("remoteStreamReferrer", &TrackRareFields::remoteStreamReferrer),
        attribute("playCount", &Track::m_playCount),
        attribute("lastPlayedDate", &Track::m_lastPlayedDate),
        attribute("lastPlaybackPosition", &Track::m_lastPlaybackPosition),
        attribute("isPodcastEpisode", &Track::m_isPodcastEpisode),
        rareAttribute<Track>("podcastFeedURLString", &TrackRareFields::podcastFeedURLString),
        rareAttribute<Track>("podcastChannelTitle", &TrackRareFields::podcastChannelTitle),
        rareAttribute<Track>("podcastGUID", &TrackRareFields::podcastGUID),
        rareAttribute<Track>("podcastAudioURLString", &TrackRareFields::podcastAudioURLString),
        rareAttribute<Track>("podcastSubtitle", &TrackRareFields::podcastSubtitle),
        rareAttribute<Track>("podcastAuthor", &TrackRareFields::podcastAuthor),
        rareAttribute<Track>("podcastSummary", &TrackRareFields::podcastSummary),
        rareAttribute<Track>("podcastPubDateText", &TrackRareFields::podcastPubDateText),
        rareAttribute<Track>("podcastPubDate", &TrackRareFields::podcastPubDate),
        rareAttribute<Track>("podcastImageURLString", &TrackRareFields::podcastImageURLString),
        rareAttribute<Track>("podcastDurationText", &TrackRareFields::podcastDurationText),
        rareAttribute<Track>("podcastExplicit", &TrackRareFields::podcastExplicit),
        rareAttribute<Track>("podcastEpisodeType", &TrackRareFields::podcastEpisodeType),
        rareAttribute<Track>("podcastDownloadPinned", &TrackRareFields::podcastDownloadPinned),
        rareAttribute<Track>("podcastUpdatedAt", &TrackRareFields::podcastUpdatedAt),
        attribute("loudnessLUFS", &Track::m_loudnessLUFS),
        attribute("loudnessPeak", &Track::m_loudnessPeak),
        attribute("loudnessGain", &Track::m_loudnessGain),
        attribute("loudnessAnalyzed", &Track::m_loudnessAnalyzed),
        readOnFirstUse(attribute("copyFileURLStrings", &Track::m_copyFileURLStrings)),
    });
    return description;
}

// One constant set of default values, shared so that a track need not hold its own copy to have
// something to compare with or read from.
const Track::RareFields& Track::rareDefaults() {
    static const RareFields defaults;
    return defaults;
}

// Reads through the accessor, since this attribute is declared as read on first use. Empty parts
// are skipped, so a null text gives an empty list rather than a list with one empty entry.
QStringList Track::copyLocations() const {
    return copyFileURLStrings().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void Track::setCopyLocations(const QStringList& locations) {
    // Stored locations are encoded URLs or paths: a line break in one would
    // split it, so such a location is not kept.
    QStringList kept;
    // The first occurrence of a location wins and the order is kept: a, b, a is stored as a and b.
    for (const QString& location : locations)
        if (!location.isEmpty() && !location.contains(QLatin1Char('\n')) && !kept.contains(location))
            kept << location;
    setCopyFileURLStrings(kept.isEmpty() ? QString() : kept.join(QLatin1Char('\n')));
}

std::optional<QUrl> Track::fileURL() const {
    if (m_fileURLString.isNull())
        return std::nullopt;
    // Strict parsing rejects a raw path such as "/music/a b.mp3" because of its blank, while
    // "/music/a.mp3" parses but has no scheme. Both then fall through to the path case below.
    const QUrl parsed = QUrl::fromEncoded(m_fileURLString.toUtf8(), QUrl::StrictMode);
    if (parsed.isValid() && !parsed.scheme().isEmpty())
        return parsed;
    // Not a URL: a plain file-system path.
    return QUrl::fromLocalFile(m_fileURLString);
}

// Absence is stored as a null string, which is what fileURL() tests for. The full encoding matters
// too: a blank becomes %20, so the strict parse accepts the text again.
void Track::setFileURL(const std::optional<QUrl>& url) {
    if (!url)
        setFileURLString(QString());
    else
        setFileURLString(QString::fromUtf8(url->toEncoded(QUrl::FullyEncoded)));
}

std::optional<QString> Track::formattedDuration() const {
    // Also false for NaN; the cap keeps the integer conversion defined.
    if (!(m_duration > 0) || !std::isfinite(m_duration))
        return std::nullopt;
    const double capped = std::min(m_duration, 9.0e15);
    const qint64 s = qint64(capped);
    // Fractions are cut off and minutes are not folded into hours: 65.9 gives "1:05" and 3725
    // gives "62:05".
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

bool Track::isHLSStream() const {
    const auto url = fileURL();
    if (!url)
        return false;
    // Only the path is examined, so a query after the name does not hide the suffix, and
    // "INDEX.M3U8" counts as well.
    return QFileInfo(url->path()).suffix().toLower() == QLatin1String("m3u8");
}

// The checks run in order and the first failure is returned, so a track lacking both title and
// location reports code 1.
std::optional<ModelError> Track::validateForInsert() const {
    const QString domain = QString::fromLatin1(kErrorDomain);
    if (m_title.isEmpty())
        return ModelError{domain, 1, QStringLiteral("Title cannot be empty")};
    if (m_fileURLString.isNull())
        return ModelError{domain, 2, QStringLiteral("File URL is required")};
    // A live stream may have a duration of 0.
    if (m_duration == 0 && !m_isLiveStream)
        return ModelError{domain, 3, QStringLiteral("Duration cannot be zero")};
    return std::nullopt;
}

namespace {

// Saves the track's context when it holds changes; the error text on failure.
std::optional<QString> saveContextIfNeeded(ManagedObject& object) {
    // An object without a context, or a context without changes, counts as success. The save is
    // asked of the context, not of this one object.
    ModelContext* context = object.managedObjectContext();
    if (!context || !context->hasChanges())
        return std::nullopt;
    const SaveResult result = context->save();
    if (result.ok())
        return std::nullopt;
    return result.error->description();
}

// App-managed media was recorded with an absolute path inside the data folder;
// when that folder moves, the same relative path exists under the current one.
std::optional<QUrl> reanchoredURL(const QUrl& stored) {
    if (!stored.isLocalFile())
        return std::nullopt;
    const QString path = stored.toLocalFile();
    // A file that is still where it was recorded needs no new location.
    if (QFileInfo::exists(path))
        return std::nullopt;
    // The slashes on both sides make the folder name match only as a whole path component. What
    // follows the first match is the relative part: "media/a.mp3" when the path ends in the folder
    // name and "/media/a.mp3".
    const QString marker = QLatin1Char('/') + QLatin1String(AppPaths::kAppFolderName) + QLatin1Char('/');
    const int at = path.indexOf(marker);
    if (at < 0)
        return std::nullopt;
    const QString relative = path.mid(at + marker.size());
    if (relative.isEmpty())
        return std::nullopt;
    // Never step outside the data folder.
    if (relative.split(QLatin1Char('/')).contains(QStringLiteral("..")))
        return std::nullopt;
    const QString documents = AppPaths::documentsDir();
    if (documents.isEmpty())
        return std::nullopt;
    const QString candidate = documents + QLatin1Char('/') + relative;
    // The guess is used only when a file is really there, since the caller stores the result.
    if (!QFileInfo::exists(candidate))
        return std::nullopt;
    return QUrl::fromLocalFile(candidate);
}

}  // namespace

// Tries the sources in a fixed order: a music library track uses its stored location as it is,
// then a bookmark is used if there is one, then the stored location. A bookmark that fails to
// resolve ends the attempt; there is no fallback to the stored location.
std::optional<ResolvedFileURL> Track::resolvedFileURL() {
    if (m_isMusicLibraryTrack) {
        auto url = fileURL();
        if (!url)
            return std::nullopt;
        // The action is an empty lambda rather than an empty std::function, which would throw when
        // the holder calls it.
        return ResolvedFileURL{*url, [] {}};
    }
    if (!bookmarkData().isNull()) {
        QString error;
        const auto resolution = FileBookmark::resolve(bookmarkData(), &error);
        if (!resolution) {
            Console::print(QStringLiteral("❌ Failed to resolve bookmark: ") + error);
            return std::nullopt;
        }
        // Shared because std::function needs a copyable closure: the returned action holds the
        // lease and keeps it alive until the last copy is gone.
        auto lease = std::make_shared<FileAccessLease>(resolution->path);
        if (!lease->start()) {
            Console::print(QStringLiteral("❌ Failed to start accessing bookmarked file"));
            return std::nullopt;
        }
        const QUrl url = QUrl::fromLocalFile(resolution->path);
        // A stale bookmark has still led to a path, so failing to renew or save it is only logged
        // and the file is returned all the same.
        if (resolution->stale) {
            QString createError;
            const auto fresh = FileBookmark::create(resolution->path, &createError);
            std::optional<QString> failure;
            if (!fresh) {
                failure = createError;
            } else {
                setBookmarkData(*fresh);
                failure = saveContextIfNeeded(*this);
            }
            if (failure)
                Console::print(QStringLiteral("⚠️ Failed to regenerate stale bookmark: ") + *failure);
            else
                Console::print(QStringLiteral("♻️ Regenerated stale bookmark: ") + url.fileName());
        }
        return ResolvedFileURL{url, [lease] { lease->stop(); }};
    }
    const auto url = fileURL();
    if (!url)
        return std::nullopt;
    if (const auto moved = reanchoredURL(*url)) {
        Console::print(QStringLiteral("📍 Re-anchored app-managed media to current container: ") + moved->fileName());
        const QString absolute = QString::fromUtf8(moved->toEncoded(QUrl::FullyEncoded));
        // Writes and saves only when the text differs, so an unchanged location does not mark the
        // track as modified.
        if (m_fileURLString != absolute) {
            setFileURLString(absolute);
            if (const auto failure = saveContextIfNeeded(*this))
                Console::print(QStringLiteral("⚠️ Failed to persist corrected fileURL: ") + *failure);
        }
        return ResolvedFileURL{*moved, [] {}};
    }
    // Returned without checking that the file exists, as it may be a remote address.
    return ResolvedFileURL{*url, [] {}};
}

namespace {
// Atomic, so the number can be raised and read from different threads without a lock.
std::atomic<int> artworkCacheGeneration{0};
}

// Only raises the number. Code that remembered an earlier generation() can compare the two to
// learn that its images are out of date.
void TrackArtworkImageCache::removeAll() { artworkCacheGeneration.fetch_add(1); }

int TrackArtworkImageCache::generation() { return artworkCacheGeneration.load(); }

}  // namespace corvanel
