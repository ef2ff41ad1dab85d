/*
 * Supplies a provider that refuses its requests, and the language names used in prompts. Each
 * provider operation fails with notAvailableOffline and the name of the feature. The name
 * functions look codes up in fixed tables and answer English for what they do not find.
 */
#include "ai/AIProvider.h"

#include "ai/AIError.h"

#include <QHash>

namespace corvanel {

QCoro::Task<Explanation> OnDeviceProvider::explain(QString, QString) {
    throw AIError::notAvailableOffline(QStringLiteral("explain"));
    // Never reached, but the co_return makes this function a coroutine: the error is kept in the
    // task and comes out where the task is awaited, not at the call.
    co_return Explanation{};
}

QCoro::Task<DictationDiff> OnDeviceProvider::compareDictation(QString, QString, QString) {
    throw AIError::notAvailableOffline(QStringLiteral("gradeDictation"));
    co_return DictationDiff{};
}

QCoro::Task<QList<VocabCardResponse>> OnDeviceProvider::generateVocabCards(QList<VocabCardRequest>, QString) {
    throw AIError::notAvailableOffline(QStringLiteral("makeCards"));
    co_return QList<VocabCardResponse>{};
}

QString sourceLanguageDisplayName(const QString& code) {
    static const QHash<QString, QString> names{
        {QStringLiteral("zh"), QStringLiteral("Chinese")},  {QStringLiteral("ja"), QStringLiteral("Japanese")},
        {QStringLiteral("ko"), QStringLiteral("Korean")},   {QStringLiteral("de"), QStringLiteral("German")},
        {QStringLiteral("fr"), QStringLiteral("French")},   {QStringLiteral("es"), QStringLiteral("Spanish")},
        {QStringLiteral("pt"), QStringLiteral("Portuguese")}, {QStringLiteral("ar"), QStringLiteral("Arabic")},
    };
    if (code.size() < 2)
        return QStringLiteral("English");
    // "zh-Hans" is cut to "zh" and gives Chinese. The lookup is case-sensitive, so "ZH" gives
    // English.
    return names.value(code.left(2), QStringLiteral("English"));
}

QString interfaceLanguageDisplayName(const QString& identifier) {
    static const QHash<QString, QString> names{
        {QStringLiteral("zh-Hans"), QStringLiteral("Simplified Chinese")},
        {QStringLiteral("zh-Hant"), QStringLiteral("Traditional Chinese")},
        {QStringLiteral("ja"), QStringLiteral("Japanese")},
        {QStringLiteral("ko"), QStringLiteral("Korean")},
        {QStringLiteral("de"), QStringLiteral("German")},
        {QStringLiteral("fr"), QStringLiteral("French")},
        {QStringLiteral("es"), QStringLiteral("Spanish")},
        {QStringLiteral("pt"), QStringLiteral("Portuguese")},
        {QStringLiteral("ar"), QStringLiteral("Arabic")},
    };
    // Nothing is cut here, as the script decides between the two Chinese names; a bare "zh" or
    // "de-AT" gives English.
    return names.value(identifier, QStringLiteral("English"));
}

}  // namespace corvanel
