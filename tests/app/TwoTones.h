#pragma once

#include <QFile>
#include <QString>
#include <QtEndian>
#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace corvanel::test {

// A mono 16-bit WAV of two sine tones of the same amplitude: an equalizer
// band over one of them changes their power ratio and nothing else does.
inline bool writeTwoToneWav(const QString& path, double seconds, double lowHz, double highHz, double amplitude,
                            int rate = 44100) {
    const auto frames = std::uint32_t(seconds * rate);
    QByteArray data(qsizetype(frames) * 2, '\0');
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double v = amplitude * (std::sin(2 * M_PI * lowHz * t) + std::sin(2 * M_PI * highHz * t));
        qToLittleEndian<qint16>(qint16(std::lround(std::clamp(v, -1.0, 1.0) * 32767)), data.data() + 2 * i);
    }
    QByteArray header(44, '\0');
    char* h = header.data();
    std::memcpy(h, "RIFF", 4);
    qToLittleEndian<quint32>(36 + quint32(data.size()), h + 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);  // PCM
    qToLittleEndian<quint16>(1, h + 22);  // mono
    qToLittleEndian<quint32>(quint32(rate), h + 24);
    qToLittleEndian<quint32>(quint32(rate) * 2, h + 28);
    qToLittleEndian<quint16>(2, h + 32);
    qToLittleEndian<quint16>(16, h + 34);
    std::memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(data.size()), h + 40);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header + data) == header.size() + data.size();
}

// The power at `hz` of the first channel of interleaved samples (a single
// bin of a DFT over all of them).
inline double tonePower(const std::vector<float>& samples, int channels, int rate, double hz) {
    double re = 0, im = 0;
    size_t n = 0;
    for (size_t i = 0; i < samples.size(); i += size_t(channels), ++n) {
        const double phase = 2 * M_PI * hz * double(n) / rate;
        re += double(samples[i]) * std::cos(phase);
        im += double(samples[i]) * std::sin(phase);
    }
    return n ? (re * re + im * im) / (double(n) * double(n)) : 0.0;
}

}  // namespace corvanel::test
