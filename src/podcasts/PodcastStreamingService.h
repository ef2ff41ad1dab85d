#pragma once

#include "playback/MediaPlayerTransport.h"
#include "podcasts/PodcastStreamingBackend.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>

namespace corvanel {

class MediaPlayerEngine;
class PodcastResourceLoader;

// The backend for podcast episodes: a media player reading the episode
// through its PodcastResourceLoader (the in-process "corvanel-podcast"
// source), so the episode is downloaded once while it plays and handed on
// complete. Reports states, time (every 0.5 s), the end, failures (once per
// item) and the finished download to its delegate, all on the main thread.
// Main thread.
class PodcastStreamingService : public QObject, public PodcastStreamingBackend {
    Q_OBJECT
public:
    // On GStreamer's media player with the cache folder under the app's cache.
    explicit PodcastStreamingService(QObject* parent = nullptr);
    // On the given player and cache folder (tests, benchmarks).
    PodcastStreamingService(std::unique_ptr<MediaPlayerEngine> engine, const QString& cacheFolder,
                            QObject* parent = nullptr);
    ~PodcastStreamingService() override;

    // Where cache files go: <cache>/CorvanelPodcastStream.
    static QString defaultCacheFolder();

    // PodcastStreamingBackend.
    void setDelegate(PodcastStreamingServiceDelegate* delegate) override { delegate_ = delegate; }
    PodcastStreamingServiceDelegate* delegate() const { return delegate_; }
    // Waits for the loader's probe (off the main thread) before the item is
    // installed, so the player never blocks on the network.
    void load(const QUrl& url, LoadCompletion completion) override;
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
    double duration() const override { return itemDuration().value_or(0.0); }
    void play() override;
    void pause() override;
    void stop() override;
    void seek(double seconds) override;
    void setVolume(float volume) override;
    void requestAudioSessionReclaimOnNextPlay() override { shouldReclaimAudioSessionOnNextPlay_ = true; }

    std::optional<QUrl> currentURL() const { return currentURL_; }
    const QString& cacheFolder() const { return cacheFolder_; }
    double currentTime() const { return transport_.currentTime(); }
    bool isPlaybackRequested() const { return transport_.isPlaybackRequested(); }
    // The loader of the current item (tests).
    std::shared_ptr<PodcastResourceLoader> resourceLoader() const { return loader_; }
    // How long a request of the next loads may go without a byte (tests).
    void setLoaderIdleTimeout(double seconds) { loaderIdleTimeout_ = seconds; }
    MediaPlayerEngine& engine() { return *engine_; }

private:
    void reset();
    void setState(const PlaybackState& state) { transport_.setState(state); }
    void reportFailure(const QString& message);
    void finishLoad(quint64 generation, std::optional<AudioError> error);

    std::unique_ptr<MediaPlayerEngine> engine_;
    QString cacheFolder_;
    PodcastStreamingServiceDelegate* delegate_ = nullptr;
    std::optional<QUrl> currentURL_;
    std::shared_ptr<PodcastResourceLoader> loader_;
    std::optional<double> loaderIdleTimeout_;
    LoadCompletion pendingCompletion_;
    quint64 loadGeneration_ = 0;
    MediaPlayerTransport transport_;
    bool shouldReclaimAudioSessionOnNextPlay_ = false;
    bool hasReportedFailure_ = false;
};

}  // namespace corvanel
