/*
 * Splits study text into words and attaches lemmas and, for Japanese, Latin readings. analyze()
 * settles one language for the whole text, cuts the text into slices, and sends each slice either
 * through MeCab or through ICU word pieces followed by a dictionary lookup; both paths append to
 * one list, so words stay in text order. The process-wide analyzer sits behind one mutex that
 * shared() and setShared() both take.
 */
#include "platform/text/SystemTextAnalyzer.h"

#include "platform/text/HunspellStemmer.h"
#include "platform/text/KanaRomanizer.h"
#include "platform/text/LanguageIdentifier.h"
#include "platform/text/MecabTagger.h"
#include "platform/text/WordBreaks.h"
#include "platform/text/WordNetMorphy.h"

#include <mutex>

namespace corvanel {
namespace {

std::mutex& sharedMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<const TextAnalyzer>& sharedAnalyzer() {
    static std::shared_ptr<const TextAnalyzer> analyzer;
    return analyzer;
}

// Words with a letter in them get lemmas; numbers and marks do not.
bool hasLetter(const QString& word) {
    for (const QChar c : word)
        if (c.isLetter())
            return true;
    return false;
}

bool isChinese(const QString& language) { return language == QLatin1String("zh"); }

// WordNet goes first for English; a word it has no base form for falls through to Hunspell, where
// words of other languages go directly.
std::optional<QString> lemmaOf(const QString& word, const QString& language) {
    if (!hasLetter(word) || isChinese(language))
        return std::nullopt;
    if (language == QLatin1String("en")) {
        if (auto base = wordNetBaseForm(word))
            return base;
    }
    return HunspellStemmer::stem(language, word);
}

void analyzeJapanese(const QString& text, qsizetype offset, QList<AnalyzedWord>& out) {
    const QString slice = text;
    for (const MecabWord& w : MecabTagger::parse(slice)) {
        AnalyzedWord word;
        word.text = slice.mid(w.start, w.length);
        if (word.text.trimmed().isEmpty())
            continue;
        if (hasLetter(word.text))
            word.lemma = w.baseForm;
        // A word MeCab gives no reading for still gets one if it is written in kana, since its
        // text is then its own reading.
        const QString kana = w.reading.value_or(isKanaText(word.text) ? word.text : QString());
        const QString latin = kanaToLatin(kana);
        if (!latin.isEmpty())
            word.reading = latin;
        out << word;
    }
    Q_UNUSED(offset);
}

}  // namespace

QString languagePrefix(const QString& code) { return code.section(u'-', 0, 0); }

// The analyzer is created on the first call, and again after setShared(nullptr). Callers get their
// own shared_ptr, so one still in use outlives its replacement.
std::shared_ptr<const TextAnalyzer> TextAnalyzer::shared() {
    std::lock_guard lock(sharedMutex());
    if (!sharedAnalyzer())
        sharedAnalyzer() = std::make_shared<SystemTextAnalyzer>();
    return sharedAnalyzer();
}

void TextAnalyzer::setShared(std::shared_ptr<const TextAnalyzer> analyzer) {
    std::lock_guard lock(sharedMutex());
    sharedAnalyzer() = std::move(analyzer);
}

QString SystemTextAnalyzer::resolveLanguage(const QString& text, const std::optional<QString>& languageCode) const {
    if (languageCode && !languageCode->trimmed().isEmpty())
        return languagePrefix(*languageCode);
    return identifyLanguage(text);
}

QList<AnalyzedWord> SystemTextAnalyzer::analyze(const QString& text,
                                                const std::optional<QString>& languageCode) const {
    QList<AnalyzedWord> out;
    if (text.isEmpty())
        return out;
    const QString language = resolveLanguage(text, languageCode);
    // Without MeCab, Japanese text takes the ICU path below: words still come out, but without
    // readings.
    const bool japanese = language == QLatin1String("ja") && MecabTagger::isAvailable();
    for (const TextPiece& slice : textSlices(text, kSliceLength)) {
        const QString part = text.mid(slice.start, slice.length);
        if (japanese) {
            analyzeJapanese(part, slice.start, out);
            continue;
        }
        for (const TextPiece& piece : wordPieces(part)) {
            AnalyzedWord word;
            word.text = part.mid(piece.start, piece.length);
            word.lemma = lemmaOf(word.text, language);
            out << word;
        }
    }
    return out;
}

}  // namespace corvanel
