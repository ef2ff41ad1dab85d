/*
 * Turns the lyric text carried by a media file's metadata, and the rows of a stored transcript,
 * into timed subtitle lines. loadLines runs the chain on a pool thread: items are filtered and
 * decoded to texts, and each text is tried as LRC before it is laid out as plain text. On the LRC
 * path tags become entries, the offset moves them, and merging sorts them into lines with
 * translations. End times are filled last, because an end is taken from the next line in sorted
 * order. Only the compiled tag pattern is kept between calls.
 */
#include "transcription/EmbeddedSubtitleParser.h"

#include "model/LearningEntities.h"
#include "platform/media/MediaAsset.h"
#include "platform/text/IcuRegex.h"
#include "platform/text/SubtitleTextCleaner.h"
#include "transcription/LrcTime.h"
#include "transcription/SubtitleTextDecoder.h"
#include "transcription/UnicodeText.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unordered_map>

namespace corvanel {
namespace {

using Source = TimedSubtitleLine::Source;

// A duration counts only when it is a positive finite number.
std::optional<double> usableDuration(std::optional<double> d) {
    if (d && std::isfinite(*d) && *d > 0)
        return d;
    return std::nullopt;
}

// Minutes of any length: lyrics written by this program say "[100:00.00]"
// after 100 minutes.
const IcuRegex& lrcTimeTag() {
    // The groups are hours, minutes, seconds and fraction. The hours group is tried first, so
    // "[01:02:03]" is 1 h 2 min 3 s; "[100:02:03]" has too many digits for hours and reads as 100
    // min 2 s with the fraction 03.
    static const IcuRegex pattern(QStringLiteral("\\[(?:(\\d{1,2}):)?(\\d+):(\\d{2})(?:[\\.:](\\d{1,3}))?\\]"));
    return pattern;
}

// Splits at ICU's sentence boundaries and drops blank pieces. Without a break iterator the whole
// text comes back as one sentence, so a caller still gets something to show.
QStringList sentences(const QString& text) {
    QStringList out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createSentenceInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it)
        return {text};
    // This string borrows the buffer of `text` instead of copying it, and `false` says that no
    // terminating NUL is promised. Both must stay alive while the iterator runs.
    const icu::UnicodeString input(false, reinterpret_cast<const char16_t*>(text.utf16()), int32_t(text.size()));
    it->setText(input);
    int32_t start = it->first();
    // Boundaries are UTF-16 positions, the same unit as QString's, so they go into mid()
    // unchanged. Each end becomes the start of the next sentence.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        const QString sentence = text.mid(start, end - start).trimmed();
        if (!sentence.isEmpty())
            out << sentence;
    }
    return out;
}

// Letters, marks and digits, counted in scalars.
qsizetype alphanumericCount(const QString& text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // A surrogate pair is one character: it is joined for the category lookup and its second
        // half skipped. A lone surrogate belongs to none of the counted categories.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK))
            ++n;
    }
    return n;
}

bool containsText(const QVariant& key, std::initializer_list<const char*> words) {
    if (key.typeId() != QMetaType::QString)
        return false;
    const QString k = key.toString();
    for (const char* w : words)
        if (k.contains(QLatin1String(w), Qt::CaseInsensitive))
            return true;
    return false;
}

// The text comes back trimmed, so callers store the result as it is; absent and whitespace-only
// text both give nothing.
std::optional<QString> nonBlank(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    const QString t = text->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

}  // namespace

// ---- metadata ----

std::optional<double> EmbeddedSubtitleParser::loadDuration(MediaAsset& asset) {
    return usableDuration(asset.loadDuration());
}

// Common items come before the format's own ones, and that order reaches parseLines, where an
// earlier text wins over a later one of the same kind. A list that fails to load counts as empty.
QList<MediaMetadataItem> EmbeddedSubtitleParser::loadEmbeddedLyricTexts(MediaAsset& asset) {
    QList<MediaMetadataItem> items = asset.loadCommonMetadata().value_or(QList<MediaMetadataItem>());
    items << asset.loadMetadata().value_or(QList<MediaMetadataItem>());
    return items;
}

