/*
 * Lists the timed-text tracks of a media asset as subtitle options and reads a chosen track into
 * cleaned lines sorted by start. Listing and reading both go through loadCandidates and optionID,
 * so an id from the list finds its track again. Each sample becomes a time range with a payload,
 * which is tried as WebVTT boxes, then as length-prefixed text, then as plain text. End times are
 * settled last, once the lines are in order.
 */
#include "transcription/TimedTextTrackSubtitleReader.h"

#include "platform/text/SubtitleTextCleaner.h"
#include "transcription/SubtitleTextDecoder.h"
#include "transcription/UnicodeText.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>

namespace corvanel {

// A media type whose tracks cannot be loaded is skipped, and the other types still contribute. The
// order of the types here sets the order of the options.
QList<TimedTextTrackSubtitleReader::SubtitleTrackCandidate> TimedTextTrackSubtitleReader::loadCandidates(
    MediaAsset& asset) {
    QList<SubtitleTrackCandidate> candidates;
    for (const QString& type : {media::kSubtitleMediaType, media::kTextMediaType, media::kClosedCaptionMediaType}) {
        const auto tracks = asset.loadTracks(type);
        if (!tracks)
            continue;
        for (const MediaTimedTextTrack& track : *tracks)
            candidates << SubtitleTrackCandidate{track, type};
    }
    return candidates;
}

// The extended tag wins over the plain language code; a blank value counts as absent, so the next
// one is tried.
std::optional<QString> TimedTextTrackSubtitleReader::loadLanguage(const MediaTimedTextTrack& track) {
    for (const std::optional<QString>& value : {track.extendedLanguageTag, track.languageCode})
        if (value && !value->trimmed().isEmpty())
            return value->trimmed();
    return std::nullopt;
}

// The media type is part of the id, so equal track ids under two types stay apart.
QString TimedTextTrackSubtitleReader::optionID(const SubtitleTrackCandidate& candidate) {
    return QStringLiteral("embedded:") + candidate.mediaType + u':' + QString::number(candidate.track.trackID);
}

QList<SubtitleTrackOption> TimedTextTrackSubtitleReader::embeddedOptionsNow(MediaAsset& asset) {
    QList<SubtitleTrackOption> options;
    const QList<SubtitleTrackCandidate> candidates = loadCandidates(asset);
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        SubtitleTrackOption o;
        o.id = optionID(candidates[i]);
        o.sourceKind = SubtitleTrackOption::SourceKind::embedded;
        if (const auto language = loadLanguage(candidates[i].track))
            o.languageCode = SubtitleTrackOption::normalizedLanguageCode(*language);
        // The number runs on across the media types: after two subtitle tracks, the first text
        // track gets 3. The sort index is the same position counted from 0, which keeps the
        // loading order when options are sorted.
        o.fallbackName = candidates[i].mediaType + u' ' + QString::number(i + 1);
        o.sortIndex = i;
        options << o;
    }
    return options;
}

QList<TimedSubtitleLine> TimedTextTrackSubtitleReader::readLinesNow(MediaAsset& asset, const QString& id) {
    for (const SubtitleTrackCandidate& candidate : loadCandidates(asset))
        if (optionID(candidate) == id)
            return readTrack(candidate.track, asset);
    return {};
}

QFuture<QList<SubtitleTrackOption>> TimedTextTrackSubtitleReader::embeddedOptions(std::shared_ptr<MediaAsset> asset) {
    // The captured shared pointer keeps the asset alive until the task has run, even if the caller
    // drops its own.
    return QtConcurrent::run([asset] { return asset ? embeddedOptionsNow(*asset) : QList<SubtitleTrackOption>(); });
}

QFuture<QList<TimedSubtitleLine>> TimedTextTrackSubtitleReader::readLines(std::shared_ptr<MediaAsset> asset,
                                                                          QString id) {
    return QtConcurrent::run([asset, id] { return asset ? readLinesNow(*asset, id) : QList<TimedSubtitleLine>(); });
}

