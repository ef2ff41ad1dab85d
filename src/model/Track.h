#pragma once

#include "model/EntityMacros.h"
#include "model/ManagedObject.h"

#include <QStringList>
#include <QUrl>
#include <functional>

namespace corvanel {

// An openable file location and the action that ends access to it; the holder
// runs stopAccessing once when it has finished with the file.
struct ResolvedFileURL {
    QUrl url;
    std::function<void()> stopAccessing;
};

// What only streams, podcast episodes and archived tracks fill in: held
// apart, so that the rows of plain songs (most of a large library) do not
// each carry some 400 bytes of empty fields.
struct TrackRareFields {
    std::optional<QDateTime> archivedAt{};
    QString streamIdentifier{};
    QString remoteArtworkURLString{};
    QString remoteStreamUserAgent{};
    QString remoteStreamReferrer{};
    QString podcastFeedURLString{};
    QString podcastChannelTitle{};
    QString podcastGUID{};
    QString podcastAudioURLString{};
    QString podcastSubtitle{};
    QString podcastAuthor{};
    QString podcastSummary{};
    QString podcastPubDateText{};
    std::optional<QDateTime> podcastPubDate{};
    QString podcastImageURLString{};
    QString podcastDurationText{};
    QString podcastExplicit{};
    QString podcastEpisodeType{};
    bool podcastDownloadPinned{};
    std::optional<QDateTime> podcastUpdatedAt{};
};

// One playable item of the library: a local audio or video file, a stream or
// a podcast episode.
class Track : public ManagedObject {
public:
    static const EntityDescription& entityDescription();
    const EntityDescription& entity() const override { return entityDescription(); }

