#include "web/M3UPlaylistParser.h"

#include "model/MediaFormats.h"
#include "platform/net/WebURL.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvanel {
namespace {

bool isNewline(char16_t u) {
    if (u > 0x0D && u < 0x85)  // most characters: one comparison
        return false;
    return u == 0x0A || u == 0x0D || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// The index of the first newline character of `s` at or after `from`, or
// `n`. Characters 0x0E...0x84 are never one: eight at a time are checked for
// anything outside that range, which only then is looked at closely.
qsizetype nextNewline(const char16_t* s, qsizetype from, qsizetype n) {
    qsizetype i = from;
#if defined(__SSE2__)
    const __m128i low = _mm_set1_epi16(0x0E);
    const __m128i span = _mm_set1_epi16(0x84 - 0x0E);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        // Zero exactly for the characters 0x0E...0x84 (unsigned, saturating).
        const __m128i beyond = _mm_subs_epu16(_mm_sub_epi16(v, low), span);
        unsigned candidates = ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(beyond, zero))) & 0xFFFFu;
        while (candidates) {
            const int k = __builtin_ctz(candidates) / 2;
            if (isNewline(s[i + k]))
                return i + k;
            candidates &= ~(3u << (2 * k));
        }
    }
#endif
    for (; i < n; ++i) {
        if (isNewline(s[i]))
            return i;
    }
    return n;
}

// How many "#EXTINF:" the bytes hold: a look at each "#" rather than a
// search for the whole tag (most bytes are no "#").
qsizetype countEntryTags(QByteArrayView data) {
    static constexpr char tag[] = "#EXTINF:";
    constexpr qsizetype tagSize = sizeof(tag) - 1;
    qsizetype count = 0;
    const char* p = data.data();
    const char* const end = p + data.size();
    while (end - p >= tagSize) {
        p = static_cast<const char*>(std::memchr(p, '#', size_t(end - p - tagSize + 1)));
        if (!p)
            break;
        if (std::memcmp(p, tag, size_t(tagSize)) == 0) {
            ++count;
            p += tagSize;
        } else {
            ++p;
        }
    }
    return count;
}

QString decodeText(const QByteArray& data) {
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(data.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
        QString text = decoder(QByteArrayView(data).sliced(2));
        if (decoder.hasError())
            throw M3UPlaylistParseError(M3UPlaylistParseError::Code::invalidEncoding);
        return text;
    }
    // UTF-16 or UTF-32 without a byte-order mark: ASCII text with NULs between.
    if (data.left(4).contains('\0'))
        throw M3UPlaylistParseError(M3UPlaylistParseError::Code::invalidEncoding);
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder(data);
    if (decoder.hasError())
        throw M3UPlaylistParseError(M3UPlaylistParseError::Code::invalidEncoding);
    return text;
}

// Control characters (NUL included) are never part of a name or header value.
QString withoutControls(QString text) {
    const auto isControl = [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; };
    if (std::any_of(text.cbegin(), text.cend(), isControl))
        text.removeIf(isControl);
    return text;
}

}  // namespace

std::optional<QUrl> M3UPlaylistEntry::logoURL() const {
    if (!logoAddress)
        return std::nullopt;
    QUrl url(*logoAddress);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    return url;
}

std::optional<qsizetype> M3UPlaylistParser::firstUnquotedCommaIndex(QStringView line) {
    bool quoted = false;
    const char16_t* s = line.utf16();
    const qsizetype n = line.size();
    qsizetype i = 0;
#if defined(__SSE2__)
    // Only quotes and commas matter: eight characters at a time are skipped
    // while they hold neither.
    const __m128i quote = _mm_set1_epi16(u'"');
    const __m128i comma = _mm_set1_epi16(u',');
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        unsigned hits = unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, comma))));
        while (hits) {
            const int k = __builtin_ctz(hits) / 2;
            if (s[i + k] == u'"')
                quoted = !quoted;
            else if (!quoted)
                return i + k;
            hits &= ~(3u << (2 * k));
        }
    }
#endif
    for (; i < n; ++i) {
        if (s[i] == u'"')
            quoted = !quoted;
        else if (s[i] == u',' && !quoted)
            return i;
    }
    return std::nullopt;
}

