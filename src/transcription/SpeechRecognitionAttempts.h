#pragma once

#include "platform/dispatch/Cancellation.h"
#include "transcription/RecognitionResultShaping.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QThreadPool;

namespace corvanel {

class SpeechEngine;

// Recognition of one file span, trying each candidate locale and, for each,
// each engine in order (imported models first, then PocketSphinx): the first
// that finds speech wins.
namespace attempts {

// The language code of a locale identifier ("en" for "en-US").
QString primaryLanguageCode(const QString& identifier);
// Trimmed, "_" as "-", empty ones and repeats dropped; order kept.
QStringList normaliseLocaleIdentifiers(const QStringList& identifiers);
// The table's regional variants, the requested identifier when regional,
// then every supported locale of the same language in text order.
QStringList candidateLocales(const QString& language, const QStringList& supported);

// The locale to free before loading `requested` (nothing when none must go).
std::optional<QString> reservedLocaleToRelease(const QStringList& reserved, const QStringList& requested,
                                               int maximum, bool force);

struct Context {
    std::vector<std::shared_ptr<SpeechEngine>> engines;
    QThreadPool* pool = nullptr;
    CancellationToken token;
    int threads = 1;
};

// Pieces in file time, never empty. Throws TranscriptionError (the last
// locale's outcome), SpeechEngineError, or CancellationError. `onPartial`
// runs on the main thread. Runs on the main thread; engines run on the pool.
QCoro::Task<std::vector<RawSeg>> recognizeFile(const Context& context, QString path, double spanStart,
                                               double spanEnd, QStringList candidates,
                                               std::function<void(std::vector<RawSeg>)> onPartial);

}  // namespace attempts
}  // namespace corvanel
