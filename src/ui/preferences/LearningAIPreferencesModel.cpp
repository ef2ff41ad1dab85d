/*
 * Holds the picker tables and the rules for keys, endpoints and speech models. The lookups and
 * placeholders work on fixed tables and presets, while probeStoredKey, listSpeechModels and
 * importModel reach the secret store or the model inventory and can block. Listing merges the
 * built-in recognizer with the imported models into rows and one set of locales, which transcribes
 * can then search for a study language. Importing first derives a free name from the folder and
 * then leaves the actual work to the inventory.
 */
#include "ui/preferences/LearningAIPreferencesModel.h"

#include "ai/CloudAIConfiguration.h"
#include "ai/AccountSecrets.h"
#include "transcription/SpeechRecognitionLanguageCatalog.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace corvanel {

const QList<LearningAIPreferencesModel::StudyLanguage>& LearningAIPreferencesModel::studyLanguages() {
    static const QList<StudyLanguage> rows = {
        {QStringLiteral("English"), QStringLiteral("en")},  {QStringLiteral("日本語"), QStringLiteral("ja")},
        {QStringLiteral("中文"), QStringLiteral("zh")},     {QStringLiteral("한국어"), QStringLiteral("ko")},
        {QStringLiteral("Deutsch"), QStringLiteral("de")},  {QStringLiteral("Français"), QStringLiteral("fr")},
        {QStringLiteral("Español"), QStringLiteral("es")},
    };
    return rows;
}

const QList<LearningAIPreferencesModel::Provider>& LearningAIPreferencesModel::providers() {
    static const QList<Provider> rows = {
        {QStringLiteral("DeepSeek"), QStringLiteral("deepseek"), false},
        {QStringLiteral("OpenAI"), QStringLiteral("openai"), false},
        {QStringLiteral("Anthropic Claude"), QStringLiteral("anthropic"), false},
        {QStringLiteral("ios.aiSettings.providerCustom"), QStringLiteral("custom"), true},
    };
    return rows;
}

// The match is exact and case-sensitive: "ja" gives 1, while "JA" or "ja_JP" gives nothing. Run a
// stored value through normalizedStudyLanguage first.
std::optional<int> LearningAIPreferencesModel::studyLanguageRow(const QString& code) {
    const auto& rows = studyLanguages();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].code == code)
            return i;
    return std::nullopt;
}

std::optional<int> LearningAIPreferencesModel::providerRow(const QString& provider) {
    const auto& rows = providers();
    for (int i = 0; i < rows.size(); ++i)
        if (rows[i].value == provider)
            return i;
    return std::nullopt;
}

QString LearningAIPreferencesModel::normalizedStudyLanguage(const QString& stored) {
    // Only the identifiers count here: named options would load the locale
    // data (and sort by name) on the main thread for nothing.
    QList<SpeechRecognitionLanguageOption> options;
    // The code doubles as the display name, which is enough because only the resolved code is
    // returned.
    for (const QString& code : SpeechRecognitionLanguageCatalog::builtInIdentifiers())
        options.append({code, code});
    return SpeechRecognitionLanguageCatalog::resolveLanguageCode(stored, options);
}

std::optional<LearningAIPreferencesModel::EndpointFill> LearningAIPreferencesModel::presetFill(
    const QString& provider) {
    // A server of one's own is usually typed before it is named "custom".
    if (provider == u"custom")
        return std::nullopt;
    const AIProviderConfiguration preset = AIProviderPreset::defaultConfiguration(provider);
    return EndpointFill{preset.baseURL, preset.model};
}

// Unlike presetFill, this has an answer for "custom" too: a sample address that is only a hint and
// never a value to store.
QString LearningAIPreferencesModel::baseURLPlaceholder(const QString& provider) {
    if (provider == u"custom")
        return kCustomBaseURLPlaceholder;
    return AIProviderPreset::defaultConfiguration(provider).baseURL;
}

QString LearningAIPreferencesModel::modelPlaceholder(const QString& provider) {
    if (provider == u"custom")
        return kCustomModelPlaceholder;
    return AIProviderPreset::defaultConfiguration(provider).model;
}

// The size is counted in UTF-8 bytes of the text as typed, surrounding spaces included: 8192 ASCII
// characters pass, but 3000 characters of three bytes each make 9000 and are too long. The second
// check ignores the surrounding whitespace, so a line break pasted after the key does not reject
// it.
LearningAIPreferencesModel::KeyProblem LearningAIPreferencesModel::checkKey(const QString& typed) {
    if (typed.toUtf8().size() > kMaximumKeyBytes)
        return KeyProblem::tooLong;
    if (!isTransmittableKey(typed.trimmed()))
        return KeyProblem::notTransmittable;
    return KeyProblem::none;
}