namespace {

// Calls `f(key, value)` for each key=value token of `text`, keys as written;
// a token without "=" or with an empty key or value is skipped.
template <class F>
void scanAttributes(QStringView text, F&& f) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    for (;;) {
        while (i < n && text[i].isSpace())
            ++i;
        if (i >= n)
            break;
        const qsizetype keyStart = i;
        while (i < n && !text[i].isSpace() && text[i] != u'=')
            ++i;
        if (i >= n)
            break;
        if (text[i].isSpace())
            continue;  // a token without "="
        const QStringView key = text.sliced(keyStart, i - keyStart);
        ++i;  // over "="
        if (i >= n)
            break;
        QStringView val;
        if (text[i] == u'"') {
            const qsizetype start = i + 1;
            qsizetype close = start;
            while (close < n && text[close] != u'"')
                ++close;
            val = text.sliced(start, close - start);
            i = close < n ? close + 1 : n;
        } else if (!text[i].isSpace()) {
            const qsizetype start = i;
            while (i < n && !text[i].isSpace())
                ++i;
            val = text.sliced(start, i - start);
        }
        if (!key.isEmpty() && !val.isEmpty())
            f(key, val);
    }
}

// Whether `key` names `name` (lower case ASCII) as the lower-cased table has it.
bool keyIs(QStringView key, QLatin1StringView name) {
    if (key.size() != name.size())
        return false;
    // ASCII folds by one bit; anything else takes the full lower-casing.
    for (qsizetype i = 0; i < key.size(); ++i) {
        char16_t c = key[i].unicode();
        if (c >= 0x80)
            return key.toString().toLower() == name;
        if (c >= u'A' && c <= u'Z')
            c |= 0x20;
        if (c != name[i].unicode())
            return false;
    }
    return true;
}

// Key/value pairs as they stand in the text; a later pair wins, as in a table.
using AttributeViews = std::vector<std::pair<QStringView, QStringView>>;

std::optional<QStringView> lastView(const AttributeViews& pairs, QLatin1StringView name) {
    for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
        if (keyIs(it->first, name))
            return it->second;
    }
    return std::nullopt;
}

// The value without control characters; none when nothing else is left.
std::optional<QString> cleanValue(const AttributeViews& pairs, QLatin1StringView name) {
    if (const std::optional<QStringView> v = lastView(pairs, name)) {
        QString text = withoutControls(v->toString());
        if (!text.isEmpty())
            return text;
    }
    return std::nullopt;
}

// Whether the address's last path segment has the extension "mpd", asked
// only of addresses that could have it: the decoded path of a resolved
// address comes from the base's path and the line, joined at a "/".
bool mentionsMpdOrEscape(QStringView line) {
    const qsizetype n = line.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = line[i].unicode();
        if (c == u'%')
            return true;
        // ASCII letters only: any other "m" cannot fold to one.
        if ((c | 0x20) == u'm' && i + 2 < n && (line[i + 1].unicode() | 0x20) == u'p' &&
            (line[i + 2].unicode() | 0x20) == u'd')
            return true;
    }
    return false;
}

bool isDashManifest(const QUrl& url, QStringView line, bool baseMentionsMpd) {
    if (!baseMentionsMpd && !mentionsMpdOrEscape(line))
        return false;
    return MediaFormats::pathExtension(url) == u"mpd";
}

}  // namespace

QHash<QString, QString> M3UPlaylistParser::parseAttributes(QStringView text) {
    QHash<QString, QString> attributes;
    scanAttributes(text, [&attributes](QStringView key, QStringView val) {
        attributes.insert(key.toString().toLower(), val.toString());
    });
    return attributes;
}

