#pragma once

#include "platform/speech/SpeechModelInventory.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvanel {

// The AI Companion pane's rules: the study languages and providers of its
// pickers, the preset fill-in and placeholders, the checks on a typed key,
// and the speech-model work it runs on a worker. Secret-store and disk work here
// is meant for a worker thread; the rest is pure.
class LearningAIPreferencesModel {
public:
    struct StudyLanguage {
        QString label;  // the language's own name, whatever the interface language
        QString code;
    };
    struct Provider {
        QString label;  // a fixed name, or the text key of the custom row
        QString value;
        bool labelIsKey = false;
    };
    // The endpoint fields after a provider is picked.
    struct EndpointFill {
        QString baseURL;
        QString model;
    };
    enum class KeyProblem { none, tooLong, notTransmittable };
    enum class StoredKey { unknown, absent, present, unreadable, locked };
    struct SpeechModelRow {
        QString name;          // the folder name of an imported model; empty for the built-in one
        QStringList locales;   // what it transcribes
        bool builtIn = false;
        bool installed = true;
    };
    struct SpeechModels {
        QList<SpeechModelRow> rows;  // built-in English first
        QStringList locales;         // every locale some model transcribes
    };

    static constexpr qsizetype kMaximumKeyBytes = 8192;
    static constexpr double kToastSeconds = 3.0;  // the pane's outcomes stay this long
    static constexpr int kPickerWidth = 220;      // the widest a language or provider picker grows
    static inline const QString kKeyPlaceholder = QStringLiteral("sk-…");
    static inline const QString kCustomBaseURLPlaceholder = QStringLiteral("https://gateway.example.com/v1");
    static inline const QString kCustomModelPlaceholder = QStringLiteral("model-name");

    static const QList<StudyLanguage>& studyLanguages();
    static const QList<Provider>& providers();
    // The row of a stored value; none for anything else.
    static std::optional<int> studyLanguageRow(const QString& code);
    static std::optional<int> providerRow(const QString& provider);

    // The stored study code resolved against the seven languages
    // ("ja_JP" -> "ja", "" or "pt" -> "en").
    static QString normalizedStudyLanguage(const QString& stored);
    // A preset's endpoint; none for "custom", which keeps what is typed.
    static std::optional<EndpointFill> presetFill(const QString& provider);
    static QString baseURLPlaceholder(const QString& provider);
    static QString modelPlaceholder(const QString& provider);

    // A typed key the keyring must not receive: over 8 KiB, or with control
    // characters inside (it could never travel in a request header).
    static KeyProblem checkKey(const QString& typed);

    // Worker: whether a key is stored; the value is dropped here.
    static StoredKey probeStoredKey();

    // Worker: the built-in model and the imported ones.
    static SpeechModels listSpeechModels(const SpeechModelInventory& inventory, const QStringList& builtInLocales);
    // Whether some model transcribes the study language `code`.
    static bool transcribes(const QStringList& locales, const QString& code);
    // A name the inventory accepts, from the folder's own name, unlike `taken`.
    static QString modelName(const QString& folder, const QStringList& taken);
    // Worker: imports `folder` as a model of `language`; the failure's text,
    // or nothing.
    static std::optional<QString> importModel(SpeechModelInventory& inventory, const QString& folder,
                                              const QString& language);
};

}  // namespace corvanel
