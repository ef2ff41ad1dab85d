#pragma once

#include "playback/MediaPlayerAudioCapture.h"
#include "playback/MediaPlayerTransport.h"
#include "playback/PlaybackState.h"
#include "playback/PlaybackVisualContentState.h"
#include "playback/VideoPlaybackBackend.h"
#include "playback/VisualContentDetector.h"

#include <QImage>
#include <QObject>
#include <QUrl>
#include <memory>
#include <optional>

namespace corvanel {

class MediaPlayerEngine;
struct MediaPlayerStreams;
enum class MediaPlayerTimeControl;

// The backend for local video files and for live streams (internet radio and
// TV, HLS): one item at a time on a media player. Reports states, time, the
// end, failures and whether a stream shows a picture to its delegate. Frames
// of the picture go out through videoFrameReady() for a view to show.
// Main thread.
class VideoPlaybackService : public QObject, public VideoPlaybackBackend {
    Q_OBJECT
public:
    // On GStreamer's media player, or on the given one (tests).
    explicit VideoPlaybackService(QObject* parent = nullptr);
    explicit VideoPlaybackService(std::unique_ptr<MediaPlayerEngine> engine, QObject* parent = nullptr);
    ~VideoPlaybackService() override;

    // VideoPlaybackBackend.
    void setDelegate(VideoPlaybackServiceDelegate* delegate) override { delegate_ = delegate; }
    void load(const std::shared_ptr<Track>& track, LoadCompletion completion) override;
    PlaybackState currentState() const override { return transport_.state(); }
    float playbackRate() const override { return transport_.playbackRate(); }
    void setPlaybackRate(float rate) override { transport_.setPlaybackRate(rate); }
    void setPlayerRate(float rate) override;
    float playerVolume() const override;
    void setPlayerVolume(float volume) override;
    std::optional<double> itemDuration() const override;
    void fadeVolume(float target, double duration, std::function<void()> completion) override;
    void cancelVolumeFade() override { transport_.cancelVolumeFade(); }

    // PlaybackBackendService.
    double duration() const override;
    void play() override;
    void pause() override;
    void stop() override;
    void seek(double seconds) override;
    void setVolume(float volume) override;
    void requestAudioSessionReclaimOnNextPlay() override { shouldReclaimAudioSessionOnNextPlay_ = true; }

    // The installed item.
    std::optional<QUrl> currentURL() const { return currentURL_; }
    bool hasCurrentItem() const { return currentURL_.has_value(); }
    bool currentItemIsLiveStream() const { return currentItemIsLiveStream_; }
    PlaybackVisualContentState visualContentState() const { return visualContent_.state(); }
    QSize presentationSize() const;
    // Seconds; 0 when not known.
    double currentTime() const { return transport_.currentTime(); }
    std::optional<double> livePosition() const override;
    AudioOutputTapSource* audioOutputTapSource() override;
    bool isPlaybackRequested() const { return transport_.isPlaybackRequested(); }

    // The user agent or referrer a stream is opened with: its text without control
    // characters (a line break would start a header of its own) and without
    // blanks around it; none when nothing is left.
    static std::optional<QString> sanitizedUserAgent(const QString& userAgent);

    // Live capture of the item's audio, for the spectrum and transcription.
    MediaPlayerAudioCapture& audioCapture() { return audioCapture_; }
    // Whether the item shows a picture.
    const VisualContentDetector& visualContent() const { return visualContent_; }

    // Where the audio of its items plays: a sound-server sink name, empty for
    // the system default.
    void setAudioOutputDevice(const QString& sinkName);
    // Frames replaced before the main thread took them.
    quint64 droppedFrameCount() const;
    // When the frame last handed out by videoFrameReady() reached the sink
    // (steady clock, ns).
    qint64 frameArrivalNanoseconds() const;
    // The picture last handed out (null without an item): a view that comes
    // on screen while the player is paused starts from it.
    const QImage& latestFrame() const { return latestFrame_; }

Q_SIGNALS:
    // A picture of the current item; a null image when the item went away
    // (nothing of the old picture may stay on screen).
    void videoFrameReady(const QImage& frame);
    // The picture's size as shown (upright), or empty.
    void presentationSizeChanged(const QSize& size);
    void currentItemChanged(bool hasItem);

private:
    QImage latestFrame_;
    std::optional<AudioError> loadLiveStream(const QUrl& url, const QString& userAgent, const QString& referrer);
    std::optional<AudioError> loadFile(const QUrl& url);
    void resetCurrentItem();
    void endFileAccess();
    void setState(const PlaybackState& state) { transport_.setState(state); }
    void reportFailure(const QString& text);

    std::unique_ptr<MediaPlayerEngine> engine_;
    MediaPlayerAudioCapture audioCapture_;
    VideoPlaybackServiceDelegate* delegate_ = nullptr;
    std::optional<QUrl> currentURL_;
    bool currentItemIsLiveStream_ = false;
    MediaPlayerTransport transport_;
    VisualContentDetector visualContent_;
    std::function<void()> stopAccessingCallback_;
    bool shouldReclaimAudioSessionOnNextPlay_ = false;
};

}  // namespace corvanel
