#pragma once
// Subtitles that a media file carries as tracks of its own (subtitle, text
// and closed-caption tracks), as timed lines of source `embeddedTrack`.

#include "platform/media/MediaAsset.h"
#include "transcription/SubtitleTrackOption.h"
#include "transcription/TimedSubtitleLine.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QFuture>
#include <memory>
#include <optional>

namespace corvanel {

class TimedTextTrackSubtitleReader {
public:
    struct SubtitleTrackCandidate {
        MediaTimedTextTrack track;
        QString mediaType;
    };

    struct TimedTextSample {
        double start = 0;
        double end = 0;
        QByteArray payload;
        bool operator==(const TimedTextSample&) const = default;
    };

    // One option per track ("embedded:<media type>:<track id>"), subtitle
    // tracks first, then text, then closed-caption tracks. On a thread of the
    // pool; the futures can be co_awaited.
    static QFuture<QList<SubtitleTrackOption>> embeddedOptions(std::shared_ptr<MediaAsset> asset);
    // The lines of the track with that option id (exact match); empty when
    // there is none or reading fails. On a thread of the pool.
    static QFuture<QList<TimedSubtitleLine>> readLines(std::shared_ptr<MediaAsset> asset, QString optionID);

    // The steps; each blocks on the file.
    static QList<SubtitleTrackOption> embeddedOptionsNow(MediaAsset& asset);
    static QList<TimedSubtitleLine> readLinesNow(MediaAsset& asset, const QString& optionID);
    static QList<SubtitleTrackCandidate> loadCandidates(MediaAsset& asset);
    static std::optional<QString> loadLanguage(const MediaTimedTextTrack& track);
    static QString optionID(const SubtitleTrackCandidate& candidate);
    static QList<TimedSubtitleLine> readTrack(const MediaTimedTextTrack& track, MediaAsset& asset);

    static std::optional<TimedTextSample> makeSample(const MediaSample& sample);
    static QList<TimedSubtitleLine> linesFromSamples(const QList<TimedTextSample>& samples);
    // Texts of WebVTT cue boxes ("vttc" holding "payl"), down to depth 2.
    static QStringList webVTTPayloadTexts(const QByteArray& bytes, int depth);
    // 3GPP timed text: a 16-bit big-endian length, then the text.
    static std::optional<QString> decode3GPPText(const QByteArray& bytes);
    static std::optional<QString> decodeText(const QByteArray& bytes);
    static std::optional<QString> cleanCueText(const QString& text);
    // Empty when the line is dropped (headers, timing lines, blank).
    static QString cleanCueLine(const QString& line);
    // Ends for lines sorted by start: their own when longer than nothing,
    // else the next start (or 4 s), and at least 0.1 s.
    static QList<TimedSubtitleLine> normalizeLineTimes(QList<TimedSubtitleLine> lines);
};

}  // namespace corvanel
