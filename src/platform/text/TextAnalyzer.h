#pragma once
// Word analysis of study text: the words of a text in order, with the
// dictionary form and (Japanese) a reading in Latin letters. Pure and
// thread-safe, so the learning pipeline runs it on worker threads; tests
// install a double.

#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace corvanel {

struct AnalyzedWord {
    QString text;  // exactly as in the input
    std::optional<QString> lemma;
    std::optional<QString> reading;
    friend bool operator==(const AnalyzedWord&, const AnalyzedWord&) = default;
};

class TextAnalyzer {
public:
    virtual ~TextAnalyzer() = default;
    // The language a code or the text itself gives: the code before "-";
    // without a code, kana -> "ja", Hangul -> "ko", else the detector, else "en".
    virtual QString resolveLanguage(const QString& text, const std::optional<QString>& languageCode) const = 0;
    // The words of `text` (white space left out, punctuation kept).
    virtual QList<AnalyzedWord> analyze(const QString& text, const std::optional<QString>& languageCode) const = 0;

    // The installed analyzer (the system's libraries unless a test set one).
    static std::shared_ptr<const TextAnalyzer> shared();
    static void setShared(std::shared_ptr<const TextAnalyzer> analyzer);
};

// The part of a language code before the first "-" (the whole code without one).
QString languagePrefix(const QString& code);

}  // namespace corvanel
