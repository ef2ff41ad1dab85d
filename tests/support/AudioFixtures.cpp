/*
 * Produces audio files on disk as test input. Tones come from a GStreamer pipeline built as text
 * and handed to runPipelineToEos, speech from an espeak-ng child process, and the empty WAV from a
 * header put together byte by byte. The functions share no state and report failure through their
 * bool result.
 */
#include "support/AudioFixtures.h"

#include "platform/media/GstAudioEngine.h"

#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <gst/gst.h>

#include "support/MediaFixtures.h"

namespace corvanel::test {
namespace {

// The largest divisor of `frames` up to 8192, so buffers add up exactly.
int samplesPerBuffer(std::int64_t frames) {
    // Counts down, so the first divisor met is the largest: 44100 frames give 7350, sent as 6
    // buffers. A prime above 8192 ends at one frame per buffer.
    for (std::int64_t n = std::min<std::int64_t>(frames, 8192); n > 1; --n)
        if (frames % n == 0)
            return int(n);
    return 1;
}

}  // namespace

bool writeAudioFile(const QString& path, const ToneSpec& spec) {
    if (!GstAudioEngine::ensureGStreamer() || spec.frames <= 0)
        return false;
    const bool flac = path.endsWith(QStringLiteral(".flac"), Qt::CaseInsensitive);
    const int perBuffer = samplesPerBuffer(spec.frames);
    const QString description = QStringLiteral(
                                    "audiotestsrc wave=%1 freq=%2 volume=%3 num-buffers=%4 samplesperbuffer=%5 ! "
                                    "audio/x-raw,format=S16LE,rate=%6,channels=%7 ! %8 ! filesink name=out")
                                    .arg(spec.wave)
                                    .arg(spec.frequency, 0, 'g', 10)
                                    .arg(spec.volume, 0, 'g', 10)
                                    .arg(spec.frames / perBuffer)
                                    .arg(perBuffer)
                                    .arg(spec.sampleRate)
                                    .arg(spec.channels)
                                    .arg(flac ? QStringLiteral("flacenc") : QStringLiteral("wavenc"));
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.toUtf8().constData(), &error);
    if (!pipeline) {
        if (error)
            g_error_free(error);
        return false;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    // Set as a property and not in the description, so spaces or quotes in the path never meet the
    // launch syntax.
    g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
    // gst_bin_get_by_name returned a new reference, which has to be released here.
    gst_object_unref(sink);
    return runPipelineToEos(pipeline, -1);
}

bool writeSpeechFile(const QString& path, const QString& text) {
    QProcess espeak;
    // The "--" keeps a text that begins with a dash from being read as an option.
    espeak.start(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), path, QStringLiteral("--"), text});
    // A plain WAV header takes 44 bytes, so a larger file holds samples too.
    return espeak.waitForFinished(60000) && espeak.exitStatus() == QProcess::NormalExit && espeak.exitCode() == 0 &&
           QFile(path).size() > 44;
}

bool writeEmptyWav(const QString& path, int sampleRate, int channels) {
    QByteArray header;
    auto u32 = [&header](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        header.append(b, 4);
    };
    auto u16 = [&header](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        header.append(b, 2);
    };
    header.append("RIFF");
    // The file's size less these first 8 bytes: 4 for WAVE, 24 for the fmt chunk, 8 for the data
    // chunk's head.
    u32(36);
    header.append("WAVEfmt ");
    u32(16);
    u16(1);  // PCM
    u16(quint16(channels));
    u32(quint32(sampleRate));
    // Bytes per second at 2 bytes a sample: 44100 Hz in stereo gives 176400.
    u32(quint32(sampleRate * channels * 2));
    u16(quint16(channels * 2));
    u16(16);
    header.append("data");
    u32(0);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header) == header.size();
}

bool truncateFile(const QString& path, qint64 bytes) {
    QFile file(path);
    return file.resize(bytes);
}

}  // namespace corvanel::test
