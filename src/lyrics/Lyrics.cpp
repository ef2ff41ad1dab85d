#include "lyrics/Lyrics.h"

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

QString twoDigits(qint64 n) { return QString::number(n).rightJustified(2, u'0'); }

// "[mm:ss.xx]" with minutes uncapped. A time that is not finite or beyond any
// track is written as 0 rather than converted to an integer.
QString timeTag(double t) {
    if (!std::isfinite(t) || std::fabs(t) >= 9.0e15)
        t = 0;
    const qint64 whole = qint64(t);  // truncates toward zero
    const qint64 minutes = whole / 60;
    const qint64 seconds = whole - 60 * minutes;
    const qint64 hundredths = qint64((t - double(whole)) * 100.0);
    return u'[' + twoDigits(minutes) + u':' + twoDigits(seconds) + u'.' + twoDigits(hundredths) + u']';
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
            out += u'[' + QLatin1String(key) + u':' + *value + QStringLiteral("]\n");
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
        const QString tag = timeTag(line.timestamp);
        out += tag + line.text + u'\n';
        if (line.translatedText)
            out += tag + QStringLiteral("[tr]") + *line.translatedText + u'\n';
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
