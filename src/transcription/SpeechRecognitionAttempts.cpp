/*
 * Turns a language into an ordered list of locales and runs speech engines over a file span until
 * one returns pieces. candidateLocales builds such a list, and recognizeFile walks it, trying the
 * engines in order for each locale. Each run happens on the pool and comes back as an
 * EngineOutcome, so retries, cancellation and the choice of the final error are all decided in the
 * coroutine. Before a run, and again after an allocation-limit error, reservedLocaleToRelease
 * picks a reserved locale to give up. Identifiers are compared in the spelling that key() gives
 * them.
 */
#include "transcription/SpeechRecognitionAttempts.h"

#include "platform/dispatch/AsyncSleep.h"
#include "platform/dispatch/CancellationError.h"
#include "platform/speech/SpeechAuthorization.h"
#include "platform/speech/SpeechEngine.h"
#include "transcription/TranscriptionError.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QHash>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <unicode/locid.h>

namespace corvanel::attempts {

namespace {

// Order matters: candidateLocales puts these ahead of the requested variant, so "en" starts with
// en-GB, then en-US. A language with no entry gets an empty list from value().
const QHash<QString, QStringList>& preferredRegionalLocales() {
    static const QHash<QString, QStringList> table{
        {QStringLiteral("en"), {QStringLiteral("en-GB"), QStringLiteral("en-US")}},
        {QStringLiteral("ja"), {QStringLiteral("ja-JP")}},
        {QStringLiteral("zh"), {QStringLiteral("zh-CN"), QStringLiteral("zh-Hans-CN"), QStringLiteral("zh-Hant-TW")}},
        {QStringLiteral("ko"), {QStringLiteral("ko-KR")}},
        {QStringLiteral("de"), {QStringLiteral("de-DE")}},
        {QStringLiteral("fr"), {QStringLiteral("fr-FR")}},
        {QStringLiteral("es"), {QStringLiteral("es-ES")}},
    };
    return table;
}

// Carries a failure as a value, because C++ forbids co_await inside a catch handler and
// recognizeFile has to wait before one of its retries.
struct EngineOutcome {
    std::vector<RawSeg> pieces;
    std::exception_ptr error;
};

QString key(QString identifier) { return identifier.trimmed().replace(QLatin1Char('_'), QLatin1Char('-')); }

// One engine run on the pool; partial pieces hop to the main thread while
// `alive` holds.
QFuture<EngineOutcome> runOnPool(const Context& context, std::shared_ptr<SpeechEngine> engine,
                                 SpeechRecognitionRequest request) {
    return QtConcurrent::run(context.pool, [engine = std::move(engine), request = std::move(request)]() {
        EngineOutcome outcome;
        try {
            outcome.pieces = engine->recognize(request);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
}

// The engine error inside an outcome, when it is one.
const SpeechEngineError* engineError(const std::exception_ptr& error, SpeechEngineError& holder) {
    // `error` must not be null, since rethrowing a null exception_ptr is undefined. The exception
    // is copied into `holder`, so the returned pointer is valid only as long as the caller's
    // holder is.
    try {
        std::rethrow_exception(error);
    } catch (const SpeechEngineError& e) {
        holder = e;
        return &holder;
    } catch (...) {
    }
    return nullptr;
}

void releaseReservedLocaleIfNeeded(SpeechEngine& engine, const QString& locale, bool force) {
    const auto victim =
        reservedLocaleToRelease(engine.reservedLocales(), {locale}, engine.maximumReservedLocales(), force);
    if (victim)
        engine.releaseReservedLocale(*victim);
}

}  // namespace

// ICU reads the language from the tag; if it finds none, the text before the first "-" is used.
// Empty input therefore gives "en".
QString primaryLanguageCode(const QString& identifier) {
    const QByteArray bcp = key(identifier).toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(bcp.constData(), status);
    if (U_SUCCESS(status) && locale.getLanguage() && *locale.getLanguage())
        return QString::fromLatin1(locale.getLanguage());
    const QStringList parts = key(identifier).split(QLatin1Char('-'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? QStringLiteral("en") : parts.first();
}

// The first occurrence keeps its place, and the comparison is case-sensitive: "en_GB", "en-GB",
// "en-US" becomes "en-GB", "en-US".
QStringList normaliseLocaleIdentifiers(const QStringList& identifiers) {
    QStringList out;
    for (const QString& identifier : identifiers) {
        const QString k = key(identifier);
        if (!k.isEmpty() && !out.contains(k))
            out << k;
    }
    return out;
}

// For "en_AU" with "en_US", "en-AU" and "fr-FR" supported, the result is en-GB, en-US, en-AU:
// table first, then the request, then supported ones not yet listed. A bare code is added only
// when nothing else was found, so the list is never empty.
QStringList candidateLocales(const QString& language, const QStringList& supportedLocales) {
    QString requested = key(language);
    if (requested.isEmpty())
        requested = QStringLiteral("en");
    const QString base = primaryLanguageCode(requested);
    QStringList list = preferredRegionalLocales().value(base);
    if (requested.contains(QLatin1Char('-')))
        list << requested;
    QStringList supported;
    for (const QString& locale : supportedLocales)
        if (primaryLanguageCode(locale) == base)
            supported << key(locale);
    // Sorting makes the order of attempts independent of the order in which the supported locales
    // were passed.
    std::sort(supported.begin(), supported.end());
    list << supported;
    if (list.isEmpty())
        list << requested;
    return normaliseLocaleIdentifiers(list);
}

// With a maximum of 2, "en-US" and "ja-JP" reserved and "fr-FR" requested, this gives "en-US", the
// first one not requested. Requesting "ja_JP" instead gives nothing unless forced, as it is
// already reserved. The identifier is returned as the engine spelled it, not normalised.
std::optional<QString> reservedLocaleToRelease(const QStringList& reserved, const QStringList& requested,
                                               int maximum, bool force) {
    if (maximum < 1)
        return std::nullopt;
    if (!force && reserved.size() < maximum)
        return std::nullopt;
    QStringList keys;
    for (const QString& r : requested)
        keys << key(r);
    if (!force)
        for (const QString& r : reserved)
            if (keys.contains(key(r)))
                return std::nullopt;
    for (const QString& r : reserved)
        if (!keys.contains(key(r)))
            return r;
    return std::nullopt;
}

// `context` is held by reference across every suspension, so the caller must keep it alive until
// the task finishes.
QCoro::Task<std::vector<RawSeg>> recognizeFile(const Context& context, QString path, double spanStart,
                                               double spanEnd, QStringList candidates,
                                               std::function<void(std::vector<RawSeg>)> onPartial) {
    const QStringList locales = normaliseLocaleIdentifiers(candidates);
    if (locales.isEmpty())
        throw TranscriptionError::recognizerUnavailable(QStringLiteral("und"));
    std::exception_ptr outcome;
    for (const QString& locale : locales) {
        if (context.token.isCancelled())
            throw CancellationError();
        // Reset for each locale, so an earlier locale's error is forgotten. It stands if the last
        // engine does not support this locale, even when an earlier engine ran and failed.
        outcome = std::make_exception_ptr(TranscriptionError::recognizerUnavailable(locale));
        for (std::size_t index = 0; index < context.engines.size(); ++index) {
            const auto& engine = context.engines[index];
            // Only the last engine's outcome is reported; the ones before it
            // fall through to it silently.
            const bool last = index + 1 == context.engines.size();
            if (!engine->supports(locale))
                continue;
            releaseReservedLocaleIfNeeded(*engine, locale, false);
            // Both flags outlive the retry loop, so each kind of retry happens at most once per
            // engine and locale, which bounds it to three runs.
            bool retriedDenial = false;
            bool retriedLimit = false;
            for (;;) {
                // A fresh flag for each run: partial pieces still queued when the run ends are
                // dropped instead of arriving after its result or during the next attempt.
                auto alive = std::make_shared<std::atomic<bool>>(true);
                SpeechRecognitionRequest request;
                request.path = path;
                request.locale = locale;
                request.spanStart = spanStart;
                request.spanEnd = spanEnd;
                request.token = context.token;
                request.threads = context.threads;
                if (onPartial) {
                    request.onPartial = [alive, onPartial](const std::vector<SpeechPiece>& pieces) {
                        QMetaObject::invokeMethod(
                            QCoreApplication::instance(),
                            [alive, onPartial, pieces] {
                                if (alive->load())
                                    onPartial(pieces);
                            },
                            Qt::QueuedConnection);
                    };
                }
                QFuture<EngineOutcome> running = runOnPool(context, engine, std::move(request));
                EngineOutcome result = co_await running;
                alive->store(false);
                // A result that arrives after cancellation is not used.
                if (context.token.isCancelled())
                    throw CancellationError();
                if (!result.error) {
                    if (!result.pieces.empty())
                        co_return result.pieces;
                    // Finding no speech is not final: the next engine or locale still gets its
                    // turn.
                    if (last)
                        outcome = std::make_exception_ptr(TranscriptionError::noSpeechRecognized());
                    break;
                }
                if (isCancellationError(result.error))
                    throw CancellationError();
                SpeechEngineError holder(QString(), 0, QString());
                const SpeechEngineError* error = engineError(result.error, holder);
                if (error && !retriedDenial &&
                    isTransientAuthorizationDenial(*error, SpeechAuthorization::status())) {
                    retriedDenial = true;
                    QCoro::Task<bool> waiting = sleepFor(0.8, context.token);
                    const bool waited = co_await waiting;
                    if (!waited || context.token.isCancelled())
                        throw CancellationError();
                    continue;
                }
                if (error && !retriedLimit && isLocaleAllocationLimitError(*error)) {
                    retriedLimit = true;
                    // Forced, because the engine reported the limit even though the unforced check
                    // above may have found room or the locale already reserved.
                    releaseReservedLocaleIfNeeded(*engine, locale, true);
                    continue;
                }
                if (!last)
                    break;
                if (error && error->domain == speech::kErrorDomain && error->code == speech::kRecognizerUnavailable)
                    outcome = std::make_exception_ptr(TranscriptionError::recognizerUnavailable(locale));
                else
                    outcome = result.error;
                break;
            }
        }
    }
    // Never null here: the list was checked to be non-empty, and every pass sets an outcome.
    std::rethrow_exception(outcome);
}

}  // namespace corvanel::attempts