// An item qualifies through its identifier or through a string key, and one hit is enough. Exact
// identifiers are tested first, then words inside the identifier or key regardless of letter case.
bool EmbeddedSubtitleParser::isLyricsMetadataItem(const MediaMetadataItem& item) {
    const QString identifier = item.identifier.value_or(QString());
    if (item.identifier &&
        (identifier == media::kITunesLyricsIdentifier || identifier == media::kID3UnsynchronizedLyricIdentifier ||
         identifier == media::kID3SynchronizedLyricIdentifier))
        return true;
    if (identifier.contains(QLatin1String("lyrics"), Qt::CaseInsensitive) ||
        identifier.contains(QLatin1String("lyric"), Qt::CaseInsensitive))
        return true;
    if (item.key.typeId() == QMetaType::QString) {
        const QString key = item.key.toString().toLower();
        if (key == media::kITunesLyricsKey.toLower() || key == media::kID3UnsynchronizedLyricKey.toLower() ||
            key == media::kID3SynchronizedLyricKey.toLower() || key.contains(QLatin1String("lyric")))
            return true;
    }
    if (identifier.contains(QLatin1String("subtitle"), Qt::CaseInsensitive) ||
        identifier.contains(QLatin1String("transcript"), Qt::CaseInsensitive))
        return true;
    return containsText(item.key, {"subtitle", "transcript"});
}

// Each lyric item gives at most one text: its string value, else its decoded bytes, else its
// generic value. The order of the items is kept.
QStringList EmbeddedSubtitleParser::lyricTexts(const QList<MediaMetadataItem>& items) {
    QStringList texts;
    for (const MediaMetadataItem& item : items) {
        if (!isLyricsMetadataItem(item))
            continue;
        if (const auto t = nonBlank(item.stringValue)) {
            texts << *t;
            continue;
        }
        // Bytes that can't be decoded, or that decode to blanks, don't end the search; the item's
        // generic value is still tried below.
        if (item.dataValue && !item.dataValue->isEmpty()) {
            if (const auto t = nonBlank(decodeText(*item.dataValue))) {
                texts << *t;
                continue;
            }
        }
        if (item.value.typeId() == QMetaType::QString) {
            if (const auto t = nonBlank(item.value.toString()))
                texts << *t;
        } else if (item.value.typeId() == QMetaType::QByteArray) {
            if (const auto t = nonBlank(decodeText(item.value.toByteArray())))
                texts << *t;
        }
    }
    return texts;
}

std::optional<QString> EmbeddedSubtitleParser::decodeText(const QByteArray& bytes) {
    std::optional<QString> text = decodeSubtitleBytes(bytes);
    if (!text)
        return std::nullopt;
    // trimmed() treats neither a byte-order mark nor a NUL as white space, so both are cut here by
    // hand. Marks inside the text stay.
    const auto strip = [](QChar c) { return c.unicode() == 0xFEFF || c.unicode() == 0; };
    qsizetype b = 0, e = text->size();
    while (b < e && strip(text->at(b)))
        ++b;
    while (e > b && strip(text->at(e - 1)))
        --e;
    return text->mid(b, e - b);
}

QFuture<QList<TimedSubtitleLine>> EmbeddedSubtitleParser::loadLines(std::shared_ptr<MediaAsset> asset,
                                                                    std::optional<double> fallbackDuration) {
    // The captured shared pointer keeps the asset alive until the pool thread is done, even if the
    // caller drops its own.
    return QtConcurrent::run([asset, fallbackDuration] {
        if (!asset)
            return QList<TimedSubtitleLine>();
        std::optional<double> duration = loadDuration(*asset);
        // The fallback is passed on unchecked. plainTextTimedLines and fillEndTimes each deal with
        // a non-finite or non-positive value themselves.
        if (!duration)
            duration = fallbackDuration;
        return parseLines(lyricTexts(loadEmbeddedLyricTexts(*asset)), duration);
    });
}

