/*
 * Converts kana to Latin letters with an ICU transliterator and then tidies the "~" marks it
 * leaves for small kana. Each thread builds its transliterator on first use and keeps it.
 * isKanaText is a separate test by code range and is not called by kanaToLatin.
 */
#include "platform/text/KanaRomanizer.h"

#include <QRegularExpression>
#include <memory>
#include <unicode/translit.h>
#include <unicode/unistr.h>

namespace corvanel {
namespace {

icu::Transliterator* threadTransliterator() {
    // One instance per thread keeps concurrent calls off the same object. If creation fails, null
    // is kept for the thread's life and kanaToLatin returns an empty string.
    thread_local std::unique_ptr<icu::Transliterator> transliterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
            icu::UnicodeString(u"Hiragana-Katakana; Katakana-Latin"), UTRANS_FORWARD, status));
        if (U_FAILURE(status))
            t.reset();
        return t;
    }();
    return transliterator.get();
}

}  // namespace

bool isKanaText(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // One character outside these ranges, even a space, makes the whole text fail.
        if (!((u >= 0x3041 && u <= 0x30FF) || (u >= 0x31F0 && u <= 0x31FF)))
            return false;
    }
    return true;
}

QString kanaToLatin(const QString& kana) {
    icu::Transliterator* t = threadTransliterator();
    if (!t || kana.isEmpty())
        return {};
    icu::UnicodeString u(reinterpret_cast<const UChar*>(kana.utf16()), int32_t(kana.size()));
    t->transliterate(u);
    QString latin = QString::fromUtf16(reinterpret_cast<const char16_t*>(u.getBuffer()), u.length());
    static const QRegularExpression closingStop(QStringLiteral("~tsu(?=$|[^a-z]|[aeiou])"));
    static const QRegularExpression smallVowel(QStringLiteral("[ui]~([aeiou])"));
    // Both replacements look for "~", so the marks left over are removed only afterwards. "a~tsu"
    // becomes "a" and "vu~a" becomes "va"; with the marks gone first, neither pattern would match.
    latin.replace(closingStop, QString());
    latin.replace(smallVowel, QStringLiteral("\\1"));
    latin.remove(u'~');
    // Anything left unconverted means the text was not kana.
    for (const QChar c : latin)
        if (c.unicode() >= 0x3000)
            return {};
    return latin;
}

}  // namespace corvanel
