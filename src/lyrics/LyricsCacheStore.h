#pragma once

#include "lyrics/Lyrics.h"
#include "lyrics/LyricsBlacklist.h"
#include "lyrics/LyricsFilenameIndex.h"
#include "lyrics/LyricsTrackInfo.h"

#include <QSet>
#include <QString>
#include <QCoro/QCoroTask>
#include <optional>

namespace corvanel {

class Track;

// The lyrics folder: an LRC file per track (found online or the user's own),
// the blacklist beside it, and the folder's statistics, clearing and export.
// All instances share the folder and keep their file-name indexes in step
// through "lyricsCacheDidChange". Main thread, except the notification
// handler, which drops the indexes on the posting thread.
class LyricsCacheStore {
public:
    static constexpr const char* kCacheDidChangeNotification = "lyricsCacheDidChange";
    static constexpr qint64 kMaximumCacheFileBytes = qint64(4) << 20;

    // Makes the folders and removes what an interrupted write left behind.
    LyricsCacheStore();
    ~LyricsCacheStore();
    LyricsCacheStore(const LyricsCacheStore&) = delete;
    LyricsCacheStore& operator=(const LyricsCacheStore&) = delete;

    QString cacheDirectory() const { return cacheIndex_.folder(); }
    QString blacklistDirectory() const { return blacklist_.directory(); }
    LyricsBlacklist& blacklist() { return blacklist_; }
    void createLyricsDirectories();

    // A damaged file of online lyrics is removed; the user's own lyrics are
    // kept whatever their lines.
    std::optional<Lyrics> cachedLyrics(const Track& track);
    std::optional<Lyrics> cachedLyrics(const LyricsTrackInfo& track);
    // Writes the track's cache file and announces the change; false when
    // nothing was written.
    bool saveLyricsToCache(const Lyrics& lyrics, const Track& track);
    bool saveLyricsToCache(const Lyrics& lyrics, const LyricsTrackInfo& track);
    // Removes the track's cache file and announces the change; false when
    // nothing was removed.
    bool clearCache(const Track& track);
    bool clearCache(const LyricsTrackInfo& track);
    void postLyricsCacheDidChange(const LyricsTrackInfo& track);
    // The file names of the cache files, listed once between changes.
    QSet<QString> cachedLyricsFilenames() { return cacheIndex_.names(); }

    int lyricsCount() const;
    qint64 lyricsFolderSize() const;
    // Deletes every entry of the lyrics folder on a worker thread, leaves an
    // empty blacklist folder, then drops every instance's indexes.
    QCoro::Task<bool> clearAllLyrics();
    // A ZIP of the cache files under "Lyrics/", built on a worker thread.
    QCoro::Task<bool> exportLyricsAsZip(QString destinationPath);

private:
    void dropFilenameIndexes();
    void removeStrayTemporaries();

    LyricsFilenameIndex cacheIndex_;
    LyricsBlacklist blacklist_;
    int filenameIndexObserver_ = 0;
};

}  // namespace corvanel