QList<TimedSubtitleLine> TimedTextTrackSubtitleReader::readTrack(const MediaTimedTextTrack& track, MediaAsset& asset) {
    const std::unique_ptr<MediaSampleReader> reader = asset.makeReader(track);
    if (!reader || !reader->startReading())
        return {};
    QList<TimedTextSample> samples;
    while (const auto sample = reader->copyNextSample())
        if (auto s = makeSample(*sample))
            samples << *s;
    // The loop ends in the same way at the end of the track and on an error, so failure is asked
    // for afterwards. Lines read before an error are discarded rather than returned as a shortened
    // track.
    if (reader->failed())
        return {};
    return linesFromSamples(samples);
}

std::optional<TimedTextTrackSubtitleReader::TimedTextSample> TimedTextTrackSubtitleReader::makeSample(
    const MediaSample& sample) {
    if (sample.data.isEmpty())
        return std::nullopt;
    if (!sample.presentationTime || !std::isfinite(*sample.presentationTime))
        return std::nullopt;
    const double p = *sample.presentationTime;
    const double d =
        sample.duration && std::isfinite(*sample.duration) && *sample.duration > 0 ? *sample.duration : 0.0;
    // Only the start is raised to 0: a sample at -1 s lasting 3 s becomes 0 to 2. One at -3 s
    // lasting 1 s ends at -2, which linesFromSamples lifts to its start, leaving it without length
    // until normalizeLineTimes.
    return TimedTextSample{p >= 0 ? p : 0.0, std::max(p, p + d), sample.data};
}

QList<TimedSubtitleLine> TimedTextTrackSubtitleReader::linesFromSamples(const QList<TimedTextSample>& samples) {
    QList<TimedSubtitleLine> lines;
    for (const TimedTextSample& sample : samples) {
        std::optional<QString> cue;
        // Once cue boxes yield text, the other decoders are not tried, even if cleaning leaves
        // nothing of it.
        const QStringList texts = webVTTPayloadTexts(sample.payload, 0);
        if (!texts.isEmpty()) {
            cue = cleanCueText(texts.join(u'\n'));
        } else {
            // The length-prefixed form goes before plain text, because the plain attempt hands the
            // two length bytes to the decoder as if they were text.
            if (const auto t = decode3GPPText(sample.payload))
                cue = cleanCueText(*t);
            if (!cue) {
                if (const auto t2 = decodeText(sample.payload))
                    cue = cleanCueText(*t2);
            }
        }
        if (!cue)
            continue;
        lines << TimedSubtitleLine{sample.start, std::max(sample.end, sample.start), cue->trimmed(), std::nullopt,
                                   TimedSubtitleLine::Source::embeddedTrack};
    }
    // Sorting has to come before normalizeLineTimes, which reads the next line's start. The stable
    // sort keeps lines with equal starts in sample order.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const TimedSubtitleLine& a, const TimedSubtitleLine& b) { return a.start < b.start; });
    return normalizeLineTimes(std::move(lines));
}

QList<TimedSubtitleLine> TimedTextTrackSubtitleReader::normalizeLineTimes(QList<TimedSubtitleLine> lines) {
    for (qsizetype i = 0; i < lines.size(); ++i) {
        TimedSubtitleLine& line = lines[i];
        // A line at 10 s without length ends at 12 when the next starts at 12, or at 14 when it is
        // the last. If the next also starts at 10, the minimum makes it end at 10.1. A line with
        // its own later end keeps it, even when it overlaps the next.
        const double next = i + 1 < lines.size() ? lines[i + 1].start : line.start + 4.0;
        double end = line.end > line.start ? line.end : next;
        end = std::max({end, line.start + 0.1, line.start});
        line.end = end;
        line.text = line.text.trimmed();
        if (line.translatedText)
            line.translatedText = line.translatedText->trimmed();
    }
    return lines;
}

