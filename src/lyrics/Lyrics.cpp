#include "lyrics/Lyrics.h"

#include "platform/text/SubtitleTextCleaner.h"
#include "transcription/LrcTime.h"
#include "transcription/UnicodeText.h"

#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

constexpr std::pair<Lyrics::Origin, const char*> kOrigins[] = {
    {Lyrics::Origin::online, "online"},
    {Lyrics::Origin::manualImport, "manualImport"},
    {Lyrics::Origin::edited, "edited"},
    {Lyrics::Origin::correctedTranscript, "correctedTranscript"},
};

// Text that the reader gives back as it is: one trimmed line that cleaning
// leaves alone and that holds nothing taken for a tag.
bool readsBackUnchanged(const QString& text) {
    for (QChar c : text)
        if (text::isNewline(c.unicode()))
            return false;
    return !lrc::containsTagLikeText(text) && !text.startsWith(QLatin1String("[tr]"), Qt::CaseInsensitive) &&
           cleanSubtitleText(text) == text;
}

// Character references that the reader's cleaning decodes again: "&", "<",
// "[" and "{" as named and numeric references, and line breaks and control
// characters by number, so no written line reads back as a tag, markup or
// more than one line.
QString escaped(const QString& text) {
    QString out;
    out.reserve(text.size() + 16);
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'&')
            out += QLatin1String("&amp;");
        else if (u == u'<')
            out += QLatin1String("&lt;");
        else if (u == u'[' || u == u'{' || text::isNewline(u) || isSubtitleControlCharacter(u))
            out += QStringLiteral("&#%1;").arg(int(u));
        else
            out += c;
    }
    return out;
}

QString writable(const QString& text) { return readsBackUnchanged(text) ? text : escaped(text); }

// Header values stay on their line.
QString oneLine(QString value) {
    for (QChar& c : value)
        if (text::isNewline(c.unicode()))
            c = u' ';
    return value;
}

}  // namespace

QString rawValue(Lyrics::Origin origin) {
    for (const auto& [o, name] : kOrigins)
        if (o == origin)
            return QString::fromLatin1(name);
    return QString();
}

std::optional<Lyrics::Origin> lyricsOriginFromRawValue(const QString& raw) {
    for (const auto& [o, name] : kOrigins)
        if (raw == QLatin1String(name))
            return o;
    return std::nullopt;
}

Lyrics Lyrics::withOrigin(Origin newOrigin, const std::optional<QString>& newLanguage) const {
    Lyrics copy = *this;
    std::stable_sort(copy.lines.begin(), copy.lines.end(),
                     [](const LyricLine& a, const LyricLine& b) { return a.timestamp < b.timestamp; });
    copy.origin = newOrigin;
    if (newLanguage)
        copy.language = newLanguage;
    return copy;
}

QString Lyrics::lrcText() const {
    QString out;
    const auto header = [&out](const char* key, const std::optional<QString>& value) {
        if (value)
            out += u'[' + QLatin1String(key) + u':' + oneLine(*value) + QStringLiteral("]\n");
    };
    header("ti", matchedTitle);
    header("ar", matchedArtist);
    header("al", matchedAlbum);
    header("au", lyricist);
    header("by", composer);
    header("tool", source);
    if (origin != Origin::online)
        header("origin", rawValue(origin));
    header("lang", language);
    for (const LyricLine& line : lines) {
        const QString tag = lrc::timeTag(line.timestamp);
        out += tag + writable(line.text) + u'\n';
        if (!line.translatedText)
            continue;
        // One "[tr]" line per line of the translation: the reader joins them
        // again with line feeds.
        for (const QString& piece : line.translatedText->split(u'\n'))
            out += tag + QStringLiteral("[tr]") + writable(piece) + u'\n';
    }
    return out;
}

bool operator==(const Lyrics& a, const Lyrics& b) {
    using text::canonicallyEqual;
    return canonicallyEqual(a.id, b.id) && a.lines == b.lines && canonicallyEqual(a.lyricist, b.lyricist) &&
           canonicallyEqual(a.composer, b.composer) && canonicallyEqual(a.source, b.source) &&
           a.downloadedAt == b.downloadedAt && a.origin == b.origin && canonicallyEqual(a.language, b.language) &&
           canonicallyEqual(a.matchedTitle, b.matchedTitle) && canonicallyEqual(a.matchedArtist, b.matchedArtist) &&
           canonicallyEqual(a.matchedAlbum, b.matchedAlbum);
}

}  // namespace corvanel
