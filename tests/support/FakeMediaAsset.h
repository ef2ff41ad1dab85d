#pragma once

#include "platform/media/MediaAsset.h"

#include <QMap>

namespace corvanel::test {

// A media asset scripted by the test: its duration, metadata lists, tracks and
// their samples, and where loads or reading fail.
class FakeMediaAsset final : public MediaAsset {
public:
    std::optional<double> duration;
    std::optional<QList<MediaMetadataItem>> commonMetadata = QList<MediaMetadataItem>();
    std::optional<QList<MediaMetadataItem>> metadata = QList<MediaMetadataItem>();
    QList<MediaTimedTextTrack> tracks;
    QMap<qint32, QList<MediaSample>> samples;  // by track id
    QList<QString> failingTrackTypes;          // loadTracks fails for these media types
    QList<qint32> failingReaders;              // reading ends in failure after the samples
    QList<qint32> unreadable;                  // no reader can be made

    std::optional<double> loadDuration() override { return duration; }
    std::optional<QList<MediaMetadataItem>> loadCommonMetadata() override { return commonMetadata; }
    std::optional<QList<MediaMetadataItem>> loadMetadata() override { return metadata; }
    std::optional<QList<MediaTimedTextTrack>> loadTracks(const QString& mediaType) override {
        if (failingTrackTypes.contains(mediaType))
            return std::nullopt;
        QList<MediaTimedTextTrack> out;
        for (const auto& t : tracks)
            if (t.mediaType == mediaType)
                out << t;
        return out;
    }
    std::unique_ptr<MediaSampleReader> makeReader(const MediaTimedTextTrack& track) override {
        if (unreadable.contains(track.trackID))
            return nullptr;
        return std::make_unique<Reader>(samples.value(track.trackID), failingReaders.contains(track.trackID));
    }

private:
    class Reader final : public MediaSampleReader {
    public:
        Reader(QList<MediaSample> s, bool fails) : samples_(std::move(s)), fails_(fails) {}
        bool startReading() override { return true; }
        std::optional<MediaSample> copyNextSample() override {
            if (next_ < samples_.size())
                return samples_[next_++];
            failed_ = fails_;
            return std::nullopt;
        }
        bool failed() const override { return failed_; }

    private:
        QList<MediaSample> samples_;
        qsizetype next_ = 0;
        bool fails_;
        bool failed_ = false;
    };
};

}  // namespace corvanel::test
