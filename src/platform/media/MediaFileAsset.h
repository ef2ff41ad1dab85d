#pragma once

#include "platform/media/MediaAsset.h"

namespace corvanel {

// A local media file: tags through TagLib; duration, timed-text tracks and the
// tags of containers TagLib does not read (Matroska, WebM...) through
// libavformat. Each load opens the file afresh, so loads may run on
// different threads; one reader is used by one thread at a time.
class MediaFileAsset final : public MediaAsset {
public:
    explicit MediaFileAsset(QString path);

    std::optional<double> loadDuration() override;
    // The common keys never hold lyrics or subtitles; the file's own items
    // are all in loadMetadata().
    std::optional<QList<MediaMetadataItem>> loadCommonMetadata() override;
    std::optional<QList<MediaMetadataItem>> loadMetadata() override;
    std::optional<QList<MediaTimedTextTrack>> loadTracks(const QString& mediaType) override;
    std::unique_ptr<MediaSampleReader> makeReader(const MediaTimedTextTrack& track) override;

    const QString& path() const { return path_; }

private:
    QString path_;
};

// One timed entry of an ID3v2 SYLT frame, its time in seconds.
struct SynchronizedLyricEntry {
    double time = 0;
    QString text;
};
// The entries as LRC text ("[mm:ss.xxx]text" lines), which is how the frame
// is offered as an item's text. Entries are lines, unless some begin with a
// line break: then entries without one are syllables of the current line.
QString lrcTextFromSynchronizedLyrics(const QList<SynchronizedLyricEntry>& entries);

}  // namespace corvanel
