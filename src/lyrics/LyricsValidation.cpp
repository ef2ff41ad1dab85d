/*
 * Decides whether a lyrics document can be used as synced lyrics, stopping at the first check that
 * fails. Text, time range, order and timestamp variety are checked whatever the provenance. The
 * wording check comes last and only for online documents, so a user's own file is not refused for
 * containing "error".
 */
#include "lyrics/LyricsValidation.h"

#include "lyrics/Lyrics.h"
#include "platform/notify/Console.h"
#include "transcription/UnicodeText.h"

#include <set>

namespace corvanel {
namespace {

// Matches substrings of the lowercased text, so "Terror" counts as "error"; the line counts in
// looksLikeErrorReply keep one such hit from condemning a longer song.
bool containsErrorWord(const QString& text) {
    static const QLatin1String words[] = {QLatin1String("not found"), QLatin1String("404"), QLatin1String("error"),
                                          QLatin1String("invalid"), QLatin1String("unavailable")};
    const QString lower = text.toLower();
    for (const QLatin1String& w : words)
        if (lower.contains(w))
            return true;
    return false;
}

// An error reply that reached us as lyrics is a short message, not a song:
// at most three lines with words, one of them naming the error, or most of
// its lines naming one. A song called "Trial and Error" is neither.
bool looksLikeErrorReply(const Lyrics& lyrics) {
    int withText = 0, withError = 0;
    for (const LyricLine& line : lyrics.lines) {
        if (text::trimmedHorizontal(line.text).isEmpty())
            continue;
        ++withText;
        if (containsErrorWord(line.text))
            ++withError;
    }
    if (withError == 0)
        return false;
    // With 10 worded lines, 5 hits pass (10 > 10 is false) and 6 are refused (12 > 10).
    return withText <= 3 || withError * 2 > withText;
}

}  // namespace

bool validateLyrics(const Lyrics& lyrics, LyricsProvenance provenance) {
    const QList<LyricLine>& lines = lyrics.lines;
    if (lines.isEmpty())
        return false;
    bool anyText = false;
    for (const LyricLine& line : lines) {
        if (!text::trimmedHorizontal(line.text).isEmpty()) {
            anyText = true;
            break;
        }
    }
    if (!anyText)
        return false;
    for (const LyricLine& line : lines) {
        // The negated range also refuses NaN, which fails both comparisons and would break the
        // ordering of the set below.
        if (!(line.timestamp >= 0 && line.timestamp < 86400)) {
            Console::print(QStringLiteral("Rejected lyrics: missing or invalid timestamps"));
            return false;
        }
    }
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        // Equal neighbours pass; only a step backwards is refused.
        if (lines[i].timestamp > lines[i + 1].timestamp) {
            Console::print(QStringLiteral("Rejected lyrics: timestamps not in order"));
            return false;
        }
    }
    if (lines.size() >= 3) {
        std::set<double> distinct;
        for (const LyricLine& line : lines)
            distinct.insert(line.timestamp == 0 ? 0.0 : line.timestamp);
        // Four lines at 0, 0, 5 and 5 have two distinct times and are refused.
        if (distinct.size() < 3) {
            Console::print(QStringLiteral("Rejected lyrics: insufficient timestamp diversity (only %1 unique "
                                          "timestamps for %2 lines)")
                               .arg(distinct.size())
                               .arg(lines.size()));
            return false;
        }
    }
    if (provenance == LyricsProvenance::online && looksLikeErrorReply(lyrics))
        return false;
    return true;
}

}  // namespace corvanel