// ---- texts to lines ----

QList<TimedSubtitleLine> EmbeddedSubtitleParser::parseLines(const QStringList& texts, std::optional<double> duration) {
    std::optional<QList<TimedSubtitleLine>> firstNonEmpty;
    for (const QString& text : texts) {
        QList<TimedSubtitleLine> lines = parseLRC(text, duration);
        if (lines.isEmpty())
            lines = plainTextTimedLines(text, duration);
        // LRC lines carry `embedded` and estimated ones `embeddedPlain`, so this test finds a
        // time-tagged text. It returns at once, even when an earlier plain text has already filled
        // firstNonEmpty.
        for (const TimedSubtitleLine& line : lines)
            if (line.source == Source::embedded)
                return lines;
        if (!firstNonEmpty && !lines.isEmpty())
            firstNonEmpty = lines;
    }
    return firstNonEmpty.value_or(QList<TimedSubtitleLine>());
}

QStringList EmbeddedSubtitleParser::plainTextLines(const QString& text) {
    const QString cleaned = cleanSubtitleText(text);
    QStringList selected;
    for (const QString& piece : text::splitAtNewlines(cleaned, false)) {
        const QString line = piece.trimmed();
        // A bracketed line, such as an LRC header tag, isn't shown as words. If fewer than two
        // lines are left, the steps below start again from the whole cleaned text.
        if (!line.isEmpty() && !line.startsWith(u'['))
            selected << line;
    }
    if (selected.size() > 1)
        return selected;
    const QString whole = cleaned.trimmed();
    if (whole.isEmpty())
        return {};
    const QStringList bySentence = sentences(whole);
    if (bySentence.size() >= 2)
        return bySentence;
    const QStringList words = whole.split(u' ', Qt::SkipEmptyParts);
    if (words.size() <= 12)
        return {whole};
    QStringList groups;
    // Thirteen words give groups of 10 and 3; twelve words were already returned above as one
    // line.
    for (qsizetype i = 0; i < words.size(); i += 10)
        groups << words.mid(i, 10).join(u' ');
    return groups;
}

QList<TimedSubtitleLine> EmbeddedSubtitleParser::plainTextTimedLines(const QString& text,
                                                                     std::optional<double> duration) {
    const QStringList lines = plainTextLines(text);
    if (lines.isEmpty())
        return {};
    // A non-finite duration is as good as none; zero or negative ones
    // shrink to the 0.1 s floor.
    if (duration && !std::isfinite(*duration))
        duration.reset();
    // Without a duration three lines get 12 s in total, which the weights then share out unevenly.
    double total = duration.value_or(4.0 * double(lines.size()));
    total = std::max(total, 0.1);
    QList<double> weights;
    double sum = 0;
    for (const QString& line : lines) {
        // The minimum of 2 gives a line of pure punctuation some time on screen and keeps the sum
        // above zero for the division below.
        weights << double(std::max<qsizetype>(2, alphanumericCount(line)));
        sum += weights.last();
    }
    QList<TimedSubtitleLine> out;
    double t = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        // With a total of 10 s and weights 2 and 8 the lines run 0 to 2 and 2 to 10. The last end
        // is set to the total itself, so rounding leaves no gap, and no end falls before its
        // start.
        const double end = std::max(t, last ? total : t + total * weights[i] / sum);
        out << TimedSubtitleLine{t, end, lines[i].trimmed(), std::nullopt, Source::embeddedPlain};
        t = end;
    }
    return out;
}

// ---- LRC ----

