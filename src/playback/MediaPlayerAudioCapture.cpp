#include "playback/MediaPlayerAudioCapture.h"

#include <QUuid>
#include <utility>

namespace corvanel {

MediaPlayerAudioCapture::MediaPlayerAudioCapture(MediaPlayerEngine& engine) : engine_(engine) {}

void MediaPlayerAudioCapture::setSpectrumCaptureDemand(bool demand) {
    spectrumCaptureDemand_ = demand;
    update();
}

void MediaPlayerAudioCapture::setTranscriptionPCMHandler(std::function<void(const StreamingAudioPCMChunk&)> handler) {
    transcriptionPCMHandler_ = std::move(handler);
    update();
}

void MediaPlayerAudioCapture::itemChanged() {
    // A fresh analyzer for each item: a late report of the last one's
    // failure names an analyzer that is gone.
    if (analyzer_)
        analyzer_->detach();
    analyzer_.reset();
    unavailable_ = false;
    update();
}

void MediaPlayerAudioCapture::update() {
    if (!spectrumCaptureDemand_ && !transcriptionPCMHandler_) {
        if (analyzer_)
            analyzer_->detach();
        analyzer_.reset();
        return;
    }
    if (unavailable_)
        return;
    if (!analyzer_) {
        QObject* mainThread = &mainThread_;
        analyzer_ = std::make_unique<LiveStreamSpectrumAnalyzer>(
            QUuid::createUuid(), 512, 32, [this, mainThread](const QUuid& id) {
                QMetaObject::invokeMethod(mainThread, [this, id] { captureFailed(id); }, Qt::QueuedConnection);
            });
        if (!analyzer_->attach(engine_)) {
            analyzer_.reset();  // this player cannot capture
            markUnavailable();
            return;
        }
    }
    analyzer_->setPCMHandler(transcriptionPCMHandler_);
    analyzer_->setSpectrumEnabled(spectrumCaptureDemand_);
}

void MediaPlayerAudioCapture::captureFailed(const QUuid& id) {
    // Later ticks report the same failure until the detach: only the first,
    // of the current item's analyzer, counts.
    if (!analyzer_ || analyzer_->id() != id)
        return;
    analyzer_->detach();
    analyzer_.reset();
    markUnavailable();
}

void MediaPlayerAudioCapture::markUnavailable() {
    if (std::exchange(unavailable_, true))
        return;
    if (unavailableHandler_)
        unavailableHandler_();
}

}  // namespace corvanel
