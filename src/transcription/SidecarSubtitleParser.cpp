/*
 * Finds subtitle files beside a media file and turns subtitle text into timed lines. A file goes
 * from findSidecarFiles through readSidecarLines, which decodes its bytes, to
 * parseSubtitleFileText, which picks the parser by extension. The functions that return a QFuture
 * run these steps on a worker and scan the folder anew on each call, so a track is found again by
 * the id made from its file name. parseSubtitleText serves text of unknown format and tries cues,
 * then time tags, then even spacing. Files that cannot be read and texts without lines both give
 * an empty list.
 */
#include "transcription/SidecarSubtitleParser.h"

#include "model/SettingsManager.h"
#include "platform/text/IcuRegex.h"
#include "platform/text/SubtitleTextCleaner.h"
#include "transcription/EmbeddedSubtitleParser.h"
#include "transcription/LrcTime.h"
#include "transcription/SubtitleTextDecoder.h"
#include "transcription/UnicodeText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <unicode/coll.h>

namespace corvanel {
namespace {

using Source = TimedSubtitleLine::Source;

// Minutes of any length, as the lyrics writer writes them after 100 minutes;
// the fraction may be left out.
const IcuRegex& lrcTimeTagPattern() {
    // The groups are minutes, seconds and fraction: "[102:07.5]" gives 102, 07 and 5. Seconds need
    // two digits, so "[1:7]" is no tag.
    static const IcuRegex pattern(QStringLiteral("\\[(\\d+):(\\d{2})(?:[.:](\\d{1,3}))?\\]"));
    return pattern;
}

// A decimal number as written in a timestamp field: sign, digits, optional
// fraction and exponent.
std::optional<double> decimalNumber(QStringView field) {
    qsizetype i = 0;
    const qsizetype n = field.size();
    const auto isDigit = [&](qsizetype k) { return k < n && field[k] >= u'0' && field[k] <= u'9'; };
    if (i < n && (field[i] == u'+' || field[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (isDigit(i))
        ++i, ++digits;
    if (i < n && field[i] == u'.') {
        ++i;
        while (isDigit(i))
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < n && (field[i] == u'e' || field[i] == u'E')) {
        ++i;
        if (i < n && (field[i] == u'+' || field[i] == u'-'))
            ++i;
        if (!isDigit(i))
            return std::nullopt;
        while (isDigit(i))
            ++i;
    }
    if (i != n)
        return std::nullopt;
    bool ok = false;
    const double value = field.toString().toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// Case counts here: a line starting with "NOTE" is dropped, while "Note the door" stays as caption
// text.
bool cueTextLineDropped(const QString& line) {
    return line == QLatin1String("WEBVTT") || line.startsWith(QLatin1String("NOTE")) ||
           line.startsWith(QLatin1String("STYLE")) || line.startsWith(QLatin1String("REGION"));
}

// Also true for an empty line, but the blocks hold none.
bool isCueNumber(const QString& line) {
    return std::all_of(line.begin(), line.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Whether a line that is no valid timing line was meant as one: only a
// timestamp's characters before the arrow. Text such as "go --> there" is not.
bool looksLikeTiming(const QString& line) {
    // The line must contain the arrow, which both callers check first: without it indexOf gives
    // -1, and left must not get a negative length.
    const QStringView start = QStringView(line).left(line.indexOf(QLatin1String("-->"))).trimmed();
    return !start.isEmpty() && std::all_of(start.begin(), start.end(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || c == u':' || c == u',' || c == u'.' || c == u'-' || c == u'+';
    });
}

// A valid timing line, or one meant as such.
bool isTimingLine(const QString& line) {
    return line.contains(QLatin1String("-->")) && (SidecarSubtitleParser::parseCueTiming(line) || looksLikeTiming(line));
}

// The cues of a block. Every line that reads as a timing line starts a cue,
// so cues written without a blank line between them stay apart; a number
// right above a timing line is that cue's number. Lines above the first
// timing line (a number, an identifier, a header) are not text; other lines,
// even ones holding "-->", are.
void addCues(const QStringList& block, QList<TimedSubtitleLine>& lines) {
    std::optional<std::pair<double, double>> times;
    QStringList texts;
    // Stores the collected text under the times now in force, so it has to run before times
    // changes. A cue without text is not stored.
    const auto finishCue = [&] {
        const QString text = texts.join(u'\n').trimmed();
        if (times && !text.isEmpty())
            lines << TimedSubtitleLine{times->first, times->second, text, std::nullopt, Source::sidecar};
        texts.clear();
    };
    for (qsizetype i = 0; i < block.size(); ++i) {
        const QString line = block[i].trimmed();
        if (line.contains(QLatin1String("-->"))) {
            if (const auto timing = SidecarSubtitleParser::parseCueTiming(line)) {
                finishCue();
                times = timing;
                continue;
            }
            if (looksLikeTiming(line)) {
                // A broken timing line: its cue is skipped, not merged.
                finishCue();
                // With no times set, the lines that follow are passed over until the next valid
                // timing line.
                times.reset();
                continue;
            }
        }
        if (!times || cueTextLineDropped(line))
            continue;
        // Only a number directly above a timing line is skipped, so a caption that just says "42"
        // stays if more text follows it. A broken timing line counts too, which keeps its number
        // out of the cue before.
        if (isCueNumber(line) && i + 1 < block.size() && isTimingLine(block[i + 1].trimmed()))
            continue;
        const QString cleaned = cleanSubtitleText(line);
        if (!cleaned.isEmpty())
            texts << cleaned;
    }
    // The last cue has no timing line after it to close it.
    finishCue();
}

// Case-insensitive, numeric-aware order of the current locale, as a file
// browser lists names.
class FileNameOrder {
public:
    FileNameOrder() {
        UErrorCode status = U_ZERO_ERROR;
        collator_.reset(icu::Collator::createInstance(icu::Locale(QLocale().name().toLatin1().constData()), status));
        if (U_FAILURE(status)) {
            // An empty collator makes the comparison fall back to Qt's, which ignores case but
            // does not read numbers as numbers.
            collator_.reset();
            return;
        }
        // Secondary strength ignores case but tells accented letters apart. Numeric collation puts
        // "film.2.srt" before "film.10.srt".
        collator_->setStrength(icu::Collator::SECONDARY);
        collator_->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }
    bool operator()(const QString& a, const QString& b) const {
        if (!collator_)
            return a.compare(b, Qt::CaseInsensitive) < 0;
        UErrorCode status = U_ZERO_ERROR;
        // Only "less" counts as true, so names that compare equal keep their order in the stable
        // sort.
        return collator_->compare(reinterpret_cast<const char16_t*>(a.utf16()), int32_t(a.size()),
                                  reinterpret_cast<const char16_t*>(b.utf16()), int32_t(b.size()), status) == UCOL_LESS;
    }

private:
    std::unique_ptr<icu::Collator> collator_;
};

// The blocks of SidecarSubtitleParser::cueBlocks, one at a time: lines that
// are empty or hold only white space separate them; lines are trimmed.
template <class Fn>
void forEachCueBlock(const QString& text, Fn onBlock) {
    // One list is reused for all blocks, so a callback that wants to keep a block must copy it. It
    // is not called with an empty block, which lets callers use first().
    QStringList block;
    for (QStringView line : QStringView(text).split(u'\n')) {
        const QStringView t = line.trimmed();
        if (!t.isEmpty()) {
            block << t.toString();
        } else if (!block.isEmpty()) {
            onBlock(block);
            block.clear();
        }
    }
    // Text that does not end in an empty line leaves its last block open.
    if (!block.isEmpty())
        onBlock(block);
}

}  // namespace

// ---- text ----

QList<TimedSubtitleLine> SidecarSubtitleParser::parseSubtitleFileText(const QString& input,
                                                                      const QString& fileExtension) {
    QString text = input;
    text.remove(QChar(0xFEFF));
    // Pairs go before single carriage returns; the other way round, each pair would become two
    // line breaks and every line a block of its own.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    text = text.trimmed();
    const QString extension = fileExtension.toLower();

    QList<TimedSubtitleLine> lines;
    if (extension == QLatin1String("lrc")) {
        // These lines come back in the order parseLRC gives them, without the sort below. Only an
        // end before its start is raised, and the source is set to the sidecar file.
        for (TimedSubtitleLine line : EmbeddedSubtitleParser::parseLRC(text, std::nullopt)) {
            line.end = std::max(line.end, line.start);
            line.text = line.text.trimmed();
            if (line.translatedText)
                line.translatedText = line.translatedText->trimmed();
            line.source = Source::sidecar;
            lines << line;
        }
        return lines;
    }

    const bool webVTT = extension == QLatin1String("vtt");
    forEachCueBlock(text, [&](const QStringList& block) {
        if (webVTT) {
            const QString first = block.first().trimmed().toLower();
            if (first.startsWith(QLatin1String("webvtt"))) {
                // A first cue written right under the header, with no empty line between, is kept:
                // the block goes on to addCues, which passes over the header because it stands
                // above the first timing line.
                const bool hasCue = std::any_of(block.begin(), block.end(),
                                                [](const QString& l) { return l.contains(QLatin1String("-->")); });
                if (!hasCue)
                    return;
            } else if (first.startsWith(QLatin1String("note")) || first.startsWith(QLatin1String("style")) ||
                       first.startsWith(QLatin1String("region"))) {
                // The whole block goes, even if it holds an arrow. This is for WebVTT only; in an
                // SRT file such a block is read like any other.
                return;
            }
        }
        addCues(block, lines);
    });
    // Starts within a millisecond count as equal and order by text.
    std::stable_sort(lines.begin(), lines.end(), [](const TimedSubtitleLine& a, const TimedSubtitleLine& b) {
        if (std::fabs(a.start - b.start) > 0.001)
            return a.start < b.start;
        return text::compareCanonical(a.text, b.text) < 0;
    });
    return lines;
}

QList<QStringList> SidecarSubtitleParser::cueBlocks(const QString& text) {
    QList<QStringList> blocks;
    forEachCueBlock(text, [&](const QStringList& block) { blocks << block; });
    return blocks;
}

// "00:01.5 --> 00:04.0 align:start" gives 1.5 and 4.0.
std::optional<std::pair<double, double>> SidecarSubtitleParser::parseCueTiming(const QString& line) {
    const QStringList parts = line.split(QStringLiteral("-->"));
    if (parts.size() < 2)
        return std::nullopt;
    const QString startText = parts[0].trimmed();
    QString endText = parts[1].trimmed();
    // Cuts off what follows the end time, such as cue settings, at the first horizontal space.
    for (qsizetype i = 0; i < endText.size(); ++i) {
        if (text::isHorizontalSpace(endText[i].unicode())) {
            endText.truncate(i);
            break;
        }
    }
    const auto start = parseCueTimestamp(startText);
    const auto end = parseCueTimestamp(endText);
    // The end must be later than the start, so a cue without length is no valid timing.
    if (!start || !end || !(*start < *end))
        return std::nullopt;
    return std::pair{*start, *end};
}

// Takes minutes and seconds, with or without hours: "01:02:03,5" is 3600 + 120 + 3.5 = 3723.5. The
// fields have no upper limit, so "90:75" is 5475.
std::optional<double> SidecarSubtitleParser::parseCueTimestamp(const QString& input) {
    QString text = input.trimmed();
    text.replace(u',', u'.');
    const QStringList fields = text.split(u':');
    if (fields.size() != 2 && fields.size() != 3)
        return std::nullopt;
    QList<double> values;
    for (const QString& field : fields) {
        const auto v = decimalNumber(field);
        if (!v)
            return std::nullopt;
        values << *v;
    }
    const double total =
        fields.size() == 2 ? values[0] * 60 + values[1] : values[1] * 60 + values[0] * 3600 + values[2];
    // Single fields may carry a sign, so it is the sum that is checked: "00:-5" is refused here.
    if (!std::isfinite(total) || total < 0)
        return std::nullopt;
    return total;
}

// Collects one entry per tag, shifts and sorts them, and lets each line last until the next entry
// starts.
QList<TimedSubtitleLine> SidecarSubtitleParser::parseLRCLines(const QString& text) {
    const IcuRegex& pattern = lrcTimeTagPattern();
    // An empty result makes parseSubtitleText go on to even spacing.
    if (!pattern.isValid())
        return {};
    struct Entry {
        double time;
        QString text;  // empty: a bare tag that only ends the line before
    };
    QList<Entry> entries;
    double offset = 0;
    for (const QString& piece : text::splitAtNewlines(text, false)) {
        const QString line = text::trimmedHorizontal(lrc::withoutLeadingByteOrderMarks(piece).toString());
        if (line.isEmpty())
            continue;
        if (const auto o = lrc::offsetSeconds(line)) {
            // If several offset lines appear, the last one counts, for the lines above it as well.
            offset = *o;
            continue;
        }
        const QList<IcuRegex::Match> tags = pattern.findAll(line);
        if (tags.isEmpty())
            continue;
        // The text after the last tag belongs to every tag of the line:
        // "[00:10.00][00:50.00]Chorus" gives two entries. Anything between the tags is dropped.
        const QString lineText = cleanSubtitleText(line.mid(tags.last().end)).trimmed();
        for (const IcuRegex::Match& m : tags)
            if (const auto time = lrc::tagSeconds({}, m.group(line, 1), m.group(line, 2), m.group(line, 3)))
                entries << Entry{*time, lineText};
    }
    // The offset may stand anywhere; it moves every line.
    for (Entry& e : entries)
        e.time = lrc::shifted(e.time, offset);
    // Lines with several tags put later times first, so file order is not time order. Entries with
    // equal times keep their file order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
    QList<TimedSubtitleLine> lines;
    lines.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].text.isEmpty())
            continue;
        const double start = entries[i].time;
        // With "A" at 5, a bare tag at 8 and "B" at 12, A runs from 5 to 8 and B, the last entry,
        // from 12 to 15.
        const double end = i + 1 < entries.size() ? entries[i + 1].time : start + 3.0;
        lines << TimedSubtitleLine{start, std::max(start, end), entries[i].text, std::nullopt, Source::transcript};
    }
    return lines;
}

// Gives each line that has text an equal share: 4 lines over 20 s take 5 s each, the second from 5
// to 10. A duration of one second or less counts as none.
QList<TimedSubtitleLine> SidecarSubtitleParser::evenlySpacedLines(const QString& text, std::optional<double> duration) {
    QStringList pieces;
    for (const QString& piece : text::splitLines(text, false)) {
        const QString cleaned = cleanSubtitleText(piece);
        if (!cleaned.isEmpty())
            pieces << cleaned;
    }
    if (pieces.isEmpty())
        return {};
    const double n = double(pieces.size());
    // A duration that is not finite is no duration: one second per line.
    const double length = duration && std::isfinite(*duration) && *duration > 1.0 ? *duration : n;
    QList<TimedSubtitleLine> lines;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const double start = length * double(i) / n;
        // Written as the next line's start is, so that neighbours meet exactly.
        const double end = length * double(i + 1) / n;
        lines << TimedSubtitleLine{start, std::max(start, end), pieces[i].trimmed(), std::nullopt, Source::transcript};
    }
    return lines;
}

QList<TimedSubtitleLine> SidecarSubtitleParser::parseSubtitleText(const QString& input,
                                                                  std::optional<double> duration) {
    const QString text = input.trimmed();
    if (text.isEmpty())
        return {};
    if (text.contains(QLatin1String("-->"))) {
        // An arrow can also be ordinary text, so finding no cues here is not the end. Cues found
        // this way have the source sidecar, the two other ways give transcript.
        QList<TimedSubtitleLine> cues = parseSubtitleFileText(text, QStringLiteral("srt"));
        if (!cues.isEmpty())
            return cues;
    }
    QList<TimedSubtitleLine> lrc = parseLRCLines(text);
    if (!lrc.isEmpty())
        return lrc;
    return evenlySpacedLines(text, duration);
}

// ---- files beside the media ----

const QStringList& SidecarSubtitleParser::sidecarSubtitleExtensions() {
    // Kept in lower case, because a file's suffix is lower-cased before it is looked up; so are
    // the tags below.
    static const QStringList extensions{QStringLiteral("srt"), QStringLiteral("vtt"), QStringLiteral("lrc")};
    return extensions;
}

const QStringList& SidecarSubtitleParser::ignoredSubtitleFileTags() {
    static const QStringList tags{QStringLiteral("forced"),   QStringLiteral("sdh"),     QStringLiteral("cc"),
                                  QStringLiteral("full"),     QStringLiteral("default"), QStringLiteral("subtitle"),
                                  QStringLiteral("subtitles")};
    return tags;
}

// For the media name "film", the base "film.forced.pt_BR" loses the prefix, becomes
// "forced.pt-BR", drops the ignored tag and gives "pt-BR". A file named just like the media has no
// tag and gives nothing.
std::optional<QString> SidecarSubtitleParser::languageCodeFromFileName(const QString& fileBase,
                                                                       const QString& mediaBase) {
    const QString prefix = mediaBase + u'.';
    if (!fileBase.startsWith(prefix))
        return std::nullopt;
    QString rest = fileBase.mid(prefix.size());
    rest.replace(u'_', u'-');
    QStringList tags;
    for (const QString& piece : rest.split(u'.', Qt::SkipEmptyParts)) {
        const QString t = piece.trimmed();
        if (!t.isEmpty() && !ignoredSubtitleFileTags().contains(t.toLower()))
            tags << t;
    }
    if (tags.isEmpty())
        return std::nullopt;
    // Only the first remaining tag is considered, and its first part must have 2 or 3 characters:
    // "film.director.en" gives nothing. No list of known codes is consulted.
    const QStringList subtags = tags.first().split(u'-', Qt::SkipEmptyParts);
    if (subtags.isEmpty() || subtags.first().size() < 2 || subtags.first().size() > 3)
        return std::nullopt;
    return tags.first();
}

QList<SidecarSubtitleParser::SidecarFile> SidecarSubtitleParser::findSidecarFiles(const QUrl& mediaURL) {
    if (!mediaURL.isLocalFile())
        return {};
    const QFileInfo media(mediaURL.toLocalFile());
    // Only the last suffix is cut, so "film.part1.mkv" has the base "film.part1".
    const QString mediaBase = media.completeBaseName();
    const QDir folder = media.dir();
    if (!folder.exists())
        return {};
    QList<QFileInfo> exact, tagged;
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files, QDir::NoSort)) {
        if (!sidecarSubtitleExtensions().contains(entry.suffix().toLower()) || !entry.isReadable())
            continue;
        const QString fileBase = entry.completeBaseName();
        // The names must match in case. The dot in the second test keeps "film2.srt" from being
        // taken for a file of "film".
        if (fileBase == mediaBase)
            exact << entry;
        else if (fileBase.startsWith(mediaBase + u'.'))
            tagged << entry;
    }
    const FileNameOrder order;
    const auto byName = [&order](const QFileInfo& a, const QFileInfo& b) { return order(a.fileName(), b.fileName()); };
    // The groups are sorted apart and joined with the exact names first. This order becomes the
    // options' sort index.
    std::stable_sort(exact.begin(), exact.end(), byName);
    std::stable_sort(tagged.begin(), tagged.end(), byName);
    QList<SidecarFile> files;
    for (const QFileInfo& entry : exact + tagged)
        files << SidecarFile{entry.filePath(), languageCodeFromFileName(entry.completeBaseName(), mediaBase)};
    return files;
}

std::optional<QString> SidecarSubtitleParser::decodeSubtitleData(const QByteArray& data) {
    return decodeSubtitleBytes(data);
}

// Made from the file name without its folder. The files come from one folder, so the names tell
// them apart, and the same id results when the folder is scanned again.
QString SidecarSubtitleParser::optionID(const SidecarFile& file) {
    return QStringLiteral("sidecar:") + QFileInfo(file.path).fileName();
}

QList<SubtitleTrackOption> SidecarSubtitleParser::sidecarTrackOptions(const QList<SidecarFile>& files) {
    QList<SubtitleTrackOption> options;
    for (qsizetype i = 0; i < files.size(); ++i) {
        SubtitleTrackOption o;
        o.id = optionID(files[i]);
        o.sourceKind = SubtitleTrackOption::SourceKind::sidecar;
        // Without a code in the file name the option's language stays as it was constructed.
        if (files[i].languageCode)
            o.languageCode = SubtitleTrackOption::normalizedLanguageCode(*files[i].languageCode);
        o.fallbackName = QFileInfo(files[i].path).completeBaseName();
        o.sortIndex = i;
        options << o;
    }
    return options;
}

// Every failure gives an empty list, as does a file without cues, so callers cannot tell these
// cases apart.
QList<TimedSubtitleLine> SidecarSubtitleParser::readSidecarLines(const SidecarFile& file) {
    const QFileInfo info(file.path);
    if (!info.isFile() || !info.isReadable() || info.size() > kMaximumFileSize)
        return {};
    QFile f(file.path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Reading one byte more than allowed reveals a file that has grown since its size was checked.
    const QByteArray bytes = f.read(kMaximumFileSize + 1);
    if (f.error() != QFileDevice::NoError || bytes.size() > kMaximumFileSize)
        return {};
    const auto text = decodeSubtitleData(bytes);
    if (!text)
        return {};
    return parseSubtitleFileText(*text, info.suffix());
}

QFuture<QList<SubtitleTrackOption>> SidecarSubtitleParser::sidecarTrackOptions(QUrl mediaURL) {
    // Captures by value because the work may run after the caller has returned. The inner call
    // gets a list of files and so picks the overload that runs directly.
    return QtConcurrent::run([mediaURL] { return sidecarTrackOptions(findSidecarFiles(mediaURL)); });
}

QFuture<QList<TimedSubtitleLine>> SidecarSubtitleParser::loadSidecarLines(QUrl mediaURL, QString optionID) {
    return QtConcurrent::run([mediaURL, optionID] {
        for (const SidecarFile& file : findSidecarFiles(mediaURL))
            if (SidecarSubtitleParser::optionID(file) == optionID)
                return readSidecarLines(file);
        return QList<TimedSubtitleLine>();
    });
}

// Goes through the options in the order that availableOptions gives for the preference and the
// interface language, and returns the first file that yields lines.
QFuture<QList<TimedSubtitleLine>> SidecarSubtitleParser::loadPreferredSidecarLines(QUrl mediaURL, QString preference,
                                                                                   QString interfaceLanguage) {
    return QtConcurrent::run([mediaURL, preference, interfaceLanguage] {
        const QList<SidecarFile> files = findSidecarFiles(mediaURL);
        const QList<SubtitleTrackOption> options = sidecarTrackOptions(files);
        for (const SubtitleTrackOption& option :
             SubtitleTrackOption::availableOptions(options, preference, interfaceLanguage)) {
            for (const SidecarFile& file : files) {
                if (optionID(file) != option.id)
                    continue;
                QList<TimedSubtitleLine> lines = readSidecarLines(file);
                if (!lines.isEmpty())
                    return lines;
                // The file for this option was found but gave no lines; the next option is tried.
                break;
            }
        }
        return QList<TimedSubtitleLine>();
    });
}

QFuture<QList<TimedSubtitleLine>> SidecarSubtitleParser::loadPreferredSidecarLines(QUrl mediaURL) {
    // The settings are read on the calling thread, before the work starts; the worker sees only
    // the values passed on.
    const SettingsManager& settings = SettingsManager::shared();
    return loadPreferredSidecarLines(std::move(mediaURL), settings.subtitleTrackPreference(), settings.appLanguage());
}

// Reads and parses each file in full. A file that can be read but holds no lines is listed as
// well.
QFuture<QStringList> SidecarSubtitleParser::unreadableSidecarFiles(QUrl mediaURL) {
    return QtConcurrent::run([mediaURL] {
        QStringList names;
        for (const SidecarFile& file : findSidecarFiles(mediaURL))
            if (readSidecarLines(file).isEmpty())
                names << QFileInfo(file.path).fileName();
        return names;
    });
}

}  // namespace corvanel
