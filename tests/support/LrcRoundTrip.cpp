/*
 * Checks that LRC text survives parsing, writing and parsing again. The two parsed documents are
 * compared from the line count through each line to the header fields and the origin, and the
 * first difference is returned as a message for the test. Last, the second document is written
 * too, which must reproduce the first written text exactly.
 */
#include "support/LrcRoundTrip.h"

#include "lyrics/LyricsTextParser.h"

#include <cmath>

namespace corvanel::test {
namespace {

Lyrics read(const QString& text) {
    return LyricsTextParser::parseLyricsText(text, QStringLiteral("Local Cache"), QStringLiteral("id"));
}

// Quotes a present value, so that an empty string ("") and a missing one read differently in the
// message.
QString describe(const std::optional<QString>& t) { return t ? u'"' + *t + u'"' : QStringLiteral("(none)"); }

}  // namespace

std::optional<QString> lrcRoundTripDifference(const QString& text) {
    const Lyrics first = read(text);
    const QString written = first.lrcText();
    const Lyrics second = read(written);
    // Equal counts also keep the index of the loop below valid for both documents.
    if (second.lines.size() != first.lines.size())
        return QStringLiteral("%1 lines read back as %2").arg(first.lines.size()).arg(second.lines.size());
    for (qsizetype i = 0; i < first.lines.size(); ++i) {
        const LyricLine& a = first.lines[i];
        const LyricLine& b = second.lines[i];
        // Times match when they round to the same hundredth: 12.344 and 12.34 both give 1234. The
        // time read back must itself lie on a hundredth, so 12.344 there fails with a remainder of
        // 0.4.
        if (std::llround(a.timestamp * 100) != std::llround(b.timestamp * 100) ||
            std::fabs(b.timestamp * 100 - std::round(b.timestamp * 100)) > 1e-3)
            return QStringLiteral("line %1: time %2 read back as %3").arg(i).arg(a.timestamp).arg(b.timestamp);
        if (a.text != b.text)
            return QStringLiteral("line %1: text \"%2\" read back as \"%3\"").arg(i).arg(a.text, b.text);
        if (a.translatedText != b.translatedText)
            return QStringLiteral("line %1: translation %2 read back as %3")
                .arg(i)
                .arg(describe(a.translatedText), describe(b.translatedText));
    }
    // Pointers to members let one loop compare all the optional text fields and name the one that
    // differs.
    const std::pair<const char*, std::optional<QString> Lyrics::*> fields[] = {
        {"title", &Lyrics::matchedTitle}, {"artist", &Lyrics::matchedArtist}, {"album", &Lyrics::matchedAlbum},
        {"lyricist", &Lyrics::lyricist},  {"composer", &Lyrics::composer},    {"language", &Lyrics::language},
    };
    for (const auto& [name, field] : fields)
        if (first.*field != second.*field)
            return QStringLiteral("%1 %2 read back as %3").arg(QLatin1String(name), describe(first.*field),
                                                               describe(second.*field));
    if (first.origin != second.origin)
        return QStringLiteral("origin changed");
    if (const QString again = second.lrcText(); again != written)
        return QStringLiteral("writing again changed the text:\n%1\n---\n%2").arg(written, again);
    return std::nullopt;
}

}  // namespace corvanel::test
