#pragma once

#include <QString>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvanel {

class AudioProcessor;

// An opened audio file: what scheduling it needs. Immutable once opened and
// shared between the queue that opened it, the main thread and the engine.
struct AudioFile {
    QUrl url;
    QString path;
    double sampleRate = 0;  // of the decoded samples
    int channelCount = 0;
    std::int64_t lengthFrames = 0;
    double duration() const { return sampleRate > 0 ? double(lengthFrames) / sampleRate : 0.0; }
};

// What opening a file gave: the file, or a description of the failure.
struct AudioFileOpenResult {
    std::shared_ptr<const AudioFile> file;
    QString errorDescription;
};

// The optional stages between the player and the output, always in this
// order: time-pitch, equalizer, peak limiter.
struct AudioEngineChain {
    bool timePitch = false;
    bool equalizer = false;
    bool peakLimiter = false;
    bool operator==(const AudioEngineChain&) const = default;
};

// Frames of the current segment played out, at the file's sample rate.
struct AudioEngineSampleTime {
    std::int64_t sampleTime = 0;
    double sampleRate = 0;
};

// One buffer on its way to the output: after volume and limiter, before the
// conversion for the device, at the file's sample rate.
struct AudioOutputTapBuffer {
    const float* samples = nullptr;  // interleaved 32-bit float
    int frames = 0;
    int channels = 0;
    int sampleRate = 0;
    // Stream time (seconds of the item) of the first frame and of the end of
    // the buffer; NaN when unknown. At a rate other than 1 the span differs
    // from frames / sampleRate.
    double streamTime = 0;
    double streamEndTime = 0;
    // The first buffer after a flush (seek), a new segment or a format
    // change: it does not continue the previous one.
    bool discontinuous = false;
};

// Whatever plays audio to the output and lets a tap see it on its way: the
// audio engine, or the media player of videos and streams.
class AudioOutputTapSource {
public:
    virtual ~AudioOutputTapSource() = default;

    // Receives every output buffer on the streaming thread; must not block
    // or take a lock. Empty removes it, and then nothing is spent on it.
    using OutputTap = std::function<void(const AudioOutputTapBuffer& buffer)>;
    virtual void setOutputTap(OutputTap tap) = 0;

    // The stream time (seconds of the item) the output device is playing now,
    // as the sink reports it; none while nothing plays. Any thread.
    virtual std::optional<double> outputStreamTime() const { return std::nullopt; }
};

// The audio engine behind the audio backend: one player that plays scheduled
// segments of a file through the chain to the output. Called on the main
// thread unless a method says otherwise; never blocks it on decoding.
class AudioEngine : public AudioOutputTapSource {
public:

    virtual bool isRunning() const = 0;
    // Prepares and starts the output; the failure's description when it cannot.
    virtual std::optional<QString> start() = 0;
    // Stops the output and the player; the graph stays.
    virtual void stop() = 0;

    // The graph. Changed while the engine is stopped; takes effect at the next start.
    virtual void setChain(const AudioEngineChain& chain) = 0;
    virtual AudioEngineChain chain() const = 0;
    // The processing of the chain's equalizer stage; set before the start
    // that puts the stage into the chain.
    virtual void setEqualizerProcessor(std::shared_ptr<AudioProcessor> processor) = 0;
    // Processing run at the end of the chain (volume, limiter); set once.
    virtual void setOutputProcessor(std::shared_ptr<AudioProcessor> processor) = 0;
    // Rate of the time-pitch stage (pitch kept); 1 while the stage is not in the chain.
    virtual void setTimePitchRate(double rate) = 0;

    // Queues frames [startFrame, startFrame + frameCount) of `file` for the
    // player. `completion`, when given, is called once, on an engine thread,
    // when those frames have been played out, when the data ended or failed
    // before that, or when the player is stopped first.
    virtual void scheduleSegment(std::shared_ptr<const AudioFile> file, std::int64_t startFrame,
                                 std::int64_t frameCount, std::function<void()> completion) = 0;
    // Starts the player on what is scheduled (silence when nothing is).
    virtual void playPlayer() = 0;
    // Stops the player and drops what is scheduled.
    virtual void stopPlayer() = 0;
    // True from playPlayer() until stopPlayer() or stop(), also after the
    // data has run out.
    virtual bool isPlayerPlaying() const = 0;
    // Frames of the current segment played out since the player started it;
    // none while that is not known (not rendering yet).
    virtual std::optional<AudioEngineSampleTime> playerSampleTime() const = 0;

    void setOutputTap(OutputTap tap) override = 0;
};

}  // namespace corvanel