QList<TimedSubtitleLine> EmbeddedSubtitleParser::parseLRC(const QString& text, std::optional<double> duration) {
    QList<ParsedLRCEntry> entries;
    double offset = 0;
    for (const QString& piece : text::splitAtNewlines(text, false)) {
        // The offset tag is looked for before the time tags, and such a piece never becomes an
        // entry. When several stand in the text, the last one replaces the others; they don't add
        // up.
        if (const auto o = lrc::offsetSeconds(lrc::withoutLeadingByteOrderMarks(piece).trimmed())) {
            offset = *o;
            continue;
        }
        entries << parseLRCLine(piece);
    }
    // The offset may stand anywhere; it moves every line.
    for (ParsedLRCEntry& entry : entries)
        entry.start = lrc::shifted(entry.start, offset);
    // Merging sorts the entries, which fillEndTimes relies on. Lines without words must still be
    // present here: "[00:10.00]Hello" followed by "[00:12.00]" makes Hello end at 12 s, and only
    // then is the empty line removed.
    QList<TimedSubtitleLine> lines = fillEndTimes(mergeLRCEntries(std::move(entries)), duration);
    // Lines without words only end the line before them.
    lines.removeIf([](const TimedSubtitleLine& l) { return l.text.isEmpty(); });
    return lines;
}

QList<EmbeddedSubtitleParser::ParsedLRCEntry> EmbeddedSubtitleParser::parseLRCLine(const QString& rawLine) {
    const QString line = lrc::withoutLeadingByteOrderMarks(rawLine).trimmed().toString();
    if (line.isEmpty() || !lrcTimeTag().isValid())
        return {};
    const QList<IcuRegex::Match> tags = lrcTimeTag().findAll(line);
    if (tags.isEmpty())
        return {};
    // An empty text is kept: a bare tag ends the line before it.
    const auto parsed = parseLRCText(line.mid(tags.last().end).trimmed());
    // An empty translation drops the line with all its tags, so unlike a bare tag it doesn't end
    // the line before it.
    if (!parsed)
        return {};
    QList<ParsedLRCEntry> entries;
    // Repeated tags share one text: "[00:10.00][00:50.00]Chorus" becomes two entries, at 10 s and
    // at 50 s.
    for (const IcuRegex::Match& m : tags) {
        // A tag counts only at the very start of the line or directly after a closing bracket, so
        // a time standing among the words is not taken as a start.
        if (m.start != 0 && line[m.start - 1] != u']')
            continue;
        // A time out of range skips this tag alone; the line's other tags still give entries.
        if (const auto time = lrc::tagSeconds(m.group(line, 1), m.group(line, 2), m.group(line, 3), m.group(line, 4)))
            entries << ParsedLRCEntry{*time, parsed->first, parsed->second};
    }
    return entries;
}

std::optional<std::pair<QString, bool>> EmbeddedSubtitleParser::parseLRCText(const QString& text) {
    const QString cleaned = cleanSubtitleText(text);
    // The marker is looked for after cleaning and in either letter case: "[TR] Hallo" gives
    // "Hallo" and true.
    if (cleaned.left(4).toLower() == QLatin1String("[tr]")) {
        const QString rest = cleaned.mid(4).trimmed();
        if (rest.isEmpty())
            return std::nullopt;
        return std::pair{rest, true};
    }
    return std::pair{cleaned, false};
}

