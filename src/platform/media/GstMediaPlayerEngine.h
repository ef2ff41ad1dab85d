#pragma once

#include "platform/media/AudioEngine.h"
#include "platform/media/MediaPlayerEngine.h"

#include <functional>
#include <memory>

typedef struct _GstElement GstElement;

namespace corvanel {

class OutputDeviceMonitor;

// The media player on GStreamer's playbin3: the user agent is set on the
// source as it is made ("source-setup"); HLS goes through hlsdemux2; network
// buffering pauses a file or on-demand stream until it has enough (a live
// stream keeps playing); video frames reach an appsink as BGRx (Qt's RGB32
// byte for byte, so painting converts nothing), one buffer deep, dropping late
// ones, and go to the main thread without a copy, at most one waiting at a
// time (the newest); videoflip turns pictures by the stream's orientation
// tag; scaletempo keeps the pitch at other rates; subtitles are off. The
// chosen output device is set on the pulsesink that the default audio sink
// makes. Pipelines of replaced items are torn down off the main thread.
class GstMediaPlayerEngine final : public MediaPlayerEngine, public AudioOutputTapSource {
    Q_OBJECT
public:
    struct Options {
        // The audio output of every item; the default sink when empty (tests
        // and benchmarks give a fakesink).
        std::function<GstElement*()> makeAudioSink;
        // Tells the default sink's name when a stream moves back to the
        // default; the system's when null.
        OutputDeviceMonitor* outputDevices = nullptr;
    };

    explicit GstMediaPlayerEngine(QObject* parent = nullptr);
    explicit GstMediaPlayerEngine(Options options, QObject* parent = nullptr);
    ~GstMediaPlayerEngine() override;

    void setItem(const QUrl& url, const QString& userAgent, bool isLiveStream) override;
    // An item with a byte source reads through the in-process podcast source
    // element, handed the source as playbin makes it.
    void installItem(const MediaPlayerItem& item) override;
    void clearItem() override;
    bool hasItem() const override;
    // From the first error of the item: the HTTP source's status, the
    // framework's error domain and code, and for a stream that got no answer
    // a second connection attempt of its own.
    std::optional<MediaPlayerFailure> failure() const override;
    void play(double rate) override;
    void pause() override;
    MediaPlayerTimeControl timeControl() const override;
    void seek(double seconds) override;
    double currentTime() const override;
    std::optional<double> duration() const override;
    double volume() const override;
    void setVolume(double volume) override;
    QSize presentationSize() const override;
    bool setAudioCapture(CapturedAudioHandler handler, CapturedAudioFailureHandler failure = {}) override;
    void setAudioOutputDevice(const QString& sinkName) override;
    quint64 droppedFrameCount() const override;
    qint64 frameArrivalNanoseconds() const override;
    // The spectrum's tap: mono, at stream times, scaled by the volume.
    void setOutputTap(OutputTap tap) override;
    std::optional<double> outputStreamTime() const override;
    // The video sink every item gets, before its callbacks: BGRx frames, one
    // buffer deep, late ones dropped, on the clock (a floating reference).
    // Benchmarks measure their bare pipelines with the same one.
    static GstElement* makeVideoFrameSink();
    // The filter every item's picture goes through: upright by the stream's
    // orientation tag (phones record portrait clips lying down with one).
    static GstElement* makeVideoFilter();
    // Frames handed to the main thread and not yet taken there (0 or 1).
    int queuedFrameCount() const;

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

}  // namespace corvanel