    CORVANEL_ATTRIBUTE(QString, title, setTitle)
    CORVANEL_ATTRIBUTE(QString, artist, setArtist)
    CORVANEL_ATTRIBUTE(QString, album, setAlbum)
    CORVANEL_ATTRIBUTE(double, duration, setDuration)
    CORVANEL_ATTRIBUTE(QString, fileURLString, setFileURLString)
    CORVANEL_ROW_DEFERRED_ATTRIBUTE(QByteArray, bookmarkData, setBookmarkData)
    CORVANEL_ROW_DEFERRED_ATTRIBUTE(QString, contentFingerprint, setContentFingerprint)
    CORVANEL_ATTRIBUTE(bool, isArchived, setIsArchived)
    CORVANEL_RARE_ATTRIBUTE(std::optional<QDateTime>, archivedAt, setArchivedAt)
    CORVANEL_DEFERRED_ATTRIBUTE(QByteArray, artworkData, setArtworkData)
    CORVANEL_ATTRIBUTE(QString, genre, setGenre)
    CORVANEL_ATTRIBUTE(qint16, year, setYear)
    CORVANEL_ATTRIBUTE(std::optional<QDateTime>, addedDate, setAddedDate)
    CORVANEL_ATTRIBUTE(qint32, displayOrder, setDisplayOrder)
    CORVANEL_ATTRIBUTE(bool, isMusicLibraryTrack, setIsMusicLibraryTrack)
    CORVANEL_ATTRIBUTE(bool, isLiveStream, setIsLiveStream)
    CORVANEL_RARE_ATTRIBUTE(QString, streamIdentifier, setStreamIdentifier)
    CORVANEL_RARE_ATTRIBUTE(QString, remoteArtworkURLString, setRemoteArtworkURLString)
    CORVANEL_RARE_ATTRIBUTE(QString, remoteStreamUserAgent, setRemoteStreamUserAgent)
    CORVANEL_RARE_ATTRIBUTE(QString, remoteStreamReferrer, setRemoteStreamReferrer)
    CORVANEL_ATTRIBUTE(qint32, playCount, setPlayCount)
    CORVANEL_ATTRIBUTE(std::optional<QDateTime>, lastPlayedDate, setLastPlayedDate)
    CORVANEL_ATTRIBUTE(double, lastPlaybackPosition, setLastPlaybackPosition)
    CORVANEL_ATTRIBUTE(bool, isPodcastEpisode, setIsPodcastEpisode)
    CORVANEL_RARE_ATTRIBUTE(QString, podcastFeedURLString, setPodcastFeedURLString)
    CORVANEL_RARE_ATTRIBUTE(QString, podcastChannelTitle, setPodcastChannelTitle)
    CORVANEL_RARE_ATTRIBUTE(QString, podcastGUID, setPodcastGUID)
    CORVANEL_RARE_ATTRIBUTE(QString, podcastAudioURLString, setPodcastAudioURLString)
    CORVANEL_RARE_ATTRIBUTE(QString, podcastSubtitle, setPodcastSubtitle)
    CORVANEL_RARE_ATTRIBUTE(QString, podcastAuthor, setPodcastAuthor)
    CORVANEL_RARE_ATTRIBUTE(QString, podcastSummary, setPodcastSummary)
    CORVANEL_RARE_ATTRIBUTE(QString, podcastPubDateText, setPodcastPubDateText)
    CORVANEL_RARE_ATTRIBUTE(std::optional<QDateTime>, podcastPubDate, setPodcastPubDate)
    CORVANEL_RARE_ATTRIBUTE(QString, podcastImageURLString, setPodcastImageURLString)
    CORVANEL_RARE_ATTRIBUTE(QString, podcastDurationText, setPodcastDurationText)
    CORVANEL_RARE_ATTRIBUTE(QString, podcastExplicit, setPodcastExplicit)
    CORVANEL_RARE_ATTRIBUTE(QString, podcastEpisodeType, setPodcastEpisodeType)
    CORVANEL_RARE_ATTRIBUTE(bool, podcastDownloadPinned, setPodcastDownloadPinned)
    CORVANEL_RARE_ATTRIBUTE(std::optional<QDateTime>, podcastUpdatedAt, setPodcastUpdatedAt)
    CORVANEL_ATTRIBUTE(double, loudnessLUFS, setLoudnessLUFS)
    CORVANEL_ATTRIBUTE(double, loudnessPeak, setLoudnessPeak)
    CORVANEL_ATTRIBUTE(double, loudnessGain, setLoudnessGain)
    CORVANEL_ATTRIBUTE(bool, loudnessAnalyzed, setLoudnessAnalyzed)
    // Other files with the same content that the track stands for, as stored
    // locations one a line: where the track goes when its own file does.
    CORVANEL_ROW_DEFERRED_ATTRIBUTE(QString, copyFileURLStrings, setCopyFileURLStrings)

public:
    // The stored location as a URL: the text parsed as a URL, or taken as a
    // file path when it has no scheme. Absent when there is no location.
    std::optional<QUrl> fileURL() const;
    void setFileURL(const std::optional<QUrl>& url);
    // "m:ss" of the whole seconds; absent unless the duration is above 0.
    std::optional<QString> formattedDuration() const;
    bool isHLSStream() const;
    // copyFileURLStrings as a list, and back (an empty list clears it).
    QStringList copyLocations() const;
    void setCopyLocations(const QStringList& locations);
    // The location that can be opened now, through the bookmark when there is
    // one. May save the track's context (a renewed bookmark, a moved data folder).
    std::optional<ResolvedFileURL> resolvedFileURL();

    std::optional<ModelError> validateForInsert() const override;

    static constexpr const char* kErrorDomain = "Track";

private:
    friend class ManagedObject;
    using RareFields = TrackRareFields;
    static const RareFields& rareDefaults();
    std::unique_ptr<RareFields> rare_;
};

// Process-wide cache of decoded artwork, emptied whenever any track's artwork
// is replaced.
class TrackArtworkImageCache {
public:
    static constexpr int kCountLimit = 600;
    static constexpr qint64 kTotalCostLimit = 48LL * 1024 * 1024;
    static void removeAll();
    static int generation();  // changes on every removeAll
};

}  // namespace corvanel
