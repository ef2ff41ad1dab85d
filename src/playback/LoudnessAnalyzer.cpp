/*
 * Finds a track's loudness and the gain that brings it to a target. analyze() moves the work to a
 * worker thread, where video extensions and non-local addresses are refused before the file is
 * touched. After that, ReplayGain tags win if present; otherwise the duration decides between a
 * neutral result for very long files and a full decode through the meter. Failures travel back
 * from the worker as values and become exceptions again once the awaiting task resumes.
 */
#include "playback/LoudnessAnalyzer.h"

#include "model/MediaFormats.h"
#include "playback/dsp/LoudnessMeter.h"
#include "platform/media/AudioFileDecoder.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <memory>
#include <variant>

namespace corvanel {
namespace {

// Tags write numbers with a decimal point, while plain strtod follows the process locale and could
// expect a comma. The locale object is created once and kept for the life of the process.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return locale;
}

// What the worker hands back: a result, or the failure to throw on the caller's thread.
struct Outcome {
    // When both optionals are empty, mediaError carries the reason.
    std::optional<LoudnessMeasurement> measurement;
    std::optional<LoudnessAnalyzer::AnalysisError::Case> analysisError;
    QString mediaError;
};

}  // namespace

// what_ is built from localizedDescription(), which reads case_, so case_ has to be initialized
// first. Members are initialized in the order of their declaration, not of this list.
LoudnessAnalyzer::AnalysisError::AnalysisError(Case c) : case_(c), what_(localizedDescription().toUtf8()) {}

QString LoudnessAnalyzer::AnalysisError::localizedDescription() const {
    switch (case_) {
        case Case::bufferCreationFailed:
            return QStringLiteral("Failed to create audio buffer");
        case Case::invalidBufferFormat:
            return QStringLiteral("Invalid audio buffer format");
        case Case::unsupportedMediaForLoudness:
            return QStringLiteral("Loudness analysis is not available for video media");
    }
    return QString();
}

// what_ reads the member, not the parameter, which has been moved from by then.
LoudnessAnalyzer::MediaError::MediaError(QString description)
    : description_(std::move(description)), what_(description_.toUtf8()) {}

LoudnessAnalyzer::LoudnessAnalyzer(int blockSize, double blockOverlap, Probe probe)
    : blockSize_(blockSize), blockOverlap_(blockOverlap), probe_(std::move(probe)) {
    if (!probe_)
        probe_ = [](const QString& path) { return MediaProbe::system().probe(path); };
}

// A target of -14 and a loudness of -20 give +6 dB; a loudness of -30 would give +16 and is
// limited to +10. Silence measures as −∞ and gets 0, where the limit alone would turn it into a
// full +10 dB boost.
double LoudnessAnalyzer::gainTo(double targetLoudness, double lufs) {
    if (!std::isfinite(lufs) || !std::isfinite(targetLoudness))
        return 0.0;
    return std::clamp(targetLoudness - lufs, -10.0, 10.0);
}

std::optional<double> LoudnessAnalyzer::parseTagNumber(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // strtod_l skips leading white space by itself, so such a text has to be refused before the
    // call.
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale());
    // Accepts a text only if it was consumed to its last byte: "-6.5x" stops at the x, and a text
    // without a number leaves end at the start.
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    // "nan" and "inf" parse, but are no loudness.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<LoudnessMeasurement> LoudnessAnalyzer::readReplayGain(const QList<ProbedMetadataItem>& items,
                                                                    double targetLoudness) {
    std::optional<double> gain;
    std::optional<double> peak;
    // A later valid tag replaces an earlier one of the same name, while one that doesn't parse
    // leaves the earlier value in place.
    for (const ProbedMetadataItem& item : items) {
        QString key = item.commonKey;
        if (key.isEmpty()) {
            if (!item.key)
                continue;
            key = *item.key;
        }
        key = key.toLower();
        if (key == QLatin1String("replaygain_track_gain")) {
            if (!item.stringValue)
                continue;
            // "-6.50 dB" becomes "-6.50 " and, once trimmed, -6.5. Without the trim, the space
            // left behind would make parseTagNumber() refuse it.
            QString value = *item.stringValue;
            value.remove(QStringLiteral("dB"));  // exact case: "db" stays and the number fails
            if (const auto parsed = parseTagNumber(value.trimmed()))
                gain = parsed;
        } else if (key == QLatin1String("replaygain_track_peak")) {
            if (!item.stringValue)
                continue;
            // A negative peak is no peak at all.
            if (const auto parsed = parseTagNumber(*item.stringValue); parsed && *parsed >= 0)
                peak = parsed;
        }
    }
    // A peak alone says nothing about loudness, so the caller goes on as if there were no tags.
    if (!gain)
        return std::nullopt;
    LoudnessMeasurement m;
    // The tag holds the gain that leads to the reference level, so a gain of -6.5 means the track
    // is 6.5 dB louder than the reference. The gain to the caller's target is then worked out
    // anew.
    m.lufs = kReplayGainReference - *gain;
    // The tag's peak is linear: 1.0 becomes 0 dB and 0.5 about -6.02 dB.
    if (peak) {
        // A peak of 0 is silence: −∞ dBFS.
        m.peak = *peak > 0 ? 20.0 * std::log10(*peak) : -std::numeric_limits<double>::infinity();
    }
    m.gain = gainTo(targetLoudness, m.lufs);
    return m;
}