LearningAIPreferencesModel::StoredKey LearningAIPreferencesModel::probeStoredKey() {
    try {
        const std::optional<QString> key = AccountSecrets::load(CloudAIConfiguration::secretAccount());
        // A stored value of nothing but whitespace counts as absent.
        return key && !key->trimmed().isEmpty() ? StoredKey::present : StoredKey::absent;
    } catch (const AccountSecretError& e) {
        // Only looked at: no prompt for the pane's opening.
        return e.isLocked() ? StoredKey::locked : StoredKey::unreadable;
    }
}

LearningAIPreferencesModel::SpeechModels LearningAIPreferencesModel::listSpeechModels(
    const SpeechModelInventory& inventory, const QStringList& builtInLocales) {
    SpeechModels out;
    SpeechModelRow builtIn;
    builtIn.builtIn = true;
    builtIn.installed = !builtInLocales.isEmpty();
    // Without built-in locales the row is still listed, marked as not installed and labelled
    // en-US. Only an installed recognizer adds to out.locales, so the label alone does not make
    // English count as transcribable.
    builtIn.locales = builtInLocales.isEmpty() ? QStringList{QStringLiteral("en-US")} : builtInLocales;
    out.rows.append(builtIn);
    if (builtIn.installed)
        out.locales << builtInLocales;
    // Locales are collected in order of first appearance and without duplicates, so two models for
    // "de" give two rows but one entry.
    for (const ImportedSpeechModel& model : inventory.models()) {
        out.rows.append({model.name, model.languages, false, true});
        for (const QString& locale : model.languages)
            if (!out.locales.contains(locale))
                out.locales << locale;
    }
    return out;
}

// Both sides are reduced by the same catalog function before they are compared, so they meet in
// the same form. An empty list gives false.
bool LearningAIPreferencesModel::transcribes(const QStringList& locales, const QString& code) {
    const QString base = SpeechRecognitionLanguageCatalog::baseLanguageCode(code);
    for (const QString& locale : locales)
        if (SpeechRecognitionLanguageCatalog::baseLanguageCode(locale) == base)
            return true;
    return false;
}

QString LearningAIPreferencesModel::modelName(const QString& folder, const QStringList& taken) {
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    // cleanPath drops a trailing slash, which would otherwise make fileName empty. For "/data/My
    // Model (v2)/" the name is "My Model (v2)", and replacing each run of other characters by one
    // hyphen gives "My-Model-v2-".
    QString name = QFileInfo(QDir::cleanPath(folder)).fileName();
    name.replace(unsafe, QStringLiteral("-"));
    // Strips leading dots, hyphens and underscores. A name written wholly in other characters has
    // become a single hyphen by now, ends up empty here and falls back to "model".
    while (!name.isEmpty() && !name.front().isLetterOrNumber())
        name.remove(0, 1);
    name = name.left(56);
    if (name.isEmpty())
        name = QStringLiteral("model");
    QString candidate = name;
    // Counting starts at 2 and ignores case, so names differing only in case never coexist: with
    // "my-model" taken, "My-Model" becomes "My-Model-2". The suffix is added after the cut to 56
    // characters, so the result can be longer than that.
    for (int n = 2; taken.contains(candidate, Qt::CaseInsensitive); ++n)
        candidate = name + u'-' + QString::number(n);
    return candidate;
}

std::optional<QString> LearningAIPreferencesModel::importModel(SpeechModelInventory& inventory, const QString& folder,
                                                               const QString& language) {
    QStringList taken;
    for (const ImportedSpeechModel& model : inventory.models())
        taken << model.name;
    // Two decoders make a whisper model; the inventory names what is missing.
    const QDir dir(folder);
    // Either file is enough to choose the whisper kind, so a folder with only an encoder is not
    // mistaken for a tdnn model. A folder with neither is imported as tdnn.
    const bool whisper = QFileInfo(dir.filePath(QStringLiteral("encoder.onnx"))).isFile() ||
                         QFileInfo(dir.filePath(QStringLiteral("decoder.onnx"))).isFile();
    return inventory.importModel(folder, modelName(folder, taken),
                                 whisper ? ImportedSpeechModel::Kind::whisper : ImportedSpeechModel::Kind::tdnn,
                                 {language});
}

}  // namespace corvanel
