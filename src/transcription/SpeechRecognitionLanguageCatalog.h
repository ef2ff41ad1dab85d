#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace corvanel {

// A study language the user can pick: its code and its name in the
// interface language.
struct SpeechRecognitionLanguageOption {
    QString localeIdentifier;
    QString displayName;
    QString id() const { return localeIdentifier; }
    friend bool operator==(const SpeechRecognitionLanguageOption&, const SpeechRecognitionLanguageOption&) = default;
};

// The spoken languages offered for study and transcription.
class SpeechRecognitionLanguageCatalog {
public:
    SpeechRecognitionLanguageCatalog() = delete;

    // "en", "ja", "zh", "ko", "de", "fr", "es".
    static QStringList builtInIdentifiers();
    static inline const QString kDefaultLanguageCode = QStringLiteral("en");

    // Options named in `interfaceLanguage` (a code such as "ja" or "zh-Hans"),
    // sorted by name with a numeric collator.
    static QList<SpeechRecognitionLanguageOption> makeOptions(const QStringList& identifiers,
                                                              const QString& interfaceLanguage = QStringLiteral("en"));
    static QString resolveLanguageCode(const QString& stored, const QList<SpeechRecognitionLanguageOption>& options);
    static QString baseLanguageCode(const QString& identifier);
    static QString defaultLanguageCode(const QList<SpeechRecognitionLanguageOption>& options);
    // The options some installed engine or model transcribes (`locales` as
    // the transcriber lists them): matched by base language.
    static QList<SpeechRecognitionLanguageOption> installedLanguages(
        const QList<SpeechRecognitionLanguageOption>& options, const QStringList& locales);
};

}  // namespace corvanel
