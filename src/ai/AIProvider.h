#pragma once

#include "ai/DictationDiff.h"
#include "ai/Explanation.h"
#include "ai/VocabCard.h"

#include <QCoro/QCoroTask>

namespace corvanel {

// A language-model backend. Main thread only; the operations fail with
// AIError (or pass a transport failure on).
class AIProvider {
public:
    virtual ~AIProvider() = default;
    virtual QCoro::Task<Explanation> explain(QString text, QString sourceLanguageCode) = 0;
    virtual QCoro::Task<DictationDiff> compareDictation(QString expected, QString received,
                                                       QString languageCode) = 0;
    virtual QCoro::Task<QList<VocabCardResponse>> generateVocabCards(QList<VocabCardRequest> requests,
                                                                     QString languageCode) = 0;
};

// The placeholder provider: every request fails with notAvailableOffline.
class OnDeviceProvider final : public AIProvider {
public:
    QCoro::Task<Explanation> explain(QString text, QString sourceLanguageCode) override;
    QCoro::Task<DictationDiff> compareDictation(QString expected, QString received, QString languageCode) override;
    QCoro::Task<QList<VocabCardResponse>> generateVocabCards(QList<VocabCardRequest> requests,
                                                             QString languageCode) override;
};

// English language names for prompts: by the first two characters of a study
// language code, and by the whole interface language identifier.
QString sourceLanguageDisplayName(const QString& code);
QString interfaceLanguageDisplayName(const QString& identifier);

}  // namespace corvanel