LoudnessMeasurement LoudnessAnalyzer::measureLoudness(const QString& path, double targetLoudness) const {
    // The channel count is known only once the decoder reports the format, so the first callback
    // creates the meter and the second feeds it block by block.
    std::unique_ptr<LoudnessMeter> meter;
    const auto failure = AudioFileDecoder::decode(
        path, [&](int, int channels) { meter = std::make_unique<LoudnessMeter>(channels, blockSize_, blockOverlap_); },
        [&](const float* samples, std::int64_t frames) {
            if (meter)
                meter->addInterleaved(samples, frames);
        });
    // Checked before the meter is read, so a decode that broke off midway never passes for a
    // measurement of the whole file.
    if (failure)
        throw MediaError(*failure);
    LoudnessMeasurement m;
    if (!meter) {
        // No audio frames at all: silence.
        m.lufs = -std::numeric_limits<double>::infinity();
        m.peak = -std::numeric_limits<double>::infinity();
    } else {
        m.lufs = meter->integratedLoudness();
        m.peak = meter->samplePeakDB();
    }
    m.gain = gainTo(targetLoudness, m.lufs);
    return m;
}

LoudnessMeasurement LoudnessAnalyzer::analyzeFile(const QString& path, double targetLoudness) const {
    const ProbedMedia probed = probe_(path);
    // Tagged files return here, without a duration check or a decode.
    if (const auto tagged = readReplayGain(probed.items, targetLoudness))
        return *tagged;
    if (!probed.duration || !std::isfinite(*probed.duration))
        throw MediaError(QStringLiteral("The duration of the file could not be loaded"));
    // Above the limit nothing is decoded: the loudness is reported as equal to the target, which
    // goes with a gain of 0. A file of exactly the limit is still measured.
    if (*probed.duration > kLongFileLimitSeconds) {
        LoudnessMeasurement m;
        m.lufs = targetLoudness;
        m.peak = 0;
        m.gain = 0;
        return m;
    }
    return measureLoudness(path, targetLoudness);
}

QCoro::Task<LoudnessMeasurement> LoudnessAnalyzer::analyze(QUrl url, double targetLoudness) const {
    // The worker gets its own copy, so this analyzer may go away while the task is suspended. The
    // probe is therefore called on the worker thread.
    const LoudnessAnalyzer analyzer = *this;
    // Everything, the refusals included, is decided on the worker: the task
    // always suspends before it throws.
    // A named future: GCC 12 mishandles temporaries inside co_await expressions.
    QFuture<Outcome> work = QtConcurrent::run([analyzer, url, targetLoudness]() -> Outcome {
        if (MediaFormats::supportedVideoExtensions().contains(MediaFormats::pathExtension(url)))
            return Outcome{std::nullopt, AnalysisError::Case::unsupportedMediaForLoudness, QString()};
        if (!url.isLocalFile())
            return Outcome{std::nullopt, std::nullopt, QStringLiteral("Only local files can be analysed")};
        try {
            return Outcome{analyzer.analyzeFile(url.toLocalFile(), targetLoudness), std::nullopt, QString()};
        } catch (const AnalysisError& e) {
            return Outcome{std::nullopt, e.kind(), QString()};
        } catch (const MediaError& e) {
            return Outcome{std::nullopt, std::nullopt, e.localizedDescription()};
        }
    });
    const Outcome outcome = co_await work;
    // Tested first, because an analysis error leaves the measurement empty too and would otherwise
    // surface as a MediaError without a text.
    if (outcome.analysisError)
        throw AnalysisError(*outcome.analysisError);
    if (!outcome.measurement)
        throw MediaError(outcome.mediaError);
    co_return *outcome.measurement;
}

}  // namespace corvanel
