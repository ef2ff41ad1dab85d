#pragma once

#include "playback/LoudnessMeasurement.h"
#include "platform/media/MediaProbe.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <exception>
#include <functional>
#include <optional>

namespace corvanel {

// Works out a file's integrated loudness, sample peak and the gain to a
// target: from its ReplayGain tags when they are there, otherwise by decoding
// and measuring it block by block on a worker thread (LoudnessMeter), with
// bounded memory. Files over ten minutes without tags are reported as at the
// target; video files are refused.
class LoudnessAnalyzer {
public:
    static constexpr double kLongFileLimitSeconds = 600.0;
    static constexpr double kReplayGainReference = -18.0;

    // The analyzer's own failures.
    class AnalysisError : public std::exception {
    public:
        enum class Case { bufferCreationFailed, invalidBufferFormat, unsupportedMediaForLoudness };
        explicit AnalysisError(Case c);
        Case kind() const { return case_; }
        QString localizedDescription() const;
        const char* what() const noexcept override { return what_.constData(); }

    private:
        Case case_;
        QByteArray what_;
    };

    // A failure of the file, tag or decoding services, described as they report it.
    class MediaError : public std::exception {
    public:
        explicit MediaError(QString description);
        QString localizedDescription() const { return description_; }
        const char* what() const noexcept override { return what_.constData(); }

    private:
        QString description_;
        QByteArray what_;
    };

    // Reads tags and the duration of a file (blocking). The default is MediaProbe::system().
    using Probe = std::function<ProbedMedia(const QString& path)>;

    explicit LoudnessAnalyzer(int blockSize = 19200, double blockOverlap = 0.75, Probe probe = {});

    int blockSize() const { return blockSize_; }
    double blockOverlap() const { return blockOverlap_; }

    // Analyses a readable local file; throws AnalysisError or MediaError.
    // Resumes on the calling thread; the work runs on a worker thread.
    QCoro::Task<LoudnessMeasurement> analyze(QUrl url, double targetLoudness) const;

    // The blocking steps, for the worker and for benchmarks.
    // The whole analysis of a path.
    LoudnessMeasurement analyzeFile(const QString& path, double targetLoudness) const;
    // Decodes and measures; throws MediaError.
    LoudnessMeasurement measureLoudness(const QString& path, double targetLoudness) const;

    // The ReplayGain result of a file's tag items: nothing without a usable
    // "replaygain_track_gain". lufs = −18 − gain; peak = 20·log10(tagged peak) or 0.
    static std::optional<LoudnessMeasurement> readReplayGain(const QList<ProbedMetadataItem>& items,
                                                             double targetLoudness);
    // A tag number as the C library reads it in the C locale: the whole text,
    // no leading white space; nothing otherwise. Values that are not finite
    // count as unreadable.
    static std::optional<double> parseTagNumber(const QString& text);
    // target − lufs within −10...+10; 0 when either is not finite.
    static double gainTo(double targetLoudness, double lufs);

private:
    int blockSize_;
    double blockOverlap_;
    Probe probe_;
};

}  // namespace corvanel