QList<TimedSubtitleLine> EmbeddedSubtitleParser::mergeLRCEntries(QList<ParsedLRCEntry> entries) {
    // At equal starts originals go before translations, so a translation normally finds its line
    // already built. The stable sort keeps the order of the text for the rest.
    std::stable_sort(entries.begin(), entries.end(), [](const ParsedLRCEntry& a, const ParsedLRCEntry& b) {
        if (a.start != b.start)
            return a.start < b.start;
        return !a.isTranslation && b.isTranslation;
    });
    QList<TimedSubtitleLine> lines;
    // Keyed by the millisecond, kept as a floating-point integer.
    std::unordered_map<double, QList<qsizetype>> indexes;
    std::unordered_map<double, QStringList> waiting;
    for (const ParsedLRCEntry& entry : entries) {
        // Starts that differ by less than the rounding still meet: 12.3396 and 12.3404 both give
        // the key 12340.
        const double key = std::round(entry.start * 1000.0);
        if (!entry.isTranslation) {
            TimedSubtitleLine line{entry.start, entry.start, entry.text.trimmed(), std::nullopt, Source::embedded};
            // A translation whose start is slightly smaller but rounds to the same millisecond is
            // sorted before its original and waits for it here. Every original of that millisecond
            // takes it, and one that finds no original is dropped.
            if (const auto w = waiting.find(key); w != waiting.end())
                line.translatedText = w->second.join(u'\n').trimmed();
            // A position in `lines` is stored, not a pointer, because the list may move its
            // elements as it grows. Positions hold until the final sort.
            indexes[key] << lines.size();
            lines << line;
            continue;
        }
        const auto found = indexes.find(key);
        if (found == indexes.end()) {
            waiting[key] << entry.text;
            continue;
        }
        for (const qsizetype i : found->second) {
            std::optional<QString>& t = lines[i].translatedText;
            if (!t || t->isEmpty())
                t = entry.text;
            else if (!t->split(u'\n').contains(entry.text))
                t = *t + u'\n' + entry.text;
            t = t->trimmed();
        }
    }
    // This sort has to come last, since it makes the positions in `indexes` meaningless.
    std::stable_sort(lines.begin(), lines.end(), [](const TimedSubtitleLine& a, const TimedSubtitleLine& b) {
        if (a.start != b.start)
            return a.start < b.start;
        return text::compareCanonical(a.text, b.text) < 0;
    });
    return lines;
}

// Expects lines sorted by start. With starts at 10 and 14 and a duration of 16, the first line
// ends at 14; the last would end at 20 and is cut to 16.
QList<TimedSubtitleLine> EmbeddedSubtitleParser::fillEndTimes(QList<TimedSubtitleLine> lines,
                                                              std::optional<double> duration) {
    duration = usableDuration(duration);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        TimedSubtitleLine& line = lines[i];
        const double s = line.start;
        double candidate = i + 1 < lines.size() ? lines[i + 1].start : s + 6.0;
        if (i + 1 == lines.size() && duration)
            candidate = std::min(candidate, *duration);
        double end = std::max(candidate, s + 0.1);
        // The cut at the duration comes after the 0.1 s minimum, so a line close to the end of the
        // file may be shorter than that.
        if (duration && end >= *duration)
            end = *duration;
        line.start = s < 0 ? 0 : s;
        // A line that starts past the duration would now end before its start; it becomes a line
        // of zero length instead.
        line.end = std::max(line.start, end);
        line.text = line.text.trimmed();
        if (line.translatedText)
            line.translatedText = line.translatedText->trimmed();
    }
    return lines;
}

// ---- stored transcripts ----

QList<TimedSubtitleLine> EmbeddedSubtitleParser::timedSubtitleLinesFromLearningSegments(
    const std::vector<std::shared_ptr<LearningSegment>>& segments) {
    QList<TimedSubtitleLine> lines;
    for (const auto& segment : segments) {
        // Missing rows and rows without text are skipped, so the result can be shorter than the
        // input and positions in the two lists need not match.
        if (!segment || segment->text().isNull())
            continue;
        const QString text = cleanSubtitleText(segment->text());
        if (text.isEmpty())
            continue;
        std::optional<QString> translation;
        if (!segment->translation().isNull()) {
            const QString t = cleanSubtitleText(segment->translation());
            if (!t.isEmpty())
                translation = t.trimmed();
        }
        // A stored end that lies before the start is raised to the start.
        lines << TimedSubtitleLine{segment->startTime(), std::max(segment->startTime(), segment->endTime()),
                                   text.trimmed(), translation, Source::transcript};
    }
    return lines;
}

}  // namespace corvanel
