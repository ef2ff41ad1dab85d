#pragma once

#include "platform/media/MediaPlayerEngine.h"

#include <memory>

namespace corvanel {

// The media player on GStreamer's playbin3: the user agent is set on the
// source as it is made ("source-setup"); HLS goes through hlsdemux2; network
// buffering pauses a file or on-demand stream until it has enough (a live
// stream keeps playing); video frames reach an appsink as RGBx, one buffer
// deep, dropping late ones, and go to the main thread without a copy, at most
// one waiting at a time (the newest); scaletempo keeps the pitch at other rates;
// subtitles are off. Pipelines of replaced items are torn down off the
// main thread.
class GstMediaPlayerEngine final : public MediaPlayerEngine {
    Q_OBJECT
public:
    explicit GstMediaPlayerEngine(QObject* parent = nullptr);
    ~GstMediaPlayerEngine() override;

    void setItem(const QUrl& url, const QString& userAgent, bool isLiveStream) override;
    void clearItem() override;
    bool hasItem() const override;
    void play(double rate) override;
    void pause() override;
    MediaPlayerTimeControl timeControl() const override;
    void seek(double seconds) override;
    double currentTime() const override;
    std::optional<double> duration() const override;
    double volume() const override;
    void setVolume(double volume) override;
    QSize presentationSize() const override;
    // Frames handed to the main thread and not yet taken there (0 or 1).
    int queuedFrameCount() const;

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

}  // namespace corvanel
