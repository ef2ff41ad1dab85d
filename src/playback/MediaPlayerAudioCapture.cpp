#include "playback/MediaPlayerAudioCapture.h"

#include <QUuid>

namespace corvanel {

void MediaPlayerAudioCapture::setSpectrumCaptureDemand(bool demand) {
    spectrumCaptureDemand_ = demand;
    update();
}

void MediaPlayerAudioCapture::setTranscriptionPCMHandler(std::function<void(const StreamingAudioPCMChunk&)> handler) {
    transcriptionPCMHandler_ = std::move(handler);
    update();
}

void MediaPlayerAudioCapture::update() {
    if (!spectrumCaptureDemand_ && !transcriptionPCMHandler_) {
        if (analyzer_)
            analyzer_->detach();
        analyzer_.reset();
        return;
    }
    if (!analyzer_) {
        analyzer_ = std::make_unique<LiveStreamSpectrumAnalyzer>(QUuid::createUuid(), 512, 32, nullptr);
        if (!analyzer_->attach(engine_)) {
            analyzer_.reset();  // this player cannot capture
            return;
        }
    }
    analyzer_->setPCMHandler(transcriptionPCMHandler_);
    analyzer_->setSpectrumEnabled(spectrumCaptureDemand_);
}

}  // namespace corvanel
