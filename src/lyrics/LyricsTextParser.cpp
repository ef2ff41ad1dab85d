#include "lyrics/LyricsTextParser.h"

#include "lyrics/LyricsIdentifier.h"
#include "platform/dispatch/Clock.h"
#include "platform/text/IcuRegex.h"
#include "platform/text/SubtitleTextCleaner.h"
#include "transcription/LrcTime.h"
#include "transcription/UnicodeText.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace corvanel {
namespace {

enum class HeaderKey { ti, ar, al, au, by, origin, lang };

struct HeaderTag {
    HeaderKey key;
    QString prefix;
    IcuRegex expression;
    HeaderTag(HeaderKey k, const char* name)
        : key(k),
          prefix(u'[' + QLatin1String(name) + u':'),
          expression(QStringLiteral("\\[") + QLatin1String(name) + QStringLiteral(":(.+)\\]")) {}
};

const std::vector<std::unique_ptr<HeaderTag>>& headerTagExpressions() {
    static const auto tags = [] {
        std::vector<std::unique_ptr<HeaderTag>> v;
        for (const auto& [key, name] :
             std::initializer_list<std::pair<HeaderKey, const char*>>{{HeaderKey::ti, "ti"},
                                                                      {HeaderKey::ar, "ar"},
                                                                      {HeaderKey::al, "al"},
                                                                      {HeaderKey::au, "au"},
                                                                      {HeaderKey::by, "by"},
                                                                      {HeaderKey::origin, "origin"},
                                                                      {HeaderKey::lang, "lang"}})
            v.push_back(std::make_unique<HeaderTag>(key, name));
        return v;
    }();
    return tags;
}

// Minutes of any length (the writer writes "[100:00.00]" after 100 minutes);
// the fraction may be left out, as many files do.
const IcuRegex& timeTagExpression() {
    static const IcuRegex expression(QStringLiteral("\\[(\\d+):(\\d{2})(?:[.:](\\d{1,3}))?\\]"));
    return expression;
}

// Lines in the same hundredth of a second pair with their translations. The
// times carry at most milliseconds, so the hundredth is counted from the
// millisecond and never falls a hair short of an exact tag.
qint64 hundredthKey(double timestamp) { return qint64(std::llround(timestamp * 1000.0)) / 10; }

}  // namespace

QList<ParsedLyricEntry> LyricsTextParser::parseTimedLine(const QString& line) {
    const QList<IcuRegex::Match> tags = timeTagExpression().findAll(line);
    if (tags.isEmpty())
        return {};
    QString text = line.mid(tags.last().end).trimmed();
    bool isTranslation = false;
    if (text.left(4).toLower() == QLatin1String("[tr]")) {
        text = text.mid(4);
        isTranslation = true;
    }
    // Translations are cleaned like lines, so that what the writer escapes
    // in either reads back as it was.
    text = cleanSubtitleText(text);
    if (isTranslation && text.isEmpty())
        return {};
    QList<ParsedLyricEntry> entries;
    entries.reserve(tags.size());
    for (const IcuRegex::Match& m : tags) {
        // A time past any track is refused: it could not be written back.
        if (const auto time = lrc::tagSeconds({}, m.group(line, 1), m.group(line, 2), m.group(line, 3)))
            entries << ParsedLyricEntry{*time, text, isTranslation};
    }
    return entries;
}

QList<LyricLine> LyricsTextParser::buildLyricLines(const QList<ParsedLyricEntry>& entries) {
    QList<LyricLine> lines;
    // A translation belongs to the one line it follows: the last line so far
    // in its hundredth. One that comes first waits for the next such line.
    std::unordered_map<qint64, qsizetype> lastLine;
    std::unordered_map<qint64, QStringList> waiting;
    for (const ParsedLyricEntry& entry : entries) {
        const qint64 key = hundredthKey(entry.timestamp);
        if (!entry.isTranslation) {
            LyricLine line{entry.timestamp, entry.text, std::nullopt};
            if (const auto w = waiting.find(key); w != waiting.end()) {
                line.translatedText = w->second.join(u'\n');
                waiting.erase(w);
            }
            lastLine[key] = lines.size();
            lines << line;
        } else if (const auto p = lastLine.find(key); p != lastLine.end()) {
            std::optional<QString>& t = lines[p->second].translatedText;
            t = t ? *t + u'\n' + entry.text : entry.text;
        } else {
            waiting[key] << entry.text;
        }
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const LyricLine& a, const LyricLine& b) { return a.timestamp < b.timestamp; });
    return lines;
}

Lyrics LyricsTextParser::parseLyricsText(const QString& text, const QString& source, const Track& track) {
    return parseLyricsText(text, source, lyricsIdentifier(track));
}

Lyrics LyricsTextParser::parseLyricsText(const QString& text, const QString& source, const QString& lyricsID) {
    std::optional<QString> headers[7];
    std::optional<Lyrics::Origin> origin;
    double offset = 0;
    QList<ParsedLyricEntry> entries;
    for (const QString& rawPiece : text::splitAtNewlines(text, false)) {
        const QString piece =
            text::trimmedHorizontal(lrc::withoutLeadingByteOrderMarks(rawPiece).toString());
        if (piece.isEmpty())
            continue;
        if (const auto o = lrc::offsetSeconds(piece)) {
            offset = *o;
            continue;
        }
        // The writer's own tag, never lines, whatever its value holds.
        if (piece.startsWith(QLatin1String("[tool:")))
            continue;
        const HeaderTag* header = nullptr;
        for (const auto& tag : headerTagExpressions()) {
            if (piece.startsWith(tag->prefix)) {
                header = tag.get();
                break;
            }
        }
        if (!header) {
            entries << parseTimedLine(piece);
            continue;
        }
        std::optional<QString> value;
        if (const auto m = header->expression.findFirst(piece)) {
            // A blank value is no value, as the writer's "[ti:]" reads.
            if (QString v = text::trimmedHorizontal(m->group(piece, 1).toString()); !v.isEmpty())
                value = v;
        }
        if (header->key == HeaderKey::origin)
            origin = value ? lyricsOriginFromRawValue(*value) : std::nullopt;
        else
            headers[int(header->key)] = value;
    }
    Lyrics lyrics;
    lyrics.id = lyricsID;
    lyrics.lines = buildLyricLines(entries);
    // After pairing, so that translations keep to their written times; the
    // shift keeps the order.
    if (offset != 0)
        for (LyricLine& line : lyrics.lines)
            line.timestamp = lrc::shifted(line.timestamp, offset);
    lyrics.lyricist = headers[int(HeaderKey::au)];
    lyrics.composer = headers[int(HeaderKey::by)];
    lyrics.source = source;
    lyrics.downloadedAt = Clock::shared().now();
    lyrics.origin = origin.value_or(Lyrics::Origin::online);
    lyrics.language = headers[int(HeaderKey::lang)];
    lyrics.matchedTitle = headers[int(HeaderKey::ti)];
    lyrics.matchedArtist = headers[int(HeaderKey::ar)];
    lyrics.matchedAlbum = headers[int(HeaderKey::al)];
    return lyrics;
}

}  // namespace corvanel
