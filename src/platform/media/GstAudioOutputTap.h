#pragma once

#include "platform/media/AudioEngine.h"

#include <QtGlobal>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace corvanel {

// The analyzer's tap on the media player's output: what leaves each item's
// time stretch, as mono float at stream times, scaled by the player's volume
// (which playbin applies only after it). Shared by the main thread (tap,
// pipeline, volume), the items' streaming threads (which only ever try its
// lock) and the analyzer (position).
class GstAudioOutputTap {
public:
    ~GstAudioOutputTap();

    void setTap(AudioOutputTapSource::OutputTap tap);
    void setVolume(float volume) { volume_.store(volume, std::memory_order_relaxed); }
    // The pipeline whose position the stream time is read from; null: none.
    void setPipeline(GstElement* pipeline);
    // The playing item's stream time, in seconds; none without a pipeline or position.
    std::optional<double> streamTime() const;

    // Taps an item at `pad` (the stretch's source pad); `flow` counts the
    // item's buffers that passed, tapped or not.
    static void attach(const std::shared_ptr<GstAudioOutputTap>& tap, GstPad* pad,
                       std::shared_ptr<std::atomic<quint64>> flow);

private:
    struct Probe;

    mutable std::mutex lock_;
    std::atomic<bool> installed_{false};
    std::atomic<float> volume_{1.0f};
    AudioOutputTapSource::OutputTap tap_;
    GstElement* pipeline_ = nullptr;  // a reference, for the position query
};

}  // namespace corvanel
