#pragma once

#include "stage/LiveStreamSpectrumAnalyzer.h"

#include <functional>
#include <memory>

namespace corvanel {

class MediaPlayerEngine;

// Live capture of a media player's audio, off until asked for: the spectrum
// demand switches the analyzer's bars on, the handler receives mono PCM
// chunks for live transcription. The capture runs while either is set.
// Main thread.
class MediaPlayerAudioCapture {
public:
    explicit MediaPlayerAudioCapture(MediaPlayerEngine& engine) : engine_(engine) {}

    void setSpectrumCaptureDemand(bool demand);
    bool spectrumCaptureDemand() const { return spectrumCaptureDemand_; }
    void setTranscriptionPCMHandler(std::function<void(const StreamingAudioPCMChunk&)> handler);
    // The running capture; none while nothing asks for one or the player cannot capture.
    LiveStreamSpectrumAnalyzer* analyzer() const { return analyzer_.get(); }

private:
    void update();

    MediaPlayerEngine& engine_;
    bool spectrumCaptureDemand_ = false;
    std::function<void(const StreamingAudioPCMChunk&)> transcriptionPCMHandler_;
    std::unique_ptr<LiveStreamSpectrumAnalyzer> analyzer_;
};

}  // namespace corvanel
