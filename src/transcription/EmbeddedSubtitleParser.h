#pragma once
// Lyrics and subtitles that a media file carries in its metadata, LRC-style
// text, and a track's stored transcript, as timed lines.

#include "transcription/TimedSubtitleLine.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <QFuture>
#include <vector>

namespace corvanel {

class LearningSegment;
class MediaAsset;
struct MediaMetadataItem;

class EmbeddedSubtitleParser {
public:
    // One time tag of an LRC line as read.
    struct ParsedLRCEntry {
        double start = 0;
        QString text;
        bool isTranslation = false;
        bool operator==(const ParsedLRCEntry&) const = default;
    };

    // The timed lines of the file's embedded lyrics or subtitles: duration,
    // metadata items, their texts, then parseLines. Works on a thread of the
    // pool; `fallbackDuration` serves when the file states none.
    static QFuture<QList<TimedSubtitleLine>> loadLines(std::shared_ptr<MediaAsset> asset,
                                                       std::optional<double> fallbackDuration);

    // The steps of loadLines; each blocks on the file.
    static std::optional<double> loadDuration(MediaAsset& asset);
    static QList<MediaMetadataItem> loadEmbeddedLyricTexts(MediaAsset& asset);
    static QStringList lyricTexts(const QList<MediaMetadataItem>& items);
    static bool isLyricsMetadataItem(const MediaMetadataItem& item);

    // Per text: its LRC lines, or else its plain lines spread over the
    // duration. The first text with a time-tagged line wins; otherwise the
    // first that gives any line.
    static QList<TimedSubtitleLine> parseLines(const QStringList& texts, std::optional<double> duration);
    // Untimed text as display lines: its lines, else its sentences, else
    // groups of ten words when it has more than twelve.
    static QStringList plainTextLines(const QString& text);
    // Those lines spread over the duration (4 s each without one) by the
    // number of their letters and digits.
    static QList<TimedSubtitleLine> plainTextTimedLines(const QString& text, std::optional<double> duration);

    // LRC text ("[h:]m:ss[.f]" tags, "[tr]" translation lines, an
    // "[offset:ms]" that moves every line earlier) as lines of source
    // `embedded`; a bare tag only ends the line before it. Empty when no line
    // is time-tagged.
    static QList<TimedSubtitleLine> parseLRC(const QString& text, std::optional<double> duration);
    static QList<ParsedLRCEntry> parseLRCLine(const QString& line);
    // The text after a line's tags, cleaned: the text and whether it is a
    // translation; nothing for an empty translation.
    static std::optional<std::pair<QString, bool>> parseLRCText(const QString& text);
    // Entries into lines (end = start), translations attached by the
    // millisecond, sorted by start and text.
    static QList<TimedSubtitleLine> mergeLRCEntries(QList<ParsedLRCEntry> entries);
    // Ends from the next line's start, or 6 s, bounded by a positive finite
    // duration; at least 0.1 s long; negative starts become 0; texts trimmed.
    static QList<TimedSubtitleLine> fillEndTimes(QList<TimedSubtitleLine> lines, std::optional<double> duration);

    // Stored transcript rows as lines of source `transcript`, in input order.
    static QList<TimedSubtitleLine> timedSubtitleLinesFromLearningSegments(
        const std::vector<std::shared_ptr<LearningSegment>>& segments);

    // Text out of an item's bytes, with byte-order marks and NULs trimmed
    // from both ends.
    static std::optional<QString> decodeText(const QByteArray& bytes);
};

}  // namespace corvanel
