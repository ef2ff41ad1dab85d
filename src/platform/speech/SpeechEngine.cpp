/*
 * Builds the error record shared by the engines and supplies the base class's locale matching and
 * its default of no live stream.
 */
#include "platform/speech/SpeechEngine.h"

namespace corvanel {

// what_ is declared last, so it is built from the finished description member, not the moved-from
// argument.
SpeechEngineError::SpeechEngineError(QString domain_, int code_, QString description_, QString failureReason_,
                                     QString recoverySuggestion_)
    : domain(std::move(domain_)),
      code(code_),
      description(std::move(description_)),
      failureReason(std::move(failureReason_)),
      recoverySuggestion(std::move(recoverySuggestion_)),
      what_(description.toUtf8()) {}

// "en_us" matches a listed "en-US".
bool SpeechEngine::supports(const QString& locale) const {
    QString key = locale.trimmed();
    key.replace(QLatin1Char('_'), QLatin1Char('-'));
    return locales().contains(key, Qt::CaseInsensitive);
}

std::unique_ptr<SpeechStream> SpeechEngine::makeStream(const QString&) { return nullptr; }

}  // namespace corvanel
