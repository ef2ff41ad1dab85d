/*
 * Turns language codes into named, sorted options and maps a stored or reported code back to one
 * of them. Codes are trimmed and hyphenated before they are compared, so "zh_Hans" and "zh-Hans"
 * count as one. makeOptions drops duplicates, asks ICU for names and sorts them, while
 * resolveLanguageCode and installedLanguages work on the resulting list and fall back on, or
 * compare by, the base language. The functions keep no state between calls.
 */
#include "transcription/SpeechRecognitionLanguageCatalog.h"

#include <QSet>
#include <algorithm>
#include <memory>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace corvanel {

namespace {

QString normalise(const QString& identifier) {
    QString out = identifier.trimmed();
    out.replace(QLatin1Char('_'), QLatin1Char('-'));
    return out;
}

icu::UnicodeString toIcu(const QString& text) {
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
    // The buffer need not end in NUL, so the length has to be passed along with it.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// A tag that ICU rejects becomes the root locale, whose language is empty; baseLanguageCode relies
// on that to notice the failure.
icu::Locale icuLocale(const QString& identifier) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(identifier.toUtf8().constData(), status);
    return U_SUCCESS(status) ? locale : icu::Locale::getRoot();
}

// The language's name in `display`, or nothing when ICU only echoes the code.
QString languageName(const QString& identifier, const icu::Locale& display) {
    const icu::Locale locale = icuLocale(identifier);
    icu::UnicodeString name;
    locale.getDisplayLanguage(display, name);
    const QString text = fromIcu(name);
    // For a code such as "xx-YY" without a known name ICU may echo just "xx", so the result is
    // compared with the bare language as well as the whole identifier.
    if (text.isEmpty() || text == identifier || text == QString::fromLatin1(locale.getLanguage()))
        return {};
    return text;
}

QString capitalised(const QString& name, const icu::Locale& display) {
    if (name.isEmpty())
        return name;
    icu::UnicodeString u = toIcu(name);
    // moveIndex32 steps over one code point, so a surrogate pair is not split. Both pieces borrow
    // the buffer of u, which must outlive them. Upper-casing follows the display locale: in
    // Turkish "i" becomes a dotted capital.
    icu::UnicodeString first = u.tempSubString(0, u.moveIndex32(0, 1));
    first.toUpper(display);
    return fromIcu(first) + fromIcu(u.tempSubString(u.moveIndex32(0, 1)));
}

}  // namespace

QStringList SpeechRecognitionLanguageCatalog::builtInIdentifiers() {
    return {QStringLiteral("en"), QStringLiteral("ja"), QStringLiteral("zh"), QStringLiteral("ko"),
            QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("es")};
}

QList<SpeechRecognitionLanguageOption> SpeechRecognitionLanguageCatalog::makeOptions(const QStringList& identifiers,
                                                                                     const QString& interfaceLanguage) {
    // First occurrences keep their order, which the stable sort below preserves among options
    // whose names compare equal.
    QStringList unique;
    for (const QString& identifier : identifiers) {
        const QString n = normalise(identifier);
        if (!n.isEmpty() && !unique.contains(n))
            unique << n;
    }
    const icu::Locale display = icuLocale(normalise(interfaceLanguage));
    QList<SpeechRecognitionLanguageOption> options;
    for (const QString& identifier : unique) {
        // The name is sought in the interface language, then in the language itself, and the bare
        // code is the last resort, so no option is left without a name.
        QString name = languageName(identifier, display);
        if (name.isEmpty())
            name = languageName(identifier, icuLocale(identifier));
        if (name.isEmpty())
            name = identifier;
        options.append({identifier, capitalised(name, display)});
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(display, status));
    if (U_SUCCESS(status) && collator) {
        // Runs of digits compare by value, which puts "2" before "10".
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        std::stable_sort(options.begin(), options.end(), [&](const auto& a, const auto& b) {
            UErrorCode s = U_ZERO_ERROR;
            return collator->compare(toIcu(a.displayName), toIcu(b.displayName), s) == UCOL_LESS;
        });
    } else {
        // Without a collator the order is that of the raw UTF-16 units.
        std::stable_sort(options.begin(), options.end(),
                         [](const auto& a, const auto& b) { return a.displayName < b.displayName; });
    }
    return options;
}

QString SpeechRecognitionLanguageCatalog::baseLanguageCode(const QString& identifier) {
    const QString n = normalise(identifier);
    if (n.isEmpty())
        return {};
    const icu::Locale locale = icuLocale(n);
    // An empty language means the root locale, so the text before the first hyphen is used
    // instead. A well-formed "zh_Hans" gives "zh" here.
    if (locale.getLanguage() && *locale.getLanguage())
        return QString::fromLatin1(locale.getLanguage());
    const QStringList parts = n.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.first();
}

// An empty list still yields "en"; a list without "en" yields its first entry, so the result is on
// offer whenever anything is.
QString SpeechRecognitionLanguageCatalog::defaultLanguageCode(const QList<SpeechRecognitionLanguageOption>& options) {
    if (options.isEmpty())
        return kDefaultLanguageCode;
    for (const auto& option : options)
        if (option.localeIdentifier == kDefaultLanguageCode)
            return kDefaultLanguageCode;
    return options.first().localeIdentifier;
}

// With "en" and "ja" on offer, a stored "en_GB" becomes "en-GB", is not found, and resolves
// through its base to "en". A blank or unmatched code goes to the default.
QString SpeechRecognitionLanguageCatalog::resolveLanguageCode(const QString& stored,
                                                              const QList<SpeechRecognitionLanguageOption>& options) {
    const QString code = normalise(stored);
    auto offered = [&](const QString& c) {
        return std::any_of(options.begin(), options.end(), [&](const auto& o) { return o.localeIdentifier == c; });
    };
    if (!code.isEmpty() && offered(code))
        return code;
    if (!code.isEmpty()) {
        const QString base = baseLanguageCode(code);
        if (!base.isEmpty() && offered(base))
            return base;
    }
    return defaultLanguageCode(options);
}

// Both sides are reduced to the base language, so an installed "en-US" keeps the option "en". The
// order of the options is unchanged.
QList<SpeechRecognitionLanguageOption> SpeechRecognitionLanguageCatalog::installedLanguages(
    const QList<SpeechRecognitionLanguageOption>& options, const QStringList& locales) {
    QSet<QString> bases;
    for (const QString& locale : locales)
        bases.insert(baseLanguageCode(locale));
    QList<SpeechRecognitionLanguageOption> out;
    for (const auto& option : options)
        if (bases.contains(baseLanguageCode(option.localeIdentifier)))
            out.append(option);
    return out;
}

}  // namespace corvanel
