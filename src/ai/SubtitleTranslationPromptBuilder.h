#pragma once

#include "ai/CloudTransport.h"

#include <QStringList>
#include <optional>

namespace corvanel {

struct SubtitleTranslationPromptRequest {
    QString cacheKey;       // languages and line texts
    ChatMessages messages;  // the system message, then the user message

    friend bool operator==(const SubtitleTranslationPromptRequest&, const SubtitleTranslationPromptRequest&) = default;
};

struct SubtitleTranslationResponse {
    QStringList translations;

    friend bool operator==(const SubtitleTranslationResponse&, const SubtitleTranslationResponse&) = default;
};

json::Json encodeSubtitleTranslationResponse(const SubtitleTranslationResponse& response);
// Strict: "translations" must be an array of strings.
SubtitleTranslationResponse decodeSubtitleTranslationResponse(const json::Json& value);

// The prompt for a batch of subtitle lines and the check of its reply.
class SubtitleTranslationPromptBuilder {
public:
    static QString systemPrompt();
    static SubtitleTranslationPromptRequest build(const QStringList& lines, const std::optional<QString>& source,
                                                  const QString& target);
    // The translations of the reply, trimmed; AIError when the reply does not
    // read or has another number of lines than `expected`.
    static QStringList parseTranslations(const QString& reply, qsizetype expected);
};

}  // namespace corvanel
