/*
 * Decides whether a text names a version without vocals by comparing it with a fixed keyword list.
 * Each keyword is prepared once: ASCII ones are cut into words, the others are kept as plain text.
 * A text is cut by the same word splitter, so both sides follow the same rules, and the keyword's
 * words must then appear in it as an unbroken run. Paths are tested one component at a time
 * through the same text check.
 */
#include "lyrics/InstrumentalKeywords.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <vector>

namespace corvanel {
namespace {

// Only pure ASCII counts as Latin here, so a mixed keyword such as "インスト ver" is searched as a
// substring.
bool isLatinKeyword(const QString& keyword) {
    for (QChar c : keyword)
        if (c.unicode() > 0x7F)
            return false;
    return true;
}

// The lower-cased words of `text`: ICU word-break pieces that hold letters
// or digits, also split at "." and "_" (which ICU keeps inside words, as in
// "karaoke.mp3").
QStringList words(const QString& text) {
    QStringList out;
    if (text.isEmpty())
        return out;
    // A break iterator is costly to make; the rules are thread-safe to clone.
    static std::once_flag once;
    // Stays null when ICU cannot make the iterator. words() then returns an empty list, so Latin
    // keywords match nothing while the others still work.
    static std::unique_ptr<icu::BreakIterator> prototype;
    std::call_once(once, [] {
        UErrorCode s = U_ZERO_ERROR;
        prototype.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), s));
        if (U_FAILURE(s))
            prototype.reset();
    });
    if (!prototype)
        return out;
    // Each call needs its own clone because an iterator holds its text and position.
    std::unique_ptr<icu::BreakIterator> it(prototype->clone());
    const QString lower = text.toLower();
    // ICU boundaries count UTF-16 units just as QString does, so they can index `lower` directly.
    const icu::UnicodeString u(reinterpret_cast<const UChar*>(lower.utf16()), int32_t(lower.size()));
    it->setText(u);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        // Pieces of only spaces or punctuation have this status. Skipping them makes "off-vocal"
        // and "off vocal" the same two words.
        if (it->getRuleStatus() == UBRK_WORD_NONE)
            continue;
        QString part;
        for (qsizetype i = start; i < end; ++i) {
            const QChar c = lower[i];
            if (c == u'.' || c == u'_') {
                if (!part.isEmpty())
                    out << part;
                part.clear();
            } else {
                part += c;
            }
        }
        if (!part.isEmpty())
            out << part;
    }
    return out;
}

struct Keyword {
    QString text;
    QStringList words;  // Latin keywords only
    bool latin;
};

// Built on first use and kept for the process. "inst.", "(inst)" and "[inst]" all reduce to the
// single word "inst".
const std::vector<Keyword>& compiledKeywords() {
    static const std::vector<Keyword> compiled = [] {
        std::vector<Keyword> v;
        for (const QString& k : InstrumentalKeywords::keywords()) {
            const bool latin = isLatinKeyword(k);
            v.push_back(Keyword{k, latin ? words(k) : QStringList(), latin});
        }
        return v;
    }();
    return compiled;
}

// The extra "s" is allowed on the text's side only: keyword word "track" accepts "tracks" but not
// "tracking", and "vocals" does not accept "vocal".
bool wordMatches(const QString& word, const QString& keywordWord) {
    return word == keywordWord ||
           (word.size() == keywordWord.size() + 1 && word.endsWith(u's') && word.startsWith(keywordWord));
}

bool containsSequence(const QStringList& textWords, const QStringList& keywordWords) {
    // An empty keyword would otherwise match every text, as the inner loop would find nothing to
    // reject.
    if (keywordWords.isEmpty() || textWords.size() < keywordWords.size())
        return false;
    // For "song off vocal" and the keyword "off vocal", i = 0 fails on "song" and i = 1 matches
    // both words.
    for (qsizetype i = 0; i + keywordWords.size() <= textWords.size(); ++i) {
        bool all = true;
        for (qsizetype j = 0; j < keywordWords.size() && all; ++j)
            all = wordMatches(textWords[i + j], keywordWords[j]);
        if (all)
            return true;
    }
    return false;
}

}  // namespace

const QStringList& InstrumentalKeywords::keywords() {
    static const QStringList list = {
        QStringLiteral("off vocal"),      QStringLiteral("off-vocal"),     QStringLiteral("instrumental"),
        QStringLiteral("instrument"),     QStringLiteral("inst."),         QStringLiteral("inst"),
        QStringLiteral("(inst)"),         QStringLiteral("[inst]"),        QStringLiteral("karaoke"),
        QStringLiteral("without vocals"), QStringLiteral("no vocals"),     QStringLiteral("backing track"),
        QStringLiteral("カラオケ"),       QStringLiteral("オフボーカル"),  QStringLiteral("サウンドトラック"),
        QStringLiteral("インスト ver"),   QStringLiteral("器楽"),          QStringLiteral("伴奏"),
        QStringLiteral("无人声"),         QStringLiteral("纯音乐"),        QStringLiteral("인스트루멘탈"),
        QStringLiteral("반주"),           QStringLiteral("music recorded"), QStringLiteral("노보컬"),
        QStringLiteral("카라오케"),       QStringLiteral("악기"),          QStringLiteral("asmr"),
    };
    return list;
}

bool InstrumentalKeywords::matches(const QString& text) {
    if (text.isEmpty())
        return false;
    const QString lower = text.toLower();
    const QStringList textWords = words(text);
    for (const Keyword& k : compiledKeywords()) {
        // The substring test also needs lower-cased text, since a keyword such as "インスト ver" has
        // Latin letters in it.
        if (k.latin ? containsSequence(textWords, k.words) : lower.contains(k.text))
            return true;
    }
    return false;
}

// Splitting first keeps a phrase from matching across a folder border: "no/vocals.mp3" does not
// match "no vocals".
bool InstrumentalKeywords::matchesPath(const QString& path) {
    for (const QString& component : path.split(u'/', Qt::SkipEmptyParts))
        if (matches(component))
            return true;
    return false;
}

}  // namespace corvanel
