#pragma once

#include "platform/media/CapturedAudio.h"

#include <QObject>
#include <QUuid>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace corvanel {

class MediaPlayerEngine;
class SerialQueue;
class LiveStreamPCMMailbox;
class LiveStreamPCMChunkMailbox;
class LiveStreamSpectrumProcessor;

// One mono PCM chunk of a played item (32-bit float).
struct StreamingAudioPCMChunk {
    std::vector<float> samples;
    double sampleRate = 0;
};

// Captures the audio of the media player's current item: its audio path
// hands every buffer, mixed down to mono, to a window mailbox and a ring of
// speech chunks, with try-locks only. A timer every 1/60 s on the queue
// "jp.co.halvorin.corvanel.live-stream-spectrum" hands the chunks to the PCM
// handler in capture order and, while enabled, turns new windows into bars.
// A buffer the audio path could not read makes the next tick call the
// failure handler (on the queue) with the id instead. Created, attached and
// detached on the main thread.
class LiveStreamSpectrumAnalyzer : public QObject {
    Q_OBJECT
public:
    using PCMHandler = std::function<void(const StreamingAudioPCMChunk& chunk)>;
    using FailureHandler = std::function<void(const QUuid& id)>;

    LiveStreamSpectrumAnalyzer(QUuid id, int sampleCount, int binCount, FailureHandler failureHandler,
                               QObject* parent = nullptr);
    ~LiveStreamSpectrumAnalyzer() override;

    const QUuid& id() const { return id_; }
    // Detaches first; false when the engine cannot capture (nothing changes then).
    bool attach(MediaPlayerEngine& engine);
    void detach();
    bool isAttached() const { return engine_ != nullptr; }
    // None discards what is queued.
    void setPCMHandler(PCMHandler handler);
    void setSpectrumEnabled(bool enabled);
    bool isSpectrumEnabled() const;
    std::vector<double> magnitudes() const;

    // The capture entry point (streaming thread); attach() installs it.
    void capture(const CapturedAudioBuffer& buffer);
    // Runs one tick now on the queue and waits for it (tests).
    void tickNow();
    // Waits for the queue (tests).
    void waitForQueue();
    // Speech chunks lost to a full ring since creation.
    std::uint64_t lostChunks() const;
    LiveStreamPCMMailbox& windowMailbox() const { return *mailbox_; }
    LiveStreamPCMChunkMailbox& chunkMailbox() const { return *speech_; }

private:
    struct Worker;

    QUuid id_;
    std::shared_ptr<LiveStreamPCMMailbox> mailbox_;
    std::shared_ptr<LiveStreamPCMChunkMailbox> speech_;
    std::shared_ptr<Worker> worker_;
    std::unique_ptr<SerialQueue> queue_;
    MediaPlayerEngine* engine_ = nullptr;
};

}  // namespace corvanel
