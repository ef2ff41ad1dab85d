#include "lyrics/LyricsTextParser.h"

#include "lyrics/LyricsIdentifier.h"
#include "platform/dispatch/Clock.h"
#include "transcription/IcuRegex.h"
#include "transcription/SubtitleTextCleaner.h"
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

// Minutes of any length: the writer writes "[100:00.00]" after 100 minutes.
const IcuRegex& timeTagExpression() {
    static const IcuRegex expression(QStringLiteral("\\[(\\d+):(\\d{2})[.:](\\d{1,3})\\]"));
    return expression;
}

}  // namespace

QList<ParsedLyricEntry> LyricsTextParser::parseTimedLine(const QString& line) {
    const QList<IcuRegex::Match> tags = timeTagExpression().findAll(line);
    if (tags.isEmpty())
        return {};
    QString text = line.mid(tags.last().end).trimmed();
    bool isTranslation = false;
    if (text.left(4).toLower() == QLatin1String("[tr]")) {
        text = text.mid(4).trimmed();
        if (text.isEmpty())
            return {};
        isTranslation = true;
    } else {
        text = cleanSubtitleText(text);
    }
    QList<ParsedLyricEntry> entries;
    entries.reserve(tags.size());
    for (const IcuRegex::Match& m : tags) {
        const QStringView fraction = m.group(line, 3);
        const double timestamp = text::digitsValue(m.group(line, 1)) * 60 + text::digitsValue(m.group(line, 2)) +
                                 text::fractionValue(fraction);
        entries << ParsedLyricEntry{timestamp, text, isTranslation};
    }
    return entries;
}

QList<LyricLine> LyricsTextParser::buildLyricLines(const QList<ParsedLyricEntry>& entries) {
    QList<LyricLine> lines;
    // Keyed by the hundredth of a second; kept as a floating-point integer so
    // that no timestamp overflows a conversion.
    std::unordered_map<double, QList<qsizetype>> positions;
    std::unordered_map<double, QStringList> waiting;
    for (const ParsedLyricEntry& entry : entries) {
        const double key = std::trunc(entry.timestamp * 100.0);
        if (!entry.isTranslation) {
            LyricLine line{entry.timestamp, entry.text, std::nullopt};
            if (const auto w = waiting.find(key); w != waiting.end())
                line.translatedText = w->second.join(u'\n');
            positions[key] << lines.size();
            lines << line;
        } else if (const auto p = positions.find(key); p != positions.end()) {
            for (const qsizetype i : p->second) {
                std::optional<QString>& t = lines[i].translatedText;
                t = t ? *t + u'\n' + entry.text : entry.text;
            }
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
    QList<ParsedLyricEntry> entries;
    for (const QString& rawPiece : text::splitAtNewlines(text, false)) {
        const QString piece = text::trimmedHorizontal(rawPiece);
        if (piece.isEmpty())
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
        if (const auto m = header->expression.findFirst(piece))
            value = text::trimmedHorizontal(m->group(piece, 1).toString());
        if (header->key == HeaderKey::origin)
            origin = value ? lyricsOriginFromRawValue(*value) : std::nullopt;
        else
            headers[int(header->key)] = value;
    }

    Lyrics lyrics;
    lyrics.id = lyricsID;
    lyrics.lines = buildLyricLines(entries);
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
