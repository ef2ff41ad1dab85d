/*
 * Remembers failed lyric searches as small marker files, one per track, and separately recognises
 * instrumental tracks by title or path. A lookup first asks the set of known file names, then
 * reads the marker and checks its version and creation date; a marker that fails a check is
 * deleted and the track counts as not blacklisted. The text written by markerText() is what the
 * lookup parses, so the two must change together. Each successful write or removal is followed by
 * dropIndex(), so the known names do not go stale.
 */
#include "lyrics/LyricsBlacklist.h"

#include "lyrics/InstrumentalKeywords.h"
#include "lyrics/LyricsCacheStore.h"
#include "lyrics/LyricsFileText.h"
#include "platform/dispatch/Clock.h"
#include "platform/files/RegularFile.h"
#include "platform/notify/Console.h"
#include "platform/text/IcuRegex.h"
#include "transcription/UnicodeText.h"

#include <QFileInfo>
#include <QStringList>

namespace corvanel {
namespace {

void log(const QString& line) { Console::print(line); }

}  // namespace

bool LyricsBlacklist::isInstrumentalTrack(const Track& track) const {
    return isInstrumentalTrack(LyricsTrackInfo::of(track));
}

// Both title and file URL must be present; if either is missing the answer is false, even when the
// other holds a keyword.
bool LyricsBlacklist::isInstrumentalTrack(const LyricsTrackInfo& track) {
    if (!track.title || !track.fileURLString)
        return false;
    if (InstrumentalKeywords::matches(*track.title))
        return true;
    // The path's folder and file names, decoded; the text itself when it is no URL.
    const QString path = track.fileURL ? track.fileURL->path() : *track.fileURLString;
    // Folder names count as well, so a track inside a "Karaoke" folder is instrumental whatever
    // its own title says.
    return InstrumentalKeywords::matchesPath(path);
}

bool LyricsBlacklist::isBlacklisted(const Track& track) { return isBlacklisted(LyricsTrackInfo::of(track)); }

bool LyricsBlacklist::isBlacklisted(const LyricsTrackInfo& track) {
    const auto name = track.fileName();
    // The name check comes first so that a track without a marker costs no file read.
    if (!name || !filenames().contains(*name))
        return false;
    const QString path = directory() + u'/' + *name;
    const auto text = readLyricsFileText(path, LyricsCacheStore::kMaximumCacheFileBytes, nullptr);
    if (!text) {
        removeMarker(path, QStringLiteral("unreadable"));
        return false;
    }
    // Raising kBlacklistVersion makes older markers invalid; each is removed when its track is
    // next looked up.
    if (!text->contains(QStringLiteral("# Version: %1").arg(kBlacklistVersion))) {
        removeMarker(path, QStringLiteral("old version"));
        return false;
    }
    const auto created = creationDate(*text);
    if (!created) {
        removeMarker(path, QStringLiteral("missing creation date"));
        return false;
    }
    // The clock is read once so that both date checks use the same moment. Up to a day ahead is
    // tolerated: a marker dated two hours ahead has an age of -7200 s, which is below any positive
    // lifetime and counts as fresh.
    const QDateTime now = Clock::shared().now();
    // A date far ahead is damage, not a marker that stays fresh for ever.
    if (*created > now.addSecs(86400)) {
        removeMarker(path, QStringLiteral("creation date in the future"));
        return false;
    }
    // msecsTo() counts milliseconds, while the lifetime is compared in seconds.
    const double age = double(created->msecsTo(now)) / 1000.0;
    if (age < kBlacklistLifetime)
        return true;
    removeMarker(path, QStringLiteral("expired"));
    return false;
}

std::optional<QDateTime> LyricsBlacklist::creationDate(const QString& markerText) {
    static const QString prefix = QStringLiteral("# Created at:");
    // The strict form is needed because Qt::ISODate also accepts a date alone, and would read a
    // time without "Z" or an offset as local time.
    static const IcuRegex internetDate(
        QStringLiteral("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(Z|[+-][0-9]{2}:[0-9]{2})$"));
    for (const QString& line : text::splitAtNewlines(markerText, true)) {
        if (!line.startsWith(prefix))
            continue;
        const QString value = line.mid(prefix.size()).trimmed();
        // The first line with the prefix decides; a bad value there ends the search instead of
        // trying later lines.
        if (!internetDate.findFirst(value))
            return std::nullopt;
        const QDateTime date = QDateTime::fromString(value, Qt::ISODate);
        // The pattern checks digits only, so "2024-02-30T10:00:00Z" gets this far and is rejected
        // here.
        if (!date.isValid())
            return std::nullopt;
        // An offset is converted: "2024-05-01T12:00:00+02:00" becomes 10:00 UTC.
        return date.toUTC();
    }
    return std::nullopt;
}

QString LyricsBlacklist::markerText(const LyricsTrackInfo& track, const QDateTime& createdAt) {
    // One line per field: a title's line breaks must not make lines of their own.
    QString trackText =
        track.artist.value_or(QStringLiteral("Unknown")) + QStringLiteral(" - ") + track.title.value_or(QString());
    for (QChar& c : trackText)
        if (text::isNewline(c.unicode()))
            c = u' ';
    // The version and creation lines must keep the exact wording that isBlacklisted() and
    // creationDate() look for. "Z" in the date format is a literal letter, true only because the
    // time was converted to UTC first.
    return QStringList{
        QStringLiteral("# Lyrics not found"),
        QStringLiteral("# This file marks that online search failed for this track"),
        QStringLiteral("# Version: %1").arg(kBlacklistVersion),
        QStringLiteral("# Created at: ") + createdAt.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")),
        QStringLiteral("# Track: ") + trackText}
        .join(u'\n');
}

void LyricsBlacklist::add(const Track& track) { add(LyricsTrackInfo::of(track)); }

// Adding a track again writes a new creation date under the same name, which restarts its
// lifetime.
void LyricsBlacklist::add(const LyricsTrackInfo& track) {
    const auto name = track.fileName();
    if (!name)
        return;
    QString error;
    const QByteArray text = markerText(track, Clock::shared().now()).toUtf8();
    if (!RegularFile::writeAtomically(directory() + u'/' + *name, text, &error)) {
        log(QStringLiteral("Failed to add to blacklist: ") + error);
        return;
    }
    dropIndex();
    log(QStringLiteral("Added to blacklist: ") + *name);
}

// Used when a lookup rejects a marker; `reason` only goes into the log. If the removal fails, the
// caller still answers false and the next lookup can try again.
void LyricsBlacklist::removeMarker(const QString& path, const QString& reason) {
    QString error;
    if (!RegularFile::remove(path, &error)) {
        log(QStringLiteral("Failed to remove lyrics blacklist marker (") + reason + QStringLiteral("): ") + error);
        return;
    }
    dropIndex();
    log(QStringLiteral("Removed lyrics blacklist marker (") + reason + QStringLiteral("): ") +
        QFileInfo(path).fileName());
}

void LyricsBlacklist::remove(const Track& track) { remove(LyricsTrackInfo::of(track)); }

void LyricsBlacklist::remove(const LyricsTrackInfo& track) {
    const auto name = track.fileName();
    if (!name)
        return;
    const QString path = directory() + u'/' + *name;
    // Asks the disk rather than the known names, and returns without a log line when there is no
    // marker to remove.
    if (!RegularFile::exists(path))
        return;
    QString error;
    if (!RegularFile::remove(path, &error)) {
        log(QStringLiteral("Failed to remove from blacklist: ") + error);
        return;
    }
    dropIndex();
    log(QStringLiteral("Removed from blacklist: ") + *name);
}

}  // namespace corvanel
