#pragma once

#include "platform/media/AudioEngine.h"

#include <functional>
#include <memory>

typedef struct _GstElement GstElement;
typedef struct _GstClock GstClock;
typedef struct _GstPad GstPad;

namespace corvanel {

// Whether a decoder's new pad carries audio (its current caps, else the caps
// it can give).
bool gstPadCarriesAudio(GstPad* pad);

// The audio engine on a GStreamer pipeline:
//   file → decodebin → audioconvert (32-bit float) → [scaletempo] →
//   [equalizer processor] → output processor → audioconvert → audioresample → sink
// The pipeline is built at start() for the current chain; the file part is
// replaced when a segment of another file is scheduled. State changes run on
// the queue "com.corvanel.audio-engine", so the main thread never waits for
// decoding; the end of a segment is taken from the pipeline's end-of-stream.
class GstAudioEngine final : public AudioEngine {
public:
    struct Options {
        // Makes the output element; by default autoaudiosink (the default
        // output device). Tests and benchmarks give appsink or fakesink.
        std::function<GstElement*()> makeSink;
        // The pipeline's clock (tests drive a GstTestClock); by default the
        // one the pipeline chooses.
        GstClock* clock = nullptr;
    };

    GstAudioEngine();
    explicit GstAudioEngine(Options options);
    ~GstAudioEngine() override;
    GstAudioEngine(const GstAudioEngine&) = delete;
    GstAudioEngine& operator=(const GstAudioEngine&) = delete;

    bool isRunning() const override;
    std::optional<QString> start() override;
    void stop() override;
    void setChain(const AudioEngineChain& chain) override;
    AudioEngineChain chain() const override;
    void setEqualizerProcessor(std::shared_ptr<AudioProcessor> processor) override;
    void setOutputProcessor(std::shared_ptr<AudioProcessor> processor) override;
    void setTimePitchRate(double rate) override;
    void scheduleSegment(std::shared_ptr<const AudioFile> file, std::int64_t startFrame, std::int64_t frameCount,
                         std::function<void()> completion) override;
    void playPlayer() override;
    void stopPlayer() override;
    bool isPlayerPlaying() const override;
    std::optional<AudioEngineSampleTime> playerSampleTime() const override;
    void setOutputTap(OutputTap tap) override;
    std::optional<double> outputStreamTime() const override;

    // Whether a tap probe is on the output (tests): none when no tap is set.
    bool hasOutputTapProbe();

    // Waits until every state change asked for so far has been carried out
    // (tests and benchmarks; it may wait for a file to preroll).
    void waitUntilIdle();

    // Initialises GStreamer once; false when it cannot be.
    static bool ensureGStreamer();

    struct Impl;

private:
    std::shared_ptr<Impl> d;
};

}  // namespace corvanel
