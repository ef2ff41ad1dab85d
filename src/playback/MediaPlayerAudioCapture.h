#pragma once

#include "stage/LiveStreamSpectrumAnalyzer.h"

#include <QObject>
#include <functional>
#include <memory>

namespace corvanel {

class MediaPlayerEngine;

// Live capture of a media player's audio, off until asked for: the spectrum
// demand switches the analyzer's bars on, the handler receives mono PCM
// chunks for live transcription. The capture runs while either is set. A
// capture that breaks is detached and stays unavailable until the next item.
// Main thread.
class MediaPlayerAudioCapture {
public:
    explicit MediaPlayerAudioCapture(MediaPlayerEngine& engine);

    void setSpectrumCaptureDemand(bool demand);
    bool spectrumCaptureDemand() const { return spectrumCaptureDemand_; }
    void setTranscriptionPCMHandler(std::function<void(const StreamingAudioPCMChunk&)> handler);
    // The running capture; none while nothing asks for one or the player cannot capture.
    LiveStreamSpectrumAnalyzer* analyzer() const { return analyzer_.get(); }
    // The player could not capture, or its capture broke, for the current item.
    bool isUnavailable() const { return unavailable_; }
    // Told once each time the capture becomes unavailable.
    void setUnavailableHandler(std::function<void()> handler) { unavailableHandler_ = std::move(handler); }
    // A new item is installed: a capture that broke on the last one is tried again.
    void itemChanged();

private:
    void update();
    void markUnavailable();
    void captureFailed(const QUuid& id);

    MediaPlayerEngine& engine_;
    // Failure reports hop from the analyzer's queue to the main thread
    // through it; it outlives the analyzer, whose detach waits for the queue.
    QObject mainThread_;
    bool spectrumCaptureDemand_ = false;
    std::function<void(const StreamingAudioPCMChunk&)> transcriptionPCMHandler_;
    std::unique_ptr<LiveStreamSpectrumAnalyzer> analyzer_;
    bool unavailable_ = false;
    std::function<void()> unavailableHandler_;
};

}  // namespace corvanel
