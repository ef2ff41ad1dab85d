/*
 * Sends explanation and translation requests to the configured cloud service or the on-device
 * model, according to the stored mode. A fixed mode uses its one backend and reports that
 * backend's error. The automatic mode tries the cloud, then the on-device model, and collects what
 * went wrong into one text. Its one-shot requests go through firstAnswer; its streams run in
 * runAutomatic, which, like runCloudOnly, owns an AutoRun holding the producer and the current
 * source. Cancellation is kept apart from backend failures throughout, so that it does not start
 * the next backend.
 */
#include "ai/LearningAIProviderRouter.h"

#include "ai/AIError.h"
#include "ai/AIExplanationGate.h"
#include "ai/AIFailureText.h"
#include "ai/AIResponseCache.h"
#include "ai/CloudAIConfiguration.h"
#include "ai/CloudAIProvider.h"
#include "ai/StreamEnding.h"
#include "model/FeatureStringKey.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"

namespace corvanel {
namespace {

// What failed at the configured service, with its address. A base URL the
// transport could not use is told as the settings' own check tells it,
// which says where to mend it.
QString cloudFailure(const std::exception_ptr& failure) {
    const QString text = cloudFailureText(failure, CloudAIConfiguration::effectiveConfiguration().baseURL);
    // The case is recognised by comparing localized texts, so both sides must come from the same
    // string key. If the settings check finds nothing to report, the first text stands.
    if (text == localized(FeatureStringKey::aiSettingsErrorInvalidBaseURL))
        return CloudAIConfiguration::validationMessage().value_or(text);
    return text;
}

// The configured service's failure as the person reads it; cancellations
// and texts that say nothing more pass unchanged.
[[noreturn]] void rethrowCloudFailure(const std::exception_ptr& failure) {
    // Cancellation keeps its own exception, since callers recognise it by isCancellation and not
    // by its text.
    if (isCancellation(failure))
        std::rethrow_exception(failure);
    const QString text = cloudFailure(failure);
    // When the wording would not change, the original exception goes on and its type is kept;
    // otherwise the new text travels in an AIError.
    if (text == errorDescription(failure))
        std::rethrow_exception(failure);
    throw AIError::invalidResponse(text);
}

// Whether the on-device model's sentence belongs with the failures: an
// on-device model that was never set up failed nothing, so it would only
// bury what the configured service said.
bool recordsOnDeviceStatus(const SystemModelAvailabilityStatus& status, const QStringList& failures) {
    // With no earlier failure the status is recorded even for a model never set up, so that the
    // list does not stay empty. After a cloud failure, that same status is left out.
    return status.state != SystemModelAvailabilityStatus::State::modelServerNotSetUp || failures.isEmpty();
}

// The text of an automatic request that nothing answered.
QString nothingAnsweredText(const LearningExplanationInput& input, const QStringList& failures, bool cloudAvailable,
                            bool onDeviceAvailable) {
    const LearningExplanationPrompting* prompting = LearningExplanationPrompting::installed();
    // Without an installed prompting object, any source text that is more than blanks counts as
    // explainable.
    const bool explainable =
        prompting ? prompting->hasExplainableContent(input) : !input.sourceText.trimmed().isEmpty();
    // Missing material is told first, whatever the backends reported: no service could have
    // answered such a request.
    if (!explainable) {
        return input.intent == LearningExplanationIntent::song ? AIExplanationGate::noSongMaterialMessage()
                                                               : AIExplanationGate::noTranscriptMessage();
    }
    // Once a backend was available, its recorded failures are the answer. With none available, the
    // text asks for an API key instead and the recorded failures are not shown.
    if (cloudAvailable || onDeviceAvailable)
        return failures.join(u' ');
    return AIExplanationGateBlockReason::manualAPIKeyRequired().message();
}

// The automatic order for one-shot requests: the cloud (when a key exists and
// the configuration is valid), then the on-device model. The answer of the
// first that answers, or nothing with each failure recorded. A cancellation
// ends the request: it is not a backend's failure.
template <class T>
QCoro::Task<std::optional<T>> firstAnswer(std::function<QCoro::Task<T>()> cloud,
                                          std::function<QCoro::Task<T>(AIResponseCache&)> onDevice,
                                          QStringList& failures, CancellationToken token) {
    // The outcome of one backend call: either the value or the exception, so that the caller can
    // go on to the next backend without a handler of its own.
    struct Attempt {
        std::optional<T> value;
        std::exception_ptr failure;
    };
    // The lambda is a coroutine that reads `token` by reference. That holds because the lambda and
    // the token both live in this function's frame, which awaits every attempt before it ends.
    const auto attempt = [&token](QCoro::Task<T> task) -> QCoro::Task<Attempt> {
        Attempt result;
        try {
            result.value = co_await task;
        } catch (...) {
            result.failure = std::current_exception();
        }
        // After a cancelled token, any error counts as cancellation, because a backend may report
        // the interruption as an ordinary failure. A value that arrived in spite of it is still
        // returned.
        if (result.failure && (isCancellation(result.failure) || token.isCancelled()))
            throw CancellationError();
        co_return result;
    };
    if (CloudAIConfiguration::isCloudAIAvailable()) {
        // An invalid configuration is recorded as the cloud's failure without sending a request,
        // and the on-device model still gets its turn.
        if (const std::optional<QString> validation = CloudAIConfiguration::validationMessage()) {
            failures.append(*validation);
        } else {
            QCoro::Task<Attempt> attempting = attempt(cloud());
            Attempt result = co_await attempting;
            if (result.value)
                co_return std::move(result.value);
            // An attempt without a value carries an exception here, so there is always something
            // to word.
            failures.append(cloudFailure(result.failure));
        }
    }
    // No private cloud model answers here; saying so would only hide the
    // failure that matters (the configured server's own).
    const SystemModelAvailabilityStatus status = SystemModelAvailabilityStatus::current();
    // The on-device model ends the order: when it is unavailable, the caller gets nothing and
    // builds the error from `failures`.
    if (!status.isAvailable()) {
        if (recordsOnDeviceStatus(status, failures))
            failures.append(status.message);
        co_return std::nullopt;
    }
    QCoro::Task<Attempt> attempting = attempt(onDevice(AIResponseCache::shared()));
    Attempt result = co_await attempting;
    if (result.value)
        co_return std::move(result.value);
    failures.append(errorDescription(result.failure));
    co_return std::nullopt;
}

// The state of one streamed request. It is created with new and handed to runAutomatic or
// runCloudOnly, whose first step takes ownership; helpers such as forward only borrow the pointer.
// `source` starts empty and is replaced when a backend is started.
struct AutoRun {
    AsyncStreamProducer<ExplanationStreamUpdate> producer;
    LearningExplanationInput input;
    bool bypassCache;
    AsyncStream<ExplanationStreamUpdate> source;
    QStringList failures;
    // The source is the configured service: its failures name it.
    bool fromCloud = false;
};

// Passes the source's updates on. True when it delivered any; false when it
// ended empty or failed before its first update (the failure is recorded).
// A failure after updates, and any cancellation, propagate.
QCoro::Task<bool> forward(AutoRun* run) {
    const CancellationToken token = run->producer.token();
    // Marks the point of no return: once an update has reached the reader, another backend must
    // not start, or two answers would be mixed in one stream.
    bool passed = false;
    for (;;) {
        std::optional<ExplanationStreamUpdate> update;
        std::exception_ptr failure;
        try {
            auto next = run->source.next();
            update = co_await next;
        } catch (...) {
            failure = std::current_exception();
        }
        // Checked before the failure, so an error that the cancellation itself caused is not
        // recorded against the backend.
        if (token.isCancelled())
            throw CancellationError();
        if (failure) {
            if (passed || isCancellation(failure))
                std::rethrow_exception(failure);
            // The cloud's failure is worded with its address, the on-device one as it describes
            // itself.
            run->failures.append(run->fromCloud ? cloudFailure(failure) : errorDescription(failure));
            co_return false;
        }
        // No update means the source has ended. The result is true if at least one came through,
        // and false lets the caller try the next backend.
        if (!update)
            co_return passed;
        run->producer.yield(std::move(*update));
        passed = true;
    }
}

QCoro::Task<> runAutomatic(AutoRun* run) {
    // From here on the coroutine frame owns the run and frees it on every way out. `producer` is a
    // reference into it and must not be used beyond that.
    std::unique_ptr<AutoRun> owned(run);
    AsyncStreamProducer<ExplanationStreamUpdate>& producer = run->producer;
    const CancellationToken token = producer.token();
    // Reads run->source when the stream is terminated, not now, so it cancels whichever backend is
    // active at that moment.
    producer.setOnTermination([run] { run->source.cancel(); });
    std::exception_ptr failure;
    try {
        const bool cloudAvailable = CloudAIConfiguration::isCloudAIAvailable();
        if (cloudAvailable) {
            if (const std::optional<QString> validation = CloudAIConfiguration::validationMessage()) {
                run->failures.append(*validation);
            } else {
                run->source = CloudAIProvider::standard()->explanationStream(run->input, run->bypassCache);
                // Must be set before forward runs, which reads it to word a failure, and reset
                // before the on-device source takes over; otherwise that model's error would be
                // blamed on the configured service.
                run->fromCloud = true;
                QCoro::Task<bool> forwarding = forward(run);
                if (co_await forwarding) {
                    producer.finish();
                    co_return;
                }
                run->fromCloud = false;
            }
        }
        // Read once, so that the decision, the recorded message and the final text all rest on the
        // same state.
        const SystemModelAvailabilityStatus status = SystemModelAvailabilityStatus::current();
        if (status.isAvailable()) {
            run->source = SystemModelProvider(AIResponseCache::shared()).explanationStream(run->input);
            QCoro::Task<bool> forwarding = forward(run);
            if (co_await forwarding) {
                producer.finish();
                co_return;
            }
        } else if (recordsOnDeviceStatus(status, run->failures)) {
            run->failures.append(status.message);
        }
        // Thrown inside the try on purpose of a single exit: this text, a cancellation and a
        // failure after updates all reach endStream through the handler below.
        throw AIError::invalidResponse(
            nothingAnsweredText(run->input, run->failures, cloudAvailable, status.isAvailable()));
    } catch (...) {
        failure = std::current_exception();
    }
    // The failure is passed on unchanged, unlike in runCloudOnly, which rewords it at this step.
    endStream(producer, token, failure, [](const std::exception_ptr& f) { std::rethrow_exception(f); });
}

// The configured service alone: its updates pass on, its failure is told
// as the person reads it.
QCoro::Task<> runCloudOnly(AutoRun* run) {
    std::unique_ptr<AutoRun> owned(run);
    AsyncStreamProducer<ExplanationStreamUpdate>& producer = run->producer;
    const CancellationToken token = producer.token();
    producer.setOnTermination([run] { run->source.cancel(); });
    // There is no second backend here, so the updates are passed on directly and forward's record
    // of failures is not needed.
    run->source = CloudAIProvider::standard()->explanationStream(run->input, run->bypassCache);
    std::exception_ptr failure;
    try {
        for (;;) {
            auto next = run->source.next();
            std::optional<ExplanationStreamUpdate> update = co_await next;
            // Both cases leave the loop without a failure; endStream also receives the token and
            // so can tell them apart.
            if (token.isCancelled() || !update)
                break;
            producer.yield(std::move(*update));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The rewording happens at the end of the stream, so it also covers a failure that comes after
    // some updates.
    endStream(producer, token, failure, [](const std::exception_ptr& f) { rethrowCloudFailure(f); });
}

}  // namespace

// translateSubtitleLines throws this text and isSetupFailure compares against it, so both must
// take it from here.
QString LearningAIProviderRouter::noTranslationServiceMessage() {
    return LocalizationManager::shared().localizedString(QStringLiteral("ios.subtitleDisplay.translationNoService"));
}

// Recognises a failure by its whole text, in the language now in use. A text joined from two
// failures therefore does not match, even if each part would on its own.
bool LearningAIProviderRouter::isSetupFailure(const QString& failure) {
    if (failure.isEmpty())
        return false;
    const FeatureStringKey settingsTexts[] = {
        FeatureStringKey::aiSettingsErrorAPIKeyNotConfigured,
        FeatureStringKey::aiSettingsErrorInvalidBaseURL,
        FeatureStringKey::aiSettingsBaseURLPlainHTTP,
        FeatureStringKey::aiSettingsInvalidBaseURL,
        FeatureStringKey::aiSettingsInvalidModel,
    };
    for (const FeatureStringKey key : settingsTexts)
        if (failure == localized(key))
            return true;
    if (failure == noTranslationServiceMessage() ||
        failure == CloudAIConfiguration::missingAPIKeyError().localizedDescription())
        return true;
    // The on-device message counts only while the model needs setup; the same model being
    // unavailable for another reason is not a setup failure.
    const SystemModelAvailabilityStatus onDevice = SystemModelAvailabilityStatus::current();
    return onDevice.needsSetup() && failure == onDevice.message;
}

LearningAIProviderMode LearningAIProviderRouter::currentMode() {
    // A stored value that matches no mode falls back to automatic.
    return fromRawValue<LearningAIProviderMode>(SettingsManager::shared().aiProviderMode())
        .value_or(LearningAIProviderMode::automatic);
}

AIBackend LearningAIProviderRouter::resolveBackend(LearningAIProviderMode mode,
                                                   const SystemModelAvailabilityStatus& onDevice,
                                                   const SystemCloudModelAvailabilityStatus& privateCloud,
                                                   bool cloudAvailable) {
    // A fixed mode does not fall back to another backend: `cloud` without an available cloud gives
    // `unavailable`, even if the on-device model is ready. In automatic mode with only the
    // on-device model ready, the first two checks fail and the result is `onDevice`.
    switch (mode) {
        case LearningAIProviderMode::automatic:
            if (cloudAvailable)
                return AIBackend::thirdPartyCloud;
            if (privateCloud.isAvailable())
                return AIBackend::privateCloudCompute;
            if (onDevice.isAvailable())
                return AIBackend::onDevice;
            return AIBackend::unavailable;
        case LearningAIProviderMode::onDevice:
            return onDevice.isAvailable() ? AIBackend::onDevice : AIBackend::unavailable;
        case LearningAIProviderMode::cloud:
            return cloudAvailable ? AIBackend::thirdPartyCloud : AIBackend::unavailable;
    }
    // Reached only by a value outside the enumerators handled above.
    return AIBackend::unavailable;
}

QList<AIBackend> LearningAIProviderRouter::candidateBackends(const SystemModelAvailabilityStatus& onDevice,
                                                             const SystemCloudModelAvailabilityStatus& privateCloud,
                                                             bool cloudAvailable) {
    // The order matches the automatic case of resolveBackend, so the first entry is what that case
    // would choose. The list is empty where it would return `unavailable`. A change of order
    // belongs in both.
    QList<AIBackend> backends;
    if (cloudAvailable)
        backends.append(AIBackend::thirdPartyCloud);
    if (privateCloud.isAvailable())
        backends.append(AIBackend::privateCloudCompute);
    if (onDevice.isAvailable())
        backends.append(AIBackend::onDevice);
    return backends;
}

AsyncStream<ExplanationStreamUpdate> LearningAIProviderRouter::explanationStream(const LearningExplanationInput& input,
                                                                                 bool bypassCache) {
    // The mode is read once per request, so a later change of the setting does not move a running
    // stream to another backend.
    switch (currentMode()) {
        case LearningAIProviderMode::onDevice:
            return SystemModelProvider(AIResponseCache::shared()).explanationStream(input);
        case LearningAIProviderMode::cloud:
            // The missing key is delivered through the stream, so the caller handles it in the
            // same place as a failure during the request.
            if (!CloudAIConfiguration::isCloudAIAvailable())
                return AsyncStream<ExplanationStreamUpdate>::failed(
                    std::make_exception_ptr(CloudAIConfiguration::missingAPIKeyError()));
            {
                auto [stream, producer] = AsyncStream<ExplanationStreamUpdate>::create();
                // The producer moves into the run, while the stream stays here for the caller. The
                // last value marks the source as the cloud.
                auto* run = new AutoRun{std::move(producer), input, bypassCache, {}, {}, true};
                // A QCoro task starts at the call, so the coroutine has already run to its first
                // suspension when the stream is returned. The handle is dropped at the end of this
                // block; the run belongs to the coroutine, not to the handle.
                QCoro::Task<> running = runCloudOnly(run);  // runs on by itself
                return std::move(stream);
            }
        case LearningAIProviderMode::automatic:
            break;
    }
    auto [stream, producer] = AsyncStream<ExplanationStreamUpdate>::create();
    // fromCloud keeps its default of false; runAutomatic sets it only while the cloud is the
    // source.
    auto* run = new AutoRun{std::move(producer), input, bypassCache, {}, {}};
    QCoro::Task<> running = runAutomatic(run);  // runs on by itself
    return std::move(stream);
}

AsyncStream<ExplanationStreamUpdate> LearningAIProviderRouter::explanationStream(const QString& text,
                                                                                 const QString& sourceLanguageCode) {
    // Plain text becomes a transcript input and does not bypass the cache.
    return explanationStream(LearningExplanationInput::transcriptInput(text, sourceLanguageCode, std::nullopt), false);
}

// The input is taken by value: a coroutine may resume after the caller's argument is gone, and a
// reference would then dangle.
QCoro::Task<Explanation> LearningAIProviderRouter::explain(LearningExplanationInput input) {
    const LearningAIProviderMode mode = currentMode();
    if (mode == LearningAIProviderMode::onDevice) {
        // The provider is a local of this frame and so outlives the task awaited on it.
        SystemModelProvider provider(AIResponseCache::shared());
        QCoro::Task<Explanation> explaining = provider.explain(input);
        Explanation explanation = co_await explaining;
        co_return explanation;
    }
    if (mode == LearningAIProviderMode::cloud) {
        if (!CloudAIConfiguration::isCloudAIAvailable())
            throw CloudAIConfiguration::missingAPIKeyError();
        std::unique_ptr<CloudAIProvider> provider = CloudAIProvider::standard();
        std::exception_ptr failure;
        try {
            QCoro::Task<Explanation> explaining = provider->explain(input);
            Explanation explanation = co_await explaining;
            co_return explanation;
        } catch (...) {
            failure = std::current_exception();
        }
        // Does not return: it throws the reworded failure, or the original one for a cancellation.
        // It stands after the handler because the exception was kept in `failure`.
        rethrowCloudFailure(failure);
    }
    QStringList failures;
    // Read before the request, so the final text judges the cloud by its state at the start, even
    // if the key changes during the wait.
    const bool cloudAvailable = CloudAIConfiguration::isCloudAIAvailable();
    // The first lambda is itself a coroutine, and its captures live in the closure, not in its
    // frame. firstAnswer keeps the closure in a parameter until the attempt is over; calling a
    // temporary lambda here instead would leave `input` dangling after the first suspension.
    QCoro::Task<std::optional<Explanation>> answering = firstAnswer<Explanation>(
        [input]() -> QCoro::Task<Explanation> {
            std::unique_ptr<CloudAIProvider> provider = CloudAIProvider::standard();
            QCoro::Task<Explanation> explaining = provider->explain(input);
            Explanation explanation = co_await explaining;
            co_return explanation;
        },
        [input](AIResponseCache& cache) { return SystemModelProvider(cache).explain(input); }, failures,
        CancellationToken());
    std::optional<Explanation> answer = co_await answering;
    // An empty answer means that every backend tried or skipped has had its say in `failures`,
    // from which the error is built.
    if (answer)
        co_return std::move(*answer);
    throw AIError::invalidResponse(
        nothingAnsweredText(input, failures, cloudAvailable, SystemModelAvailabilityStatus::current().isAvailable()));
}

QCoro::Task<Explanation> LearningAIProviderRouter::explain(QString text, QString sourceLanguageCode) {
    // Awaits the other overload, so the choice of backend is made in one place.
    QCoro::Task<Explanation> explaining =
        explain(LearningExplanationInput::transcriptInput(text, sourceLanguageCode, std::nullopt));
    Explanation explanation = co_await explaining;
    co_return explanation;
}

QCoro::Task<QStringList> LearningAIProviderRouter::translateSubtitleLines(QStringList lines,
                                                                          std::optional<QString> source,
                                                                          QString target, CancellationToken token) {
    // Follows the same three branches as explain, but hands the caller's token to the provider
    // and, in automatic mode, to firstAnswer as well, so a cancelled translation does not go on to
    // the next backend.
    const LearningAIProviderMode mode = currentMode();
    if (mode == LearningAIProviderMode::onDevice) {
        SystemModelProvider provider(AIResponseCache::shared());
        QCoro::Task<QStringList> translating = provider.translateSubtitleLines(lines, source, target, token);
        QStringList translations = co_await translating;
        co_return translations;
    }
    if (mode == LearningAIProviderMode::cloud) {
        if (!CloudAIConfiguration::isCloudAIAvailable())
            throw CloudAIConfiguration::missingAPIKeyError();
        std::unique_ptr<CloudAIProvider> provider = CloudAIProvider::standard();
        std::exception_ptr failure;
        try {
            QCoro::Task<QStringList> translating = provider->translateSubtitleLines(lines, source, target, token);
            QStringList translations = co_await translating;
            co_return translations;
        } catch (...) {
            failure = std::current_exception();
        }
        // Throws in every case, so the automatic path below is not entered from the cloud mode.
        rethrowCloudFailure(failure);
    }
    const bool cloudAvailable = CloudAIConfiguration::isCloudAIAvailable();
    QStringList failures;
    // The lines, languages and token are captured by value, since the cloud lambda reads them
    // after it has been suspended.
    QCoro::Task<std::optional<QStringList>> answering = firstAnswer<QStringList>(
        [lines, source, target, token]() -> QCoro::Task<QStringList> {
            std::unique_ptr<CloudAIProvider> provider = CloudAIProvider::standard();
            QCoro::Task<QStringList> translating = provider->translateSubtitleLines(lines, source, target, token);
            QStringList translations = co_await translating;
            co_return translations;
        },
        [lines, source, target, token](AIResponseCache& cache) {
            return SystemModelProvider(cache).translateSubtitleLines(lines, source, target, token);
        },
        failures, token);
    std::optional<QStringList> answer = co_await answering;
    if (answer)
        co_return std::move(*answer);
    // Nothing could have answered: say what is missing rather than each absence.
    if (!cloudAvailable && !SystemModelAvailabilityStatus::current().isAvailable())
        throw AIError::invalidResponse(noTranslationServiceMessage());
    // At least one backend was available, so its own words are given. Two failures "A." and "B."
    // are told as "A. B.".
    throw AIError::invalidResponse(failures.join(u' '));
}

QCoro::Task<QString> OnDeviceAIConnectionTest::run() {
    // Asks the on-device model directly, whatever mode is set, with a fixed sentence in the study
    // language.
    SystemModelProvider provider(AIResponseCache::shared());
    QCoro::Task<Explanation> explaining = provider.explain(LearningExplanationInput::transcriptInput(
        QStringLiteral("This is a short test sentence."), SettingsManager::shared().studyLanguageCode(), std::nullopt));
    const Explanation explanation = co_await explaining;
    // All three parts are joined, so an answer in any one of them passes. Three empty parts give
    // two blanks, which trimming turns into the empty text checked below.
    const QString text = (explanation.breakdown + u' ' + explanation.culturalContext + u' ' +
                          explanation.keyPhrases.join(u' '))
                             .trimmed();
    if (text.isEmpty())
        throw AIError::invalidResponse(QStringLiteral("On-device AI returned an empty explanation"));
    co_return text;
}

QCoro::Task<QString> CloudAIConnectionTest::run() {
    // The key and the configuration are checked before a transport is made, so a setup problem is
    // told as such and not as a failed request.
    if (!CloudAIConfiguration::isCloudAIAvailable())
        throw CloudAIConfiguration::missingAPIKeyError();
    if (const std::optional<QString> validation = CloudAIConfiguration::validationMessage())
        throw AIError::invalidResponse(*validation);
    std::unique_ptr<CloudTransport> transport = CloudAIConfiguration::makeTransport();
    QCoro::Task<QString> sending = transport->send(
        {ChatMessage{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), QStringLiteral("Reply with exactly: OK")}}},
        false);
    const QString reply = co_await sending;
    // The reply is not compared with "OK": any text that is more than blanks passes and is
    // returned trimmed.
    const QString trimmed = reply.trimmed();
    if (trimmed.isEmpty())
        throw AIError::invalidResponse(QStringLiteral("AI returned an empty response"));
    co_return trimmed;
}

}  // namespace corvanel