// Walks boxes made of a 4-byte big-endian size, which counts the 8-byte header, a 4-character type
// and a body. A malformed box ends the walk at this level, and the texts found so far are kept.
// The depth limit bounds the recursion on nested boxes.
QStringList TimedTextTrackSubtitleReader::webVTTPayloadTexts(const QByteArray& bytes, int depth) {
    QStringList texts;
    if (depth > 2)
        return texts;
    qsizetype offset = 0;
    while (bytes.size() - offset >= 8) {
        const auto* p = reinterpret_cast<const uchar*>(bytes.constData() + offset);
        const quint64 size = (quint64(p[0]) << 24) | (quint64(p[1]) << 16) | (quint64(p[2]) << 8) | quint64(p[3]);
        QString type;
        for (int k = 4; k < 8; ++k) {
            if (p[k] >= 0x80)
                return texts;  // not ASCII
            type += QChar(p[k]);
        }
        // A size below 8 would give a negative body length or stop the offset from advancing; one
        // beyond the remaining bytes would run past the payload.
        if (!std::all_of(type.begin(), type.end(), [](QChar c) { return c.isLetterOrNumber(); }) || size < 8 ||
            quint64(bytes.size() - offset) < size)
            return texts;
        const QByteArray body = bytes.mid(offset + 8, qsizetype(size) - 8);
        offset += qsizetype(size);
        if (type == QLatin1String("payl")) {
            if (const auto t = decodeText(body))
                texts << *t;
        } else if (type == QLatin1String("vttc") || type == QLatin1String("vttC")) {
            texts << webVTTPayloadTexts(body, depth + 1);
        }
    }
    return texts;
}

std::optional<QString> TimedTextTrackSubtitleReader::decode3GPPText(const QByteArray& bytes) {
    if (bytes.size() < 2)
        return std::nullopt;
    const qsizetype length = (qsizetype(uchar(bytes[0])) << 8) | qsizetype(uchar(bytes[1]));
    // The bytes 00 05 announce five bytes of text; whatever follows those five is ignored. A zero
    // or too large length means the payload is not of this form.
    if (length == 0 || bytes.size() - 2 < length)
        return std::nullopt;
    return decodeText(bytes.mid(2, length));
}

std::optional<QString> TimedTextTrackSubtitleReader::decodeText(const QByteArray& bytes) {
    return decodeSubtitleBytes(bytes);
}

QString TimedTextTrackSubtitleReader::cleanCueLine(const QString& input) {
    const QString line = input.trimmed();
    if (line.isEmpty())
        return QString();
    // Control characters are removed only for these tests, so that they cannot hide a marker; the
    // cleaner still receives the trimmed line as it was.
    const QString bare = removingControlCharacters(line);
    if (bare == QLatin1String("WEBVTT") || bare == QLatin1String("vttc") || bare == QLatin1String("vtte") ||
        bare.contains(QLatin1String("-->")) || bare.startsWith(QLatin1String("NOTE")) ||
        bare.startsWith(QLatin1String("STYLE")) || bare.startsWith(QLatin1String("REGION")))
        return QString();
    return cleanSubtitleText(line);
}

std::optional<QString> TimedTextTrackSubtitleReader::cleanCueText(const QString& input) {
    QString text = input;
    // Byte order marks and NULs go first, since they could keep an otherwise blank cue from
    // counting as empty. An empty result is reported as nothing, which lets linesFromSamples go on
    // from length-prefixed to plain text.
    text.remove(QChar(0xFEFF));
    text.remove(QChar(0));
    QStringList lines;
    for (const QString& piece : text::splitAtNewlines(text, false)) {
        const QString cleaned = cleanCueLine(piece);
        if (!cleaned.isEmpty())
            lines << cleaned;
    }
    const QString joined = lines.join(u'\n').trimmed();
    if (joined.isEmpty())
        return std::nullopt;
    return joined;
}

}  // namespace corvanel
