/*
 * Turns a span of a media file into the float samples the engines take, and floats into 16-bit
 * samples. The decoder delivers blocks to a callback, which appends them and passes a cancelled
 * token on to the decoder.
 */
#include "platform/speech/SpeechAudio.h"

#include "platform/dispatch/CancellationError.h"
#include "platform/media/AudioFileDecoder.h"
#include "platform/speech/SpeechEngine.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace corvanel {

std::vector<float> SpeechAudio::read(const QString& path, double spanStart, double spanEnd,
                                     const CancellationToken& token) {
    if (!QFileInfo(path).isFile())
        throw SpeechEngineError(speech::kMediaErrorDomain, speech::kUnreadableMedia,
                                QStringLiteral("The audio file could not be found."));
    // The token's flag is watched through a plain atomic the decoder polls.
    std::atomic<bool> cancelled{false};
    std::vector<float> samples;
    bool formatKnown = false;
    AudioFileDecoder::Options options;
    options.spanStart = spanStart;
    options.spanEnd = spanEnd;
    options.sampleRate = speech::kSampleRate;
    options.mono = true;
    auto failure = AudioFileDecoder::decode(
        path, options, [&](int, int) { formatKnown = true; },
        [&](const float* data, std::int64_t frames) {
            samples.insert(samples.end(), data, data + frames);
            if (token.isCancelled())
                cancelled.store(true);
        },
        &cancelled);
    // Cancellation is tested before failure, so a decode that was stopped on request is not
    // reported as an unreadable file.
    if (token.isCancelled())
        throw CancellationError();
    // If the format callback never ran, no audio was found, even when the decoder reports no
    // failure.
    if (failure || !formatKnown)
        throw SpeechEngineError(speech::kMediaErrorDomain, speech::kUnreadableMedia,
                                QStringLiteral("The audio could not be read."), failure.value_or(QString()));
    for (float& s : samples)
        if (!std::isfinite(s))
            s = 0.0f;
    return samples;
}

// Full scale is 32767 both ways: 1.0 gives 32767, -1.0 gives -32767, 0.5 gives 16384. Samples must
// not be NaN, which std::clamp lets through; read() has already zeroed those.
std::vector<short> SpeechAudio::toInt16(const float* samples, std::size_t count) {
    std::vector<short> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = short(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    return out;
}

}  // namespace corvanel
