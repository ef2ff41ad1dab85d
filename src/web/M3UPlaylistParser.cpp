#include "web/M3UPlaylistParser.h"

#include "model/MediaFormats.h"

#include <QStringDecoder>

namespace corvanel {
namespace {

bool isNewline(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0D || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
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

std::optional<QString> value(const QHash<QString, QString>& map, const QString& key) {
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

// Control characters (NUL included) are never part of a name or header value.
QString withoutControls(QString text) {
    text.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    return text;
}

}  // namespace

std::optional<qsizetype> M3UPlaylistParser::firstUnquotedCommaIndex(QStringView line) {
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'"')
            quoted = !quoted;
        else if (line[i] == u',' && !quoted)
            return i;
    }
    return std::nullopt;
}

QHash<QString, QString> M3UPlaylistParser::parseAttributes(QStringView text) {
    QHash<QString, QString> attributes;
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
        const QString key = text.sliced(keyStart, i - keyStart).toString().toLower();
        ++i;  // over "="
        if (i >= n)
            break;
        QString val;
        if (text[i] == u'"') {
            const qsizetype start = i + 1;
            qsizetype close = start;
            while (close < n && text[close] != u'"')
                ++close;
            val = text.sliced(start, close - start).toString();
            i = close < n ? close + 1 : n;
        } else if (text[i].isSpace()) {
            val.clear();
        } else {
            const qsizetype start = i;
            while (i < n && !text[i].isSpace())
                ++i;
            val = text.sliced(start, i - start).toString();
        }
        if (!key.isEmpty() && !val.isEmpty())
            attributes.insert(key, val);
    }
    return attributes;
}

M3UPlaylistParser::Result M3UPlaylistParser::parse(const QByteArray& data, const QUrl& baseURL) {
    const QString text = decodeText(data);
    std::vector<QStringView> pieces;
    {
        qsizetype start = 0;
        const QStringView view(text);
        for (qsizetype i = 0; i < view.size(); ++i) {
            if (isNewline(view[i])) {
                pieces.push_back(view.sliced(start, i - start));
                start = i + 1;
            }
        }
        pieces.push_back(view.sliced(start));
    }
    // The first line with content must be the bare header.
    bool headerFound = false;
    for (QStringView piece : pieces) {
        QStringView trimmed = piece.trimmed();
        while (!trimmed.isEmpty() && trimmed.front() == QChar(0xFEFF))
            trimmed = trimmed.sliced(1).trimmed();
        while (!trimmed.isEmpty() && trimmed.back() == QChar(0xFEFF))
            trimmed = trimmed.chopped(1).trimmed();
        if (trimmed.isEmpty())
            continue;
        // Most published lists name their programme guide on the header
        // line ("#EXTM3U x-tvg-url=..."): that is still the header.
        headerFound = trimmed == u"#EXTM3U" || (trimmed.startsWith(u"#EXTM3U") && trimmed[7].isSpace());
        break;
    }
    if (!headerFound)
        throw M3UPlaylistParseError(M3UPlaylistParseError::Code::missingHeader);

    Result result;
    struct Pending {
        QString title;
        QHash<QString, QString> attributes;
    };
    std::optional<Pending> pending;
    QHash<QString, QString> options;
    int lineNumber = 0;
    for (QStringView piece : pieces) {
        ++lineNumber;
        const QStringView line = piece.trimmed();
        if (line.isEmpty())
            continue;
        if (line.startsWith(u"#EXTINF:")) {
            options.clear();
            Pending entry;
            if (const auto comma = firstUnquotedCommaIndex(line)) {
                entry.attributes = parseAttributes(line.first(*comma));
                entry.title = line.sliced(*comma + 1).trimmed().toString();
            } else {
                entry.title = line.toString().remove(QStringLiteral("#EXTINF:"));
            }
            pending = std::move(entry);
            continue;
        }
        if (line.startsWith(u"#EXTVLCOPT:") && line.contains(u'=')) {
            const QStringView body = line.sliced(11);
            const qsizetype eq = body.indexOf(u'=');
            const QString key = body.first(eq).toString().toLower();
            const QString val = body.sliced(eq + 1).trimmed().toString();
            if (!key.isEmpty() && !val.isEmpty())
                options.insert(key, val);
            continue;
        }
        if (line.startsWith(u'#'))
            continue;
        if (!pending)
            continue;
        const QUrl relative(line.toString());
        if (!relative.isValid())
            continue;
        const QUrl url = baseURL.resolved(relative);
        if (!url.isValid())
            continue;
        const QString scheme = url.scheme().toLower();
        if (scheme != u"http" && scheme != u"https") {
            result.second.push_back({lineNumber, M3UPlaylistDiagnostic::Kind::unsupportedScheme, scheme});
        } else if (MediaFormats::pathExtension(url) == u"mpd") {
            result.second.push_back(
                {lineNumber, M3UPlaylistDiagnostic::Kind::unsupportedFormat, QStringLiteral("mpd")});
        } else {
            M3UPlaylistEntry entry;
            entry.mediaURL = url;
            const QString absolute = url.toString(QUrl::FullyEncoded);
            entry.identifier = value(pending->attributes, QStringLiteral("tvg-id")).value_or(absolute);
            // An empty title would be refused by the store on every refresh.
            QString name = withoutControls(pending->title).trimmed();
            if (name.isEmpty())
                name = withoutControls(value(pending->attributes, QStringLiteral("tvg-name")).value_or(QString())).trimmed();
            if (name.isEmpty())
                name = url.host();
            entry.name = name;
            entry.groupTitle = value(pending->attributes, QStringLiteral("group-title"));
            if (const auto logo = value(pending->attributes, QStringLiteral("tvg-logo"))) {
                const QUrl logoURL(*logo);
                if (logoURL.isValid() && !logoURL.isEmpty())
                    entry.logoURL = logoURL;
            }
            const auto header = [&](const QString& key) -> std::optional<QString> {
                std::optional<QString> v = value(options, key);
                if (!v)
                    v = value(pending->attributes, key);
                if (v)
                    v = withoutControls(*v);
                return v && !v->isEmpty() ? v : std::nullopt;
            };
            entry.userAgent = header(QStringLiteral("http-user-agent"));
            entry.referrer = header(QStringLiteral("http-referrer"));
            result.first.push_back(std::move(entry));
        }
        pending.reset();
        options.clear();
    }
    return result;
}

}  // namespace corvanel
