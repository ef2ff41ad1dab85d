#pragma once

#include "lyrics/LyricsFilenameIndex.h"
#include "lyrics/LyricsTrackInfo.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <optional>

namespace corvanel {

class Track;

// The tracks not worth searching online: a marker file per track whose
// search found nothing, valid for 31 days, and the instrumental tracks.
// Main thread, except the index, which may be dropped from any thread.
class LyricsBlacklist {
public:
    static constexpr int kBlacklistVersion = 2;
    static constexpr double kBlacklistLifetime = 2678400;  // 31 days

    explicit LyricsBlacklist(QString directory) : index_(std::move(directory)) {}

    const QString& directory() const { return index_.folder(); }
    // The file names of the markers, listed once between changes.
    QSet<QString> filenames() { return index_.names(); }
    void dropIndex() { index_.drop(); }

    bool isInstrumentalTrack(const Track& track) const;
    static bool isInstrumentalTrack(const LyricsTrackInfo& track);
    // True for a fresh marker of the current version; an unreadable, old,
    // undated, future-dated or expired marker is removed.
    bool isBlacklisted(const Track& track);
    bool isBlacklisted(const LyricsTrackInfo& track);
    void add(const Track& track);
    void add(const LyricsTrackInfo& track);
    void remove(const Track& track);
    void remove(const LyricsTrackInfo& track);
    void removeMarker(const QString& path, const QString& reason);

    // The first "# Created at:" line's date; nothing when it does not parse.
    static std::optional<QDateTime> creationDate(const QString& markerText);
    // The five-line marker text.
    static QString markerText(const LyricsTrackInfo& track, const QDateTime& createdAt);

private:
    LyricsFilenameIndex index_;
};

}  // namespace corvanel
