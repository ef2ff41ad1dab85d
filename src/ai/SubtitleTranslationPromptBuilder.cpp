/*
 * Builds the chat messages that ask a model to translate a batch of subtitle lines, and reads the
 * JSON reply back into a list of texts. The reply carries no line numbers, so a translation
 * belongs to its line by position alone; this is why the prompt insists on number and order and
 * the parser checks the count. Encoding and decoding share the JSON shape that the system prompt
 * demands, so one decoder serves both model replies and stored responses.
 */
#include "ai/SubtitleTranslationPromptBuilder.h"

#include "ai/AIProvider.h"
#include "ai/DecodeJSONFromAIReply.h"
#include "model/FeatureStringKey.h"
#include "model/LocalizationManager.h"

namespace corvanel {

// Must write what decodeSubtitleTranslationResponse() reads, or stored translations could not be
// read back.
json::Json encodeSubtitleTranslationResponse(const SubtitleTranslationResponse& response) {
    json::Json list = json::Json::array();
    for (const QString& text : response.translations)
        list.push_back(text.toStdString());
    json::Json object = json::Json::object();
    object["translations"] = std::move(list);
    return object;
}

SubtitleTranslationResponse decodeSubtitleTranslationResponse(const json::Json& value) {
    const json::Json& list = json::requiredArray(value, "translations", QString());
    SubtitleTranslationResponse response;
    for (std::size_t i = 0; i < list.size(); ++i)
        response.translations.append(json::stringValue(list[i], json::indexPath(QStringLiteral("translations"), i)));
    return response;
}

QString SubtitleTranslationPromptBuilder::systemPrompt() {
    return QStringList{
        QStringLiteral("You translate transcript subtitles for a language-learning app."),
        QStringLiteral("Preserve the number and order of subtitle lines exactly."),
        QStringLiteral("Keep each translation natural, concise, and aligned to its source line."),
        QStringLiteral("Do not add explanations, numbering, notes, markdown, or extra lines."),
        QStringLiteral("Respond ONLY with JSON shaped exactly as {\"translations\":[\"...\"]}."),
    }
        .join(u'\n');
}

SubtitleTranslationPromptRequest SubtitleTranslationPromptBuilder::build(const QStringList& lines,
                                                                         const std::optional<QString>& source,
                                                                         const QString& target) {
    const QString sourceName = source ? sourceLanguageDisplayName(*source) : QStringLiteral("the source language");
    const QString targetName = interfaceLanguageDisplayName(target);
    QStringList numbered;
    numbered.reserve(lines.size());
    // Numbers count from 1, so the first line "Hello" is sent as "1. Hello"; the system prompt
    // asks for a reply without them.
    for (qsizetype i = 0; i < lines.size(); ++i)
        numbered.append(QString::number(i + 1) + QStringLiteral(". ") + lines.at(i));
    SubtitleTranslationPromptRequest request;
    // Built from the language codes, not their display names. Without a source, target "de" and
    // the lines "Hi" and "Bye" give "auto|de|Hi", the character 0x1F, then "Bye". That separator
    // keeps one line with a space apart from two lines. The prompt wording is not part of the key,
    // so changing it leaves the keys as they were.
    request.cacheKey = (source ? *source : QStringLiteral("auto")) + u'|' + target + u'|' + lines.join(QChar(0x1F));
    const QString user = QStringLiteral("Translate these ") + sourceName + QStringLiteral(" subtitle lines into ") +
                         targetName + QStringLiteral(":\n\n") + numbered.join(u'\n');
    // The system message must stay first: SystemModelProvider takes message 0 as the instructions.
    request.messages = {
        ChatMessage{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), systemPrompt()}},
        ChatMessage{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), user}},
    };
    return request;
}

QStringList SubtitleTranslationPromptBuilder::parseTranslations(const QString& reply, qsizetype expected) {
    const SubtitleTranslationResponse response = decodeJSONFromAIReply(reply, decodeSubtitleTranslationResponse);
    QStringList translations;
    translations.reserve(response.translations.size());
    for (const QString& text : response.translations)
        translations.append(text.trimmed());
    // Two texts for three lines would shift translations onto wrong lines, so the whole reply is
    // refused. Texts left empty by trimming still count.
    if (translations.size() != expected) {
        throw AIError::invalidResponse(LocalizationManager::shared().localizedString(
            FeatureStringKey::aiSettingsErrorTranslationCount,
            {QString::number(expected), QString::number(translations.size())}));
    }
    return translations;
}

}  // namespace corvanel
