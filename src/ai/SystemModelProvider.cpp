/*
 * Serves explanations and subtitle translations from the on-device language model, and refuses the
 * tasks it does not take on. An explanation runs as a coroutine of its own that turns model
 * snapshots into parsed updates for a producer; explain() reads that same stream to its last
 * update. A translation asks the cache first, then waits for the whole reply, checks it and stores
 * it. The second provider has the same shape, but its status is fixed as unsupported, so its calls
 * end in errors.
 */
#include "ai/SystemModelProvider.h"

#include "ai/AIError.h"
#include "ai/AIResponseCache.h"
#include "ai/CloudAIProvider.h"
#include "ai/StreamEnding.h"
#include "ai/SubtitleTranslationPromptBuilder.h"
#include "ai/SystemLanguageModel.h"
#include "model/FeatureStringKey.h"
#include "model/LocalizationManager.h"
#include "platform/defaults/UserDefaults.h"
#include "transcription/UnicodeText.h"

#include <QDir>

namespace corvanel {
namespace {

// What one explanation run needs until its end. It lives on the heap because callbacks set during
// the run point into it.
struct OnDeviceExplainRun {
    AsyncStreamProducer<ExplanationStreamUpdate> producer;
    LearningExplanationInput input;
    AsyncStream<QString> response;
    QString rawText;
};

// Takes ownership of `run` and frees it when the coroutine ends, whether it succeeds or fails.
QCoro::Task<> runOnDeviceExplanation(OnDeviceExplainRun* run) {
    std::unique_ptr<OnDeviceExplainRun> owned(run);
    AsyncStreamProducer<ExplanationStreamUpdate>& producer = run->producer;
    const CancellationToken token = producer.token();
    std::exception_ptr failure;
    try {
        // Checked inside the try block, so an unavailable model reaches the reader as a failure of
        // the stream.
        const SystemModelAvailabilityStatus status = SystemModelAvailabilityStatus::current();
        if (!status.isAvailable())
            throw AIError::onDeviceUnavailable(status.message);
        const LearningExplanationPrompt prompt = CloudAIProvider::explanationPrompt(run->input);
        const bool song = run->input.intent == LearningExplanationIntent::song;
        // A song gets temperature 0.25 and up to 1800 tokens, other input 0.2 and 1200.
        const SystemLanguageModel::GenerationOptions options{song ? 0.25 : 0.2, song ? 1800 : 1200};
        run->response = SystemLanguageModel::shared().streamResponse(prompt.systemPrompt, prompt.userPrompt, options);
        // Set once run->response holds the model's stream, because that is what the callback
        // cancels.
        producer.setOnTermination([run] { run->response.cancel(); });
        QCoro::Task<> reading = offerExplanationSnapshots(run->response, producer, run->rawText);
        co_await reading;
        // Blank snapshots are not taken into rawText, so blank text here means that the model gave
        // nothing to show.
        if (text::isBlank(run->rawText))
            throw AIError::invalidResponse(localized(FeatureStringKey::aiSettingsLocalModelEmptyExplanation));
        // The closing update is marked true; the ones built from snapshots carry false.
        producer.yield({run->rawText, CloudAIProvider::parseExplanation(run->rawText), true});
        producer.finish();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    // The mapping runs just for real failures, since endStream() finishes quietly after a
    // cancellation.
    endStream(producer, token, failure, [](const std::exception_ptr& f) {
        std::rethrow_exception(mapOnDeviceModelError(f));
    });
}

// The file that names the local server (no Preferences pane does), with the
// home folder as "~".
QString settingsFileShown() {
    const QString path = UserDefaults::standard().filePath();
    const QString home = QDir::homePath();
    // The added slash keeps a sibling folder whole: with home "/home/me", "/home/me2/a" stays as
    // it is, while "/home/me/a" becomes "~/a", its slash kept by mid().
    return path.startsWith(home + u'/') ? u'~' + path.mid(home.size()) : path;
}

}  // namespace

// Turns the model's availability into a state and a localized message. The two cases that settings
// can mend name the settings file in their text.
SystemModelAvailabilityStatus SystemModelAvailabilityStatus::current() {
    using A = SystemLanguageModel::Availability;
    const auto text = [](const char* key) { return LocalizationManager::shared().localizedString(QLatin1String(key)); };
    switch (SystemLanguageModel::shared().availability()) {
        case A::available:
            return {State::available, text("ios.aiSettings.localModelAvailable")};
        case A::deviceNotEligible:
            return {State::deviceNotEligible,
                    localized(FeatureStringKey::aiSettingsLocalModelMustRunHere, {settingsFileShown()})};
        case A::notConfigured:
            return {State::modelServerNotSetUp,
                    localized(FeatureStringKey::aiSettingsLocalModelNotSetUp, {settingsFileShown()})};
        case A::modelNotReady:
            return {State::modelNotReady, text("ios.aiSettings.localModelNotReady")};
        case A::otherUnavailable:
            break;
    }
    // Reached for `otherUnavailable`, which shares the state modelNotReady but has its own
    // message. With no default case, compilers can warn when a new enum value is left out.
    return {State::modelNotReady, text("ios.aiSettings.localModelUnavailable")};
}

SystemCloudModelAvailabilityStatus SystemCloudModelAvailabilityStatus::current() {
    // Asks no model: the state is fixed, and the message is localized at each call.
    return {State::unsupportedOS, localized(FeatureStringKey::aiSettingsPrivateCloudUnavailableOS)};
}

// Replaces one kind of failure, recognized by its wording, with a message that the model is still
// loading. Other errors come back as the same pointer.
std::exception_ptr mapOnDeviceModelError(const std::exception_ptr& error) {
    // Must stay first, so that callers can still recognize a cancellation.
    if (isCancellation(error))
        return error;
    try {
        // Rethrowing is the way to learn the type behind an exception_ptr. An AIError keeps its
        // own message; other types fall through the empty handler to the text check.
        std::rethrow_exception(error);
    } catch (const AIError&) {
        return error;
    } catch (...) {
    }
    const QString description = errorDescription(error).toLower();
    // Needs "correct format" together with "data" or "read". "The data isn't in the correct
    // format" matches, while "Not the correct format" does not. The comparison is with lower-case
    // English text, so a description in another language passes unmapped.
    if (description.contains(u"correct format") && (description.contains(u"data") || description.contains(u"read"))) {
        return std::make_exception_ptr(
            AIError::onDeviceUnavailable(localized(FeatureStringKey::aiSettingsLocalModelStillLoading)));
    }
    return error;
}

// Copies the model's whole-text snapshots into `latest` and tells the producer of each change.
// Both streams and `latest` are held by reference, so the caller must keep them alive until the
// task ends.
QCoro::Task<> offerExplanationSnapshots(AsyncStream<QString>& source,
                                        AsyncStreamProducer<ExplanationStreamUpdate>& producer, QString& latest) {
    const CancellationToken token = producer.token();
    // Builds the update from whatever `latest` holds when it is called. The string must therefore
    // outlive the producer's use of this callback; in runOnDeviceExplanation() both belong to the
    // same run.
    producer.setSource([&latest] {
        return ExplanationStreamUpdate{latest, CloudAIProvider::parseExplanation(latest), false};
    });
    for (;;) {
        auto next = source.next();
        std::optional<QString> snapshot = co_await next;
        // Comes before the end check, so a cancelled stream that simply ends is not taken for a
        // complete answer.
        if (token.isCancelled())
            throw CancellationError();
        if (!snapshot)
            co_return;
        // Repeated and blank snapshots are skipped, so text already shown is not replaced by
        // nothing.
        if (*snapshot != latest && !text::isBlank(*snapshot)) {
            latest = std::move(*snapshot);
            producer.changed();
        }
    }
}

// Reads the stream to its end and keeps the newest update, whether or not it is marked final. The
// stream is held by reference, so callers keep it as a local while they await the task.
QCoro::Task<Explanation> lastExplanation(AsyncStream<ExplanationStreamUpdate>& stream, QString emptyText) {
    std::optional<ExplanationStreamUpdate> last;
    for (;;) {
        auto next = stream.next();
        std::optional<ExplanationStreamUpdate> update = co_await next;
        if (!update)
            break;
        last = std::move(update);
    }
    // A stream that ended without an update and without an error still has to fail here, as there
    // is no explanation to return.
    if (!last)
        throw AIError::invalidResponse(emptyText);
    co_return last->explanation;
}

SystemModelProvider::SystemModelProvider(AIResponseCache& cache) : cache_(cache) {}

AsyncStream<ExplanationStreamUpdate> SystemModelProvider::explanationStream(const LearningExplanationInput& input) {
    auto [stream, producer] = AsyncStream<ExplanationStreamUpdate>::create();
    // Ownership passes to the coroutine on the next line, which wraps the pointer in a unique_ptr
    // first thing.
    auto* run = new OnDeviceExplainRun{std::move(producer), input, {}, {}};
    // QCoro tasks start at once, and dropping the task object does not stop the coroutine. The run
    // ends by itself or through its producer's token.
    QCoro::Task<> running = runOnDeviceExplanation(run);  // runs on by itself
    return std::move(stream);
}

AsyncStream<ExplanationStreamUpdate> SystemModelProvider::explanationStream(const QString& text,
                                                                            const QString& sourceLanguageCode) {
    return explanationStream(LearningExplanationInput::transcriptInput(text, sourceLanguageCode, std::nullopt));
}

// Takes the input by value, as a coroutine's parameters must last across its waits. Failures of
// the stream come out of the co_await.
QCoro::Task<Explanation> SystemModelProvider::explain(LearningExplanationInput input) {
    AsyncStream<ExplanationStreamUpdate> stream = explanationStream(input);
    QCoro::Task<Explanation> reading =
        lastExplanation(stream, localized(FeatureStringKey::aiSettingsLocalModelEmptyExplanation));
    Explanation explanation = co_await reading;
    co_return explanation;
}

QCoro::Task<Explanation> SystemModelProvider::explain(QString text, QString sourceLanguageCode) {
    QCoro::Task<Explanation> explaining =
        explain(LearningExplanationInput::transcriptInput(text, sourceLanguageCode, std::nullopt));
    Explanation explanation = co_await explaining;
    co_return explanation;
}

QCoro::Task<DictationDiff> SystemModelProvider::compareDictation(QString, QString, QString) {
    throw AIError::notAvailableOffline(QStringLiteral("gradeDictation"));
    // Not reached, but co_return makes this function a coroutine, so the error appears when the
    // task is awaited and not at the call.
    co_return DictationDiff{};
}

QCoro::Task<QList<VocabCardResponse>> SystemModelProvider::generateVocabCards(QList<VocabCardRequest>, QString) {
    throw AIError::notAvailableOffline(QStringLiteral("makeCards"));
    co_return QList<VocabCardResponse>{};
}

// Translates a batch as one request and returns as many texts as there are lines, or throws.
QCoro::Task<QStringList> SystemModelProvider::translateSubtitleLines(QStringList lines, std::optional<QString> source,
                                                                     QString target, CancellationToken token) {
    const SystemModelAvailabilityStatus status = SystemModelAvailabilityStatus::current();
    // Stands before the cache lookup, so stored translations are not served either while the model
    // is unavailable.
    if (!status.isAvailable())
        throw AIError::onDeviceUnavailable(status.message);
    const SubtitleTranslationPromptRequest request = SubtitleTranslationPromptBuilder::build(lines, source, target);
    // The prefix sets these entries apart from others made with the same request key. Changing it
    // leaves earlier entries unfound.
    const QString key = QStringLiteral("apple-foundation-models:") + request.cacheKey;
    // A stored entry with another number of texts is passed over, and the model is asked again.
    if (auto cached = cache_.value(key, decodeSubtitleTranslationResponse);
        cached && cached->translations.size() == lines.size())
        co_return cached->translations;
    QString instructions;
    QStringList promptParts;
    // Splits the messages the way the model takes them: the first as instructions, the rest joined
    // by blank lines into one prompt.
    for (qsizetype i = 0; i < request.messages.size(); ++i) {
        if (i == 0)
            instructions = request.messages.at(i).value(QStringLiteral("content"));
        else
            promptParts.append(request.messages.at(i).value(QStringLiteral("content")));
    }
    // Taken before the first wait. The code below uses this pointer and not the provider's
    // members, so the cache is what must outlive the waits.
    AIResponseCache* cache = &cache_;
    AsyncStream<QString> response = SystemLanguageModel::shared().streamResponse(
        instructions, promptParts.join(QStringLiteral("\n\n")), {0.1, 1800});
    QString latest;
    for (;;) {
        if (token.isCancelled())
            throw CancellationError();
        auto next = response.next();
        std::optional<QString> snapshot = co_await next;
        // Checked again because the token may be cancelled during the wait, when an ended stream
        // could pass for a finished reply.
        if (token.isCancelled())
            throw CancellationError();
        if (!snapshot)
            break;
        // A snapshot holds the whole text so far, so it replaces the last one and is not appended.
        latest = std::move(*snapshot);
    }
    if (text::isBlank(latest))
        throw AIError::invalidResponse(localized(FeatureStringKey::aiSettingsLocalModelEmptyTranslation));
    // Throws on an unreadable reply or a wrong count, so such a reply does not get as far as the
    // cache.
    const QStringList translations = SubtitleTranslationPromptBuilder::parseTranslations(latest, lines.size());
    cache->store(encodeSubtitleTranslationResponse({translations}), key);
    co_return translations;
}

SystemCloudModelProvider::SystemCloudModelProvider(AIResponseCache& cache) : cache_(cache) {}

// Throws on each call, with the fixed status message as its text.
void SystemCloudModelProvider::ensureAvailable() {
    throw AIError::onDeviceUnavailable(SystemCloudModelAvailabilityStatus::current().message);
}

// Turns the thrown error into a failed stream, so callers meet it where they read and need no try
// block around this call.
AsyncStream<ExplanationStreamUpdate> SystemCloudModelProvider::explanationStream(const LearningExplanationInput&) {
    try {
        ensureAvailable();
    } catch (...) {
        return AsyncStream<ExplanationStreamUpdate>::failed(std::current_exception());
    }
    return AsyncStream<ExplanationStreamUpdate>::failed(nullptr);
}

// The error of the failed stream surfaces while lastExplanation() reads it, and passes on to
// whoever awaits this task.
QCoro::Task<Explanation> SystemCloudModelProvider::explain(LearningExplanationInput input) {
    AsyncStream<ExplanationStreamUpdate> stream = explanationStream(input);
    QCoro::Task<Explanation> reading =
        lastExplanation(stream, QStringLiteral("Private cloud language model returned an empty explanation"));
    Explanation explanation = co_await reading;
    co_return explanation;
}

QCoro::Task<Explanation> SystemCloudModelProvider::explain(QString text, QString sourceLanguageCode) {
    QCoro::Task<Explanation> explaining =
        explain(LearningExplanationInput::transcriptInput(text, sourceLanguageCode, std::nullopt));
    Explanation explanation = co_await explaining;
    co_return explanation;
}

QCoro::Task<DictationDiff> SystemCloudModelProvider::compareDictation(QString, QString, QString) {
    throw AIError::notAvailableOffline(QStringLiteral("gradeDictation"));
    // As in SystemModelProvider, this co_return is there to make the function a coroutine.
    co_return DictationDiff{};
}

QCoro::Task<QList<VocabCardResponse>> SystemCloudModelProvider::generateVocabCards(QList<VocabCardRequest>, QString) {
    throw AIError::notAvailableOffline(QStringLiteral("makeCards"));
    co_return QList<VocabCardResponse>{};
}

}  // namespace corvanel
