#pragma once

#include <QString>
#include <cstdint>

namespace corvanel::test {

// A generated tone: GStreamer's audiotestsrc wave ("sine", "saw", "white-noise",
// "silence", ...) at a frequency and volume (0...1).
struct ToneSpec {
    std::int64_t frames = 44100;
    int sampleRate = 44100;
    int channels = 2;
    QString wave = QStringLiteral("sine");
    double frequency = 440.0;
    double volume = 0.5;
};

// Writes a 16-bit WAV or a FLAC file (by the path's extension) with exactly
// spec.frames frames; false when GStreamer cannot.
bool writeAudioFile(const QString& path, const ToneSpec& spec);
// A sentence spoken by espeak-ng into a WAV file (22050 Hz mono); false
// when espeak-ng is missing or fails.
bool writeSpeechFile(const QString& path, const QString& text);
// A WAV file with a valid header and no audio frames.
bool writeEmptyWav(const QString& path, int sampleRate = 44100, int channels = 2);
// Cuts a file to its first `bytes` bytes.
bool truncateFile(const QString& path, qint64 bytes);

}  // namespace corvanel::test