M3UPlaylistParser::Result M3UPlaylistParser::parse(const QByteArray& data, const QUrl& baseURL) {
    const QString text = decodeText(data);
    Result result;
    // Each entry takes one "#EXTINF:" line: room for all of them at once
    // rather than copies of a growing list (counted in the bytes, which is
    // quicker than in the text; UTF-16 lists simply grow).
    if (!data.startsWith("\xFF\xFE") && !data.startsWith("\xFE\xFF"))
        result.first.reserve(size_t(std::min<qsizetype>(countEntryTags(data), data.size() / 11)));
    // Views into `text`, which outlives the loop; values become strings only
    // when an entry takes them.
    struct Pending {
        QStringView title;
        bool titleIsLine = false;  // no comma: the line without its tag
        AttributeViews attributes;
    };
    Pending pending;
    bool hasPending = false;
    AttributeViews options;
    const bool baseMentionsMpd = baseURL.path(QUrl::FullyDecoded).contains(u"mpd", Qt::CaseInsensitive);
    QString lastUserAgent, lastReferrer;
    // Repeated group titles (a few dozen in a list of thousands) share one text.
    QHash<QStringView, QString> groups;
    int lineNumber = 0;
    bool headerFound = false;
    const auto handle = [&](QStringView piece) {
        ++lineNumber;
        if (!headerFound) {
            // The first line with content must be the bare header. Most
            // published lists name their programme guide on the header line
            // ("#EXTM3U x-tvg-url=..."): that is still the header.
            QStringView trimmed = piece.trimmed();
            while (!trimmed.isEmpty() && trimmed.front() == QChar(0xFEFF))
                trimmed = trimmed.sliced(1).trimmed();
            while (!trimmed.isEmpty() && trimmed.back() == QChar(0xFEFF))
                trimmed = trimmed.chopped(1).trimmed();
            if (trimmed.isEmpty())
                return;
            headerFound = trimmed == u"#EXTM3U" || (trimmed.startsWith(u"#EXTM3U") && trimmed[7].isSpace());
            if (!headerFound)
                throw M3UPlaylistParseError(M3UPlaylistParseError::Code::missingHeader);
        }
        const QStringView line = piece.trimmed();
        if (line.isEmpty())
            return;
        if (line.startsWith(u"#EXTINF:")) {
            options.clear();
            pending.attributes.clear();
            if (const auto comma = firstUnquotedCommaIndex(line)) {
                scanAttributes(line.first(*comma), [&pending](QStringView key, QStringView val) {
                    pending.attributes.emplace_back(key, val);
                });
                pending.title = line.sliced(*comma + 1).trimmed();
                pending.titleIsLine = false;
            } else {
                pending.title = line;
                pending.titleIsLine = true;
            }
            hasPending = true;
            return;
        }
        if (line.startsWith(u"#EXTVLCOPT:") && line.contains(u'=')) {
            const QStringView body = line.sliced(11);
            const qsizetype eq = body.indexOf(u'=');
            const QStringView key = body.first(eq);
            const QStringView val = body.sliced(eq + 1).trimmed();
            if (!key.isEmpty() && !val.isEmpty())
                options.emplace_back(key, val);
            return;
        }
        if (line.startsWith(u'#'))
            return;
        if (!hasPending)
            return;
        const QUrl relative(line.toString());
        if (!relative.isValid())
            return;
        const QUrl url = baseURL.resolved(relative);
        if (!url.isValid())
            return;
        const QString scheme = url.scheme().toLower();
        const bool web = hasWebScheme(url);
        if (web && url.host().isEmpty()) {
            // "http:/x" or "https:///x": no server to ask, nothing to name.
        } else if (!web) {
            result.second.push_back({lineNumber, M3UPlaylistDiagnostic::Kind::unsupportedScheme, scheme});
        } else if (isDashManifest(url, line, baseMentionsMpd)) {
            result.second.push_back(
                {lineNumber, M3UPlaylistDiagnostic::Kind::unsupportedFormat, QStringLiteral("mpd")});
        } else {
            M3UPlaylistEntry entry;
            entry.mediaURL = url;
            if (auto id = cleanValue(pending.attributes, QLatin1StringView("tvg-id")))
                entry.identifier = std::move(*id);
            else
                entry.identifier = url.toString(QUrl::FullyEncoded);
            // An empty title would be refused by the store on every refresh.
            QString name = withoutControls(pending.titleIsLine ? pending.title.toString().remove(QStringLiteral("#EXTINF:"))
                                                               : pending.title.toString())
                               .trimmed();
            if (name.isEmpty())
                name = cleanValue(pending.attributes, QLatin1StringView("tvg-name")).value_or(QString()).trimmed();
            if (name.isEmpty())
                name = url.host();
            entry.name = std::move(name);
            if (const auto group = lastView(pending.attributes, QLatin1StringView("group-title"))) {
                auto known = groups.constFind(*group);
                if (known == groups.constEnd())
                    known = groups.insert(*group, withoutControls(group->toString()));
                if (!known->isEmpty())
                    entry.groupTitle = *known;
            }
            entry.logoAddress = cleanValue(pending.attributes, QLatin1StringView("tvg-logo"));
            // Lists repeat one user agent on every entry: the entries share
            // the previous entry's text when it is the same.
            const auto header = [&](QLatin1StringView key, QString& last) -> std::optional<QString> {
                std::optional<QStringView> v = lastView(options, key);
                if (!v)
                    v = lastView(pending.attributes, key);
                if (!v)
                    return std::nullopt;
                if (*v != last)
                    last = withoutControls(v->toString());
                return last.isEmpty() ? std::nullopt : std::optional<QString>(last);
            };
            entry.userAgent = header(QLatin1StringView("http-user-agent"), lastUserAgent);
            entry.referrer = header(QLatin1StringView("http-referrer"), lastReferrer);
            result.first.push_back(std::move(entry));
        }
        hasPending = false;
        options.clear();
    };
    const QStringView view(text);
    const char16_t* chars = view.utf16();
    const qsizetype size = view.size();
    qsizetype start = 0;
    for (qsizetype i = nextNewline(chars, 0, size); i < size; i = nextNewline(chars, start, size)) {
        handle(view.sliced(start, i - start));
        start = i + 1;
    }
    handle(view.sliced(start));
    if (!headerFound)
        throw M3UPlaylistParseError(M3UPlaylistParseError::Code::missingHeader);
    return result;
}

}  // namespace corvanel
