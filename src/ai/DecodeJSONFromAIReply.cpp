/*
 * Cuts the JSON object out of a model's reply and words the error when decoding it fails. The
 * reply loses its code fences, is cut from the first to the last brace, has its line breaks
 * flattened and is then checked for broken UTF-16, so the caller can turn the result into UTF-8
 * for the parser.
 */
#include "ai/DecodeJSONFromAIReply.h"

#include "model/FeatureStringKey.h"
#include "model/LocalizationManager.h"
#include "model/TextSanitizers.h"

namespace corvanel::detail {
namespace {

QString shown(FeatureStringKey key, const QStringList& arguments = {}) {
    return LocalizationManager::shared().localizedString(key, arguments);
}

}  // namespace

QString jsonObjectTextFromAIReply(const QString& reply) {
    QString text = reply;
    text.remove(QStringLiteral("```json"));
    text.remove(QStringLiteral("```"));
    const qsizetype first = text.indexOf(u'{');
    const qsizetype last = text.lastIndexOf(u'}');
    // Also catches a closing brace that comes before the only opening one: "} {" gives first 2 and
    // last 0.
    if (first < 0 || last < 0 || first >= last)
        throw AIError::invalidResponse(shown(FeatureStringKey::aiSettingsErrorNoJSONObject));
    QString cleaned = text.mid(first, last - first + 1);
    // The pair goes first so that it becomes one blank, not two. Raw line breaks are not allowed
    // inside JSON strings, so a reply that has them there would otherwise not parse.
    cleaned.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    cleaned.replace(u'\n', u' ');
    cleaned.replace(u'\r', u' ');
    cleaned.replace(u'\t', u' ');
    // A lone surrogate has no UTF-8 form.
    for (qsizetype i = 0; i < cleaned.size(); ++i) {
        const QChar c = cleaned.at(i);
        if (c.isHighSurrogate() && i + 1 < cleaned.size() && cleaned.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            throw AIError::invalidResponse(shown(FeatureStringKey::aiSettingsErrorNotUTF8));
    }
    return cleaned;
}

AIError decodeFailure(const std::exception_ptr& error, const QString& cleaned) {
    return AIError::invalidResponse(shown(FeatureStringKey::aiSettingsErrorDecodeFailed, {errorDescription(error)}) +
                                    QStringLiteral("\n\n") +
                                    shown(FeatureStringKey::aiSettingsErrorDecodeRaw, {leftGraphemes(cleaned, 220)}));
}

}  // namespace corvanel::detail
