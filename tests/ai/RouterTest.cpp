// The router, the gate, the system model providers and the connection tests.
#include "ai/AIError.h"
#include "ai/AIExplanationGate.h"
#include "ai/AIResponseCache.h"
#include "ai/SystemModelProvider.h"
#include "ai/CloudAIConfiguration.h"
#include "ai/LearningAIProviderRouter.h"
#include "ai/SystemLanguageModel.h"
#include "model/LocalizationManager.h"
#include "support/TaskWait.h"
#include "ai/AITestSupport.h"

#include <QCoro/QCoroTimer>
#include <QDir>

using namespace corvanel;
using namespace corvanel::test;

namespace {

using State = SystemModelAvailabilityStatus::State;

// The on-device model: scripted snapshots, handed over one at a time.
class ScriptedModel final : public SystemLanguageModel {
public:
    // Tests change this through the fixture's model pointer in mid-test. availability() reads it
    // at the moment of the call, so a new value counts from the next query on.
    Availability availabilityValue = Availability::available;
    // Each entry is the whole text so far, not a piece to append: "Hel" is followed by "Hello". A
    // test may assign a new list between streams, since a stream already started plays its own
    // copy.
    QList<QString> snapshots;
    // Raised after the last snapshot has been handed over, not in place of the snapshots; null
    // means a normal end. It stays set for later calls until a test resets it.
    std::exception_ptr failure;
    // Counts the calls to streamResponse, which lets tests prove that the router did or did not
    // turn to the on-device model.
    int calls = 0;
    GenerationOptions lastOptions;
    QString lastInstructions;
    QString lastPrompt;

    Availability availability() const override { return availabilityValue; }
    // Records the arguments, then starts play() on a stream whose reading end goes back to the
    // caller. The arguments are recorded before anything is streamed, so they are there even for a
    // run that fails or yields nothing.
    AsyncStream<QString> streamResponse(const QString& instructions, const QString& prompt,
                                        const GenerationOptions& options) override {
        ++calls;
        lastOptions = options;
        lastInstructions = instructions;
        lastPrompt = prompt;
        auto [stream, producer] = AsyncStream<QString>::create();
        // The run gets copies of the script, so a test can change snapshots or failure, or the
        // model can be destroyed, while a stream is still being read. Ownership of the raw pointer
        // passes to play().
        auto* run = new Run{std::move(producer), snapshots, failure};
        // A QCoro task starts at once, so play() runs up to its first wait before this line is
        // done. With an empty snapshot list it reaches the end, and the stream is already finished
        // or failed when the caller gets it.
        QCoro::Task<> running = play(run);
        // The move has to be spelled out: stream is a structured binding, which the language does
        // not move implicitly on return.
        return std::move(stream);
    }

private:
    struct Run {
        AsyncStreamProducer<QString> producer;
        QList<QString> snapshots;
        std::exception_ptr failure;
    };
    // Static and fed by one pointer, so the suspended coroutine holds no reference to the model
    // object or to a caller's local variable.
    static QCoro::Task<> play(Run* run) {
        // Taking ownership first means the run is freed however the coroutine ends.
        std::unique_ptr<Run> owned(run);
        for (const QString& snapshot : run->snapshots) {
            run->producer.yield(snapshot);
            // Holds back the next snapshot until the reader has taken this one, looking again
            // every millisecond, so that quick snapshots are not piled up in the stream. A
            // terminated stream ends the wait; otherwise a reader that has gone away would keep
            // the coroutine polling.
            while (run->producer.hasPending() && !run->producer.isTerminated())
            {
                auto pause = QCoro::sleepFor(std::chrono::milliseconds(1));
                co_await pause;
            }
        }
        if (run->failure)
            run->producer.fail(run->failure);
        else
            run->producer.finish();
    }
};

// Turns updates into plain strings so that one list comparison checks the texts, their order and
// which update is final. A final update with the text "Hello " becomes "Hello |final".
QStringList rawTexts(const QList<ExplanationStreamUpdate>& updates) {
    QStringList texts;
    for (const auto& u : updates)
        texts.append(u.rawText + (u.isFinal ? QStringLiteral("|final") : QString()));
    return texts;
}

}  // namespace

// Each test starts with a ready scripted model, and with a key and a base URL that let the cloud
// path reach the test server. That is why tests that need a missing key or model take it away
// themselves, and why automatic mode goes to the cloud unless told otherwise.
class RouterTest : public AITest {
protected:
    void SetUp() override {
        AITest::SetUp();
        auto scripted = std::make_unique<ScriptedModel>();
        // The plain pointer is taken before the move, which leaves scripted empty. The shared slot
        // owns the model from then on, so a test that calls setShared(nullptr) must not use this
        // pointer afterwards.
        model = scripted.get();
        SystemLanguageModel::setShared(std::move(scripted));
        // An answer kept in memory by an earlier test could satisfy the same input without a
        // request and upset the request counts. Answers on disk outlive this call, as
        // RepeatedExplanationMakesNoRequest shows.
        AIResponseCache::shared().clear();
    }
    void TearDown() override {
        SystemLanguageModel::setShared(nullptr);
        AITest::TearDown();
    }
    // Two calls with the same text give equal inputs, which the cache test relies on. A blank text
    // makes the input that the gate refuses for lack of a transcript.
    LearningExplanationInput input(const QString& text = u"line"_qs) {
        return LearningExplanationInput::transcriptInput(text, u"ja"_qs, std::nullopt);
    }
    // A fresh body for every request.
    void serveChat(QList<QByteArray> chunks, int status = 200) {
        // The lambda captures the chunks and the status by value because it runs when a request
        // arrives, long after serveChat has returned. Some tests ask twice, once as a stream and
        // once through explain, and each request needs chunks that have not been read yet.
        server.on(u"/v1/chat/completions"_qs, [chunks, status](const RecordedRequest&) {
            HttpResponse response = sseResponse(std::make_shared<PacedChunks>(chunks));
            response.status = status;
            return response;
        });
    }
    QString onDeviceSentence() const { return SystemModelAvailabilityStatus::current().message; }
    // The settings file that names the on-device server, as its texts show it.
    static QString settingsFileShown() {
        const QString path = UserDefaults::standard().filePath();
        const QString home = QDir::homePath();
        // With a home of /home/ann, the file /home/ann/.config/a.conf is shown as
        // ~/.config/a.conf. The slash added for the comparison keeps /home/anna from matching,
        // while mid() cuts at the length without it, so the slash stays in the result.
        return path.startsWith(home + u'/') ? u'~' + path.mid(home.size()) : path;
    }
    // Gives the expected text for a key, with the settings file as its argument. Without a
    // language it uses the current interface language; tests pass English to find out whether a
    // shown sentence is really translated.
    static QString localText(const char* key, std::optional<SupportedLanguage> language = std::nullopt) {
        return LocalizationManager::shared().localizedString(QLatin1String(key), {settingsFileShown()}, language);
    }

    // Not owned here: the shared slot holds the model, and TearDown releases it there.
    ScriptedModel* model = nullptr;
};

TEST_F(RouterTest, BackendTables) {
    const SystemModelAvailabilityStatus ready{State::available, {}};
    const SystemModelAvailabilityStatus notReady{State::modelNotReady, {}};
    const SystemCloudModelAvailabilityStatus noPrivate = SystemCloudModelAvailabilityStatus::current();
    using M = LearningAIProviderMode;
    using B = AIBackend;
    // Automatic mode takes the third-party cloud when the last argument is true, then a ready
    // on-device model, then nothing. The explicit modes do not borrow: onDevice stays unavailable
    // although the cloud could serve, and cloud stays unavailable although the model is ready.
    EXPECT_EQ(LearningAIProviderRouter::resolveBackend(M::automatic, ready, noPrivate, true), B::thirdPartyCloud);
    EXPECT_EQ(LearningAIProviderRouter::resolveBackend(M::automatic, ready, noPrivate, false), B::onDevice);
    EXPECT_EQ(LearningAIProviderRouter::resolveBackend(M::automatic, notReady, noPrivate, false), B::unavailable);
    EXPECT_EQ(LearningAIProviderRouter::resolveBackend(M::onDevice, notReady, noPrivate, true), B::unavailable);
    EXPECT_EQ(LearningAIProviderRouter::resolveBackend(M::cloud, ready, noPrivate, false), B::unavailable);
    const SystemCloudModelAvailabilityStatus privateReady{SystemCloudModelAvailabilityStatus::State::available, {}};
    // The order of the list is the order of preference, so it is compared as a whole list and not
    // as a set.
    EXPECT_EQ(LearningAIProviderRouter::candidateBackends(ready, privateReady, true),
              (QList<B>{B::thirdPartyCloud, B::privateCloudCompute, B::onDevice}));
    EXPECT_TRUE(LearningAIProviderRouter::candidateBackends(notReady, noPrivate, false).isEmpty());
    EXPECT_EQ(noPrivate.state, SystemCloudModelAvailabilityStatus::State::unsupportedOS);

    // Stored modes are matched exactly. "Cloud" differs from "cloud" by its capital and
    // "on-device" from "onDevice" by its hyphen, so both read as automatic, whose own stored form
    // is "auto".
    for (const char* stored : {"Cloud", "on-device", "", "auto"}) {
        SettingsManager::shared().setAiProviderMode(QString::fromLatin1(stored));
        EXPECT_EQ(LearningAIProviderRouter::currentMode(), M::automatic) << stored;
    }
}

TEST_F(RouterTest, OnDeviceAvailabilityFromSettings) {
    SystemLanguageModel::setShared(nullptr);  // the local server model
    EXPECT_EQ(SystemModelAvailabilityStatus::current().state, State::modelServerNotSetUp);
    EXPECT_EQ(onDeviceSentence(), localText("ios.aiSettings.localModelNotSetUp"));
    // An address on another computer does not count as on-device, even with a model name set, so
    // the state is deviceNotEligible and not available.
    UserDefaults::standard().setValue(SystemLanguageModel::baseURLKey(), u"http://192.0.2.1:8080/v1"_qs);
    UserDefaults::standard().setValue(SystemLanguageModel::modelNameKey(), u"llama"_qs);
    EXPECT_EQ(SystemModelAvailabilityStatus::current().state, State::deviceNotEligible);
    // The address now belongs to the test server on this machine, and its trailing slash is
    // accepted. It also gives the count below its meaning, since a probe of this address would be
    // recorded.
    UserDefaults::standard().setValue(SystemLanguageModel::baseURLKey(), server.baseUrl() + QStringLiteral("/local/"));
    EXPECT_EQ(SystemModelAvailabilityStatus::current().state, State::available);
    EXPECT_EQ(server.requestCount(), 0);  // never probed
}

TEST_F(RouterTest, LocalServerAnswersOnDeviceExplain) {
    SystemLanguageModel::setShared(nullptr);
    UserDefaults::standard().setValue(SystemLanguageModel::baseURLKey(), server.baseUrl() + u"/local"_qs);
    UserDefaults::standard().setValue(SystemLanguageModel::modelNameKey(), u"llama"_qs);
    SettingsManager::shared().setAiProviderMode(u"onDevice"_qs);
    // The base URL ends in /local, and the chat path is added straight to it with no /v1 in
    // between.
    server.on(u"/local/chat/completions"_qs,
              sseResponse(std::make_shared<PacedChunks>(QList<QByteArray>{chatDelta(u"###BREAKDOWN\nlocal"_qs), sse("[DONE]")})));
    AsyncStream<ExplanationStreamUpdate> stream = LearningAIProviderRouter::explanationStream(input(), false);
    const auto out = drain(stream);
    ASSERT_FALSE(out.error) << errorDescription(out.error).toStdString();
    EXPECT_EQ(out.values.last().explanation.breakdown, u"local");
    EXPECT_TRUE(out.values.last().isFinal);
    const RecordedRequest request = server.requests().first();
    // A cloud key is stored at this point, and it must not be sent along to the local server.
    EXPECT_FALSE(request.hasHeader("Authorization"));
    const json::Json body = json::parse(request.body);
    EXPECT_EQ(body["model"], "llama");
    // These are the values for a transcript; a song intent gets 0.25 and 1800 instead, as the next
    // test checks.
    EXPECT_EQ(body["temperature"], 0.2);
    EXPECT_EQ(body["max_tokens"], 1200);
    EXPECT_EQ(body["messages"][0]["content"], "SYSTEM");
}

TEST_F(RouterTest, OnDeviceStreamSkipsBlankAndRepeatedSnapshots) {
    SettingsManager::shared().setAiProviderMode(u"onDevice"_qs);
    // Traced through: the empty and the blank snapshot give no update, the first "Hel" is shown
    // and its repeat dropped, then "Hello" is shown. "Hello " differs by its trailing space, so it
    // passes too. The end of the stream adds one more update, with the last text marked final.
    model->snapshots = {QString(), u" "_qs, u"Hel"_qs, u"Hel"_qs, u"Hello"_qs, u"Hello "_qs};
    AsyncStream<ExplanationStreamUpdate> stream = LearningAIProviderRouter::explanationStream(input(), false);
    EXPECT_EQ(rawTexts(drain(stream).values),
              (QStringList{u"Hel"_qs, u"Hello"_qs, u"Hello "_qs, u"Hello |final"_qs}));

    // When nothing but blank snapshots came, the stream must end in an error and not in an empty
    // final update. The input equals the one above, so this also shows that the earlier on-device
    // answer is not replayed.
    model->snapshots = {u" "_qs, u"\n"_qs};
    AsyncStream<ExplanationStreamUpdate> blank = LearningAIProviderRouter::explanationStream(input(), false);
    EXPECT_EQ(errorDescription(drain(blank).error), u"The local language model returned an empty explanation.");

    LearningExplanationInput song = input();
    song.intent = LearningExplanationIntent::song;
    model->snapshots = {u"x"_qs};
    AsyncStream<ExplanationStreamUpdate> songStream = LearningAIProviderRouter::explanationStream(song, false);
    drain(songStream);
    EXPECT_EQ(model->lastOptions.temperature, 0.25);
    EXPECT_EQ(model->lastOptions.maximumResponseTokens, 1800);

    model->snapshots = {u"x"_qs};
    // The text of a failed parse means nothing to a learner, so it is replaced by the sentence
    // saying that the model is not ready yet. This holds even though "x" was already streamed
    // before the failure.
    model->failure = std::make_exception_ptr(std::runtime_error("The data couldn't be read because it isn't in the correct format."));
    AsyncStream<ExplanationStreamUpdate> failing = LearningAIProviderRouter::explanationStream(input(), false);
    EXPECT_TRUE(errorDescription(drain(failing).error).startsWith(u"The local language model is not ready on this computer yet."));
}

// What the on-device model's failures and the AI's own errors say, in the
// interface language; what a service said is quoted as it came.
TEST_F(RouterTest, OnDeviceFailuresAndAIErrorsReadInTheInterfaceLanguage) {
    SettingsManager::shared().setAiProviderMode(u"onDevice"_qs);
    // Unlike localText, this passes no settings file path, only the arguments a case names.
    const auto text = [](const char* key, const QStringList& arguments = {}) {
        return LocalizationManager::shared().localizedString(QLatin1String(key), arguments);
    };
    for (const SupportedLanguage language : {SupportedLanguage::german, SupportedLanguage::arabic}) {
        SCOPED_TRACE(rawValue(language).toStdString());
        LocalizationManager::shared().setLanguage(language);
        model->failure = nullptr;
        model->snapshots = {u" "_qs};
        AsyncStream<ExplanationStreamUpdate> blank = LearningAIProviderRouter::explanationStream(input(), false);
        EXPECT_EQ(errorDescription(drain(blank).error), text("ios.aiSettings.localModelEmptyExplanation"));

        model->snapshots = {u"x"_qs};
        model->failure = std::make_exception_ptr(
            std::runtime_error("The data couldn't be read because it isn't in the correct format."));
        AsyncStream<ExplanationStreamUpdate> failing = LearningAIProviderRouter::explanationStream(input(), false);
        EXPECT_EQ(errorDescription(drain(failing).error), text("ios.aiSettings.localModelStillLoading"));

        model->failure = nullptr;
        model->snapshots = {u"\n"_qs};
        // Asks the provider directly, without the router. The exception is kept as a pointer
        // because errorDescription takes one, which lets the translation error be rendered in the
        // same way as the stream errors above.
        SystemModelProvider provider(AIResponseCache::shared());
        std::exception_ptr translation;
        try {
            runTask(provider.translateSubtitleLines({u"Hallo"_qs}, u"de"_qs, u"en"_qs));
        } catch (...) {
            translation = std::current_exception();
        }
        EXPECT_EQ(errorDescription(translation), text("ios.aiSettings.localModelEmptyTranslation"));

        // Quoted Latin words inside Arabic keep their quotes around them.
        const auto quoted = [language](const QString& said) {
            // U+2066 opens a left-to-right isolate and U+2069 closes it. Without them,
            // right-to-left text around the Latin words could move the quotation marks away from
            // what they enclose.
            const QString marks = u"“"_qs + said + u"”"_qs;
            return u" "_qs + (language == SupportedLanguage::arabic ? QChar(0x2066) + marks + QChar(0x2069) : marks);
        };
        // The rows cover how a service's answer is quoted: the message is taken out of a JSON
        // body, a plain body is quoted whole, and a blank body adds no quotation at all. A status
        // without a path uses a text of its own. The operation name "makeCards" is not shown,
        // while the text of an invalid response passes through unchanged.
        const struct {
            AIError error;
            QString shown;
        } cases[] = {
            {AIError::httpStatus(500, u"{\"error\":{\"message\":\"model not loaded\"}}"_qs, u"/v1/chat/completions"_qs),
             text("ios.aiSettings.errorHTTPStatus", {u"/v1/chat/completions"_qs, u"500"_qs}) + quoted(u"model not loaded"_qs)},
            {AIError::httpStatus(429, u"slow down"_qs),
             text("ios.aiSettings.errorHTTPStatusNoAddress", {u"429"_qs}) + quoted(u"slow down"_qs)},
            {AIError::httpStatus(503, u"  "_qs, u"/v1/models"_qs),
             text("ios.aiSettings.errorHTTPStatus", {u"/v1/models"_qs, u"503"_qs})},
            {AIError::transportError(u"socket closed"_qs), text("ios.aiSettings.errorTransport", {u"socket closed"_qs})},
            {AIError::notAvailableOffline(u"makeCards"_qs), text("ios.aiSettings.errorNeedsCloud")},
            {AIError::invalidResponse(u"Zumbra"_qs), u"Zumbra"_qs},
        };
        for (const auto& c : cases)
            EXPECT_EQ(errorDescription(std::make_exception_ptr(c.error)), c.shown);
        // The error's own description stays English, for logs.
        EXPECT_EQ(AIError::httpStatus(429, u"slow down"_qs).localizedDescription(), u"HTTP 429: slow down");
    }
}

// No mode is set, and the scripted model is ready and could have answered. The call count of zero
// is what proves that the cloud came first and was enough.
TEST_F(RouterTest, AutoPrefersTheCloud) {
    serveChat({chatDelta(u"###BREAKDOWN\ncloud"_qs), sse("[DONE]")});
    AsyncStream<ExplanationStreamUpdate> stream = LearningAIProviderRouter::explanationStream(input(), false);
    const auto out = drain(stream);
    EXPECT_EQ(out.values.last().explanation.breakdown, u"cloud");
    EXPECT_EQ(model->calls, 0);
}

TEST_F(RouterTest, AutoFallsBackWhenTheCloudFailsFirst) {
    // The refusal arrives before any update was sent, so nothing has been shown yet and the next
    // backend can start from the beginning. The stream then ends without an error.
    serveChat({"{\"error\":\"bad key\"}"}, 401);
    model->snapshots = {u"###BREAKDOWN\nlocal"_qs};
    AsyncStream<ExplanationStreamUpdate> stream = LearningAIProviderRouter::explanationStream(input(), false);
    const auto out = drain(stream);
    ASSERT_FALSE(out.error) << errorDescription(out.error).toStdString();
    EXPECT_EQ(out.values.last().explanation.breakdown, u"local");

    // No local model was set up: only the service's failure is told.
    model->availabilityValue = SystemLanguageModel::Availability::notConfigured;
    // The quoted part comes from a body in which "error" is a plain string, while other tests send
    // an object with a "message" inside. Both forms must be understood.
    const QString refused = u"The AI service at "_qs + server.baseUrl() +
                            u"/v1/chat/completions answered with HTTP status 401. “bad key”"_qs;
    AsyncStream<ExplanationStreamUpdate> none = LearningAIProviderRouter::explanationStream(input(), false);
    EXPECT_EQ(errorDescription(drain(none).error), refused);
    try {
        // The thrown error's own description must already be the full sentence, not the short
        // "HTTP 401" form kept for logs. FAIL() returns from the test if nothing was thrown.
        runTask(LearningAIProviderRouter::explain(input()));
        FAIL();
    } catch (const AIError& e) {
        EXPECT_EQ(e.localizedDescription(), refused);
    }
}

// A learner's own OpenAI-compatible server under the OpenAI preset: it has
// no /v1/responses. The message names the endpoint and its answer, in every
// mode, and never points at models that do not exist here.
TEST_F(RouterTest, AMissingEndpointIsReportedByItsStatusAndPath) {
    // This preset sends requests to /v1/responses, for which the test server has no handler, so it
    // answers 404.
    SettingsManager::shared().setAiProvider(u"openai"_qs);
    model->availabilityValue = SystemLanguageModel::Availability::notConfigured;
    const QString expected =
        u"The AI service at "_qs + server.baseUrl() + u"/v1/responses answered with HTTP status 404."_qs;
    for (const char* mode : {"auto", "cloud"}) {
        SCOPED_TRACE(mode);
        SettingsManager::shared().setAiProviderMode(QString::fromLatin1(mode));
        AsyncStream<ExplanationStreamUpdate> stream = LearningAIProviderRouter::explanationStream(input(), false);
        const QString message = errorDescription(drain(stream).error);
        // Just the start is compared, because whatever the server puts in its 404 body may be
        // quoted after the sentence.
        EXPECT_TRUE(message.startsWith(expected)) << message.toStdString();
        EXPECT_FALSE(message.contains(u"Private cloud"_qs)) << message.toStdString();
        EXPECT_FALSE(message.contains(onDeviceSentence())) << message.toStdString();
        try {
            runTask(LearningAIProviderRouter::explain(input()));
            FAIL();
        } catch (const AIError& e) {
            EXPECT_TRUE(e.localizedDescription().startsWith(expected)) << e.localizedDescription().toStdString();
            EXPECT_FALSE(e.localizedDescription().contains(u"Private cloud"_qs));
        }
    }
    // The last request still went to /v1/responses, so a 404 does not make the router try the chat
    // path.
    EXPECT_EQ(server.requests().last().path, u"/v1/responses"_qs);
}

TEST_F(RouterTest, AutoDoesNotFallBackAfterUpdates) {
    // The first chunk produces an update and the second reports an error inside the stream. Once
    // text is on screen, another backend would start the answer over, so the error is passed on
    // although the model is ready.
    serveChat({chatDelta(u"one"_qs), sse(R"({"error":{"message":"late"}})")});
    AsyncStream<ExplanationStreamUpdate> stream = LearningAIProviderRouter::explanationStream(input(), false);
    const auto out = drain(stream);
    EXPECT_FALSE(out.values.isEmpty());
    EXPECT_EQ(errorDescription(out.error), u"Chat Completions stream error: late");
    EXPECT_EQ(model->calls, 0);
}

TEST_F(RouterTest, AutoWithoutKey) {
    removeKey();
    model->availabilityValue = SystemLanguageModel::Availability::notConfigured;
    AsyncStream<ExplanationStreamUpdate> stream = LearningAIProviderRouter::explanationStream(input(), false);
    EXPECT_EQ(errorDescription(drain(stream).error),
              AIExplanationGateBlockReason::manualAPIKeyRequired().message());
    // Guards the comparison above, which would also hold if both messages were empty.
    EXPECT_FALSE(AIExplanationGateBlockReason::manualAPIKeyRequired().message().isEmpty());

    model->availabilityValue = SystemLanguageModel::Availability::available;
    // The model is ready again but fails, and the input is blank. The model is asked once, yet the
    // reader is told about the missing transcript, which explains more than "model failed" would.
    model->failure = std::make_exception_ptr(AIError::invalidResponse(u"model failed"_qs));
    model->snapshots = {};
    AsyncStream<ExplanationStreamUpdate> blank = LearningAIProviderRouter::explanationStream(input(u"  "_qs), false);
    EXPECT_EQ(errorDescription(drain(blank).error),
              u"No transcript is available yet. Transcribe this track before using Explain.");
    EXPECT_EQ(model->calls, 1);  // still asked
    EXPECT_EQ(server.requestCount(), 0);

    // The on-device model is still available here, but cloud mode does not turn to it. The missing
    // key is reported by the stream and by a translation alike, before any request is sent.
    SettingsManager::shared().setAiProviderMode(u"cloud"_qs);
    AsyncStream<ExplanationStreamUpdate> cloud = LearningAIProviderRouter::explanationStream(input(), false);
    EXPECT_EQ(errorDescription(drain(cloud).error), u"AI Explain requires an API key. Add one in Preferences > AI Companion.");
    try {
        runTask(LearningAIProviderRouter::translateSubtitleLines({u"a"_qs}, u"ja"_qs, u"en"_qs));
        FAIL();
    } catch (const AIError& e) {
        EXPECT_EQ(e.localizedDescription(), u"AI Explain requires an API key. Add one in Preferences > AI Companion.");
    }
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(RouterTest, RepeatedExplanationMakesNoRequest) {
    serveChat({chatDelta(u"###BREAKDOWN\nonce"_qs), sse("[DONE]")});
    AsyncStream<ExplanationStreamUpdate> first = LearningAIProviderRouter::explanationStream(input(u"repeat"_qs), false);
    // Read to the end so that the answer is complete before the same input is asked again.
    drain(first);
    AsyncStream<ExplanationStreamUpdate> second = LearningAIProviderRouter::explanationStream(input(u"repeat"_qs), false);
    EXPECT_EQ(drain(second).values.last().explanation.breakdown, u"once");
    AIResponseCache::shared().clear();  // now from disk
    // explain finds the answer that a stream produced, so both ways of asking share their cache
    // entries. The single request counted below covers all three calls.
    EXPECT_EQ(runTask(LearningAIProviderRouter::explain(input(u"repeat"_qs))).breakdown, u"once");
    EXPECT_EQ(server.requestCount(), 1);
}

TEST_F(RouterTest, TranslationFallsBackButNotOnCancellation) {
    // The cloud answers 500, so the translation moves on to the on-device model, whose JSON reply
    // is unpacked into one line for the one line sent.
    serveChat({}, 500);
    model->snapshots = {u"{\"translations\":[\"T\"]}"_qs};
    EXPECT_EQ(runTask(LearningAIProviderRouter::translateSubtitleLines({u"a"_qs}, u"ja"_qs, u"en"_qs)),
              QStringList{u"T"_qs});
    EXPECT_EQ(model->lastOptions.temperature, 0.1);

    // The token is cancelled before the call, and the line is "b", not "a", so an answer from the
    // first half cannot be reused. Cancelling must come out as CancellationError and not count as
    // a backend failure that calls for the next one.
    CancellationToken token;
    token.cancel();
    const int calls = model->calls;
    EXPECT_THROW(runTask(LearningAIProviderRouter::translateSubtitleLines({u"b"_qs}, u"ja"_qs, u"en"_qs, token)),
                 CancellationError);
    EXPECT_EQ(model->calls, calls);  // the next backend is not asked
}

TEST_F(RouterTest, GateDecisions) {
    // A missing message means that the explanation may start; "<go>" makes that case comparable
    // with the others.
    const auto message = [](const LearningExplanationInput& in, bool running = false) {
        return AIExplanationGate::blockMessage(in, running).value_or(u"<go>"_qs);
    };
    // A running transcription blocks even an input that already has text.
    EXPECT_EQ(message(input(), true), u"Transcription is still running. Try Explain again after it finishes.");
    EXPECT_EQ(message(input(u" "_qs)), u"No transcript is available yet. Transcribe this track before using Explain.");
    LearningExplanationInput song(LearningExplanationIntent::song, QString(), u"en"_qs,
                                  LearningExplanationSourceKind::lyrics, std::nullopt, std::nullopt);
    EXPECT_EQ(message(song), u"No lyrics or recognizable song metadata is available yet.");
    // A title and an artist alone do not open the gate. The verdict changes when the prompt double
    // reports the song as recognizable, with the input left as it was.
    song.trackInfo = LearningExplanationTrackInfo(u"T"_qs, u"A"_qs, {}, {}, {}, {}, false, false);
    EXPECT_EQ(message(song), u"No lyrics or recognizable song metadata is available yet.");
    prompts->recognizable = true;
    EXPECT_EQ(message(song), u"<go>");

    SettingsManager& settings = SettingsManager::shared();
    settings.setAiProviderMode(u"cloud"_qs);
    settings.setAiBaseURL(QString());  // custom without a base URL
    EXPECT_EQ(message(input()), u"Invalid AI Base URL. Configure it in Preferences > AI Companion.");
    // The base URL is still missing here, but the message changes to the missing key, so the key
    // is checked before the address.
    removeKey();
    EXPECT_EQ(message(input()), AIExplanationGateBlockReason::manualAPIKeyRequired().message());

    settings.setAiProviderMode(u"auto"_qs);
    // Neither the key nor the base URL is usable at this point. A ready on-device model is enough
    // in automatic mode, so cloud settings block only once that model is gone, as the next lines
    // show.
    EXPECT_EQ(message(input()), u"<go>");  // on-device ready
    model->availabilityValue = SystemLanguageModel::Availability::notConfigured;
    EXPECT_EQ(message(input()), AIExplanationGateBlockReason::manualAPIKeyRequired().message());
    storeKey(u"k"_qs);
    settings.setAiBaseURL(server.baseUrl());
    // With the key and the address restored, a model name of two spaces counts as missing and is
    // the next thing reported.
    settings.setAiModel(u"  "_qs);
    EXPECT_EQ(message(input()), u"Invalid AI model. Configure it in Preferences > AI Companion.");
    // The cloud model name is still blank, but in this mode cloud settings no longer matter and
    // the local model's own state is reported.
    settings.setAiProviderMode(u"onDevice"_qs);
    EXPECT_EQ(message(input()), localText("ios.aiSettings.localModelNotSetUp"));
}

TEST_F(RouterTest, ConnectionTests) {
    // The reply "OK\n" must come back as "OK", so the result is trimmed. The second reply is blank
    // once trimmed, and that counts as a failed test even with status 200.
    server.on(u"/v1/chat/completions"_qs, HttpResponse{200, {}, R"({"choices":[{"message":{"content":"OK\n"}}]})"});
    EXPECT_EQ(runTask(CloudAIConnectionTest::run()), u"OK");
    const json::Json body = json::parse(server.requests().last().body);
    EXPECT_EQ(body["messages"][0]["content"], "Reply with exactly: OK");
    server.on(u"/v1/chat/completions"_qs, HttpResponse{200, {}, R"({"choices":[{"message":{"content":"  "}}]})"});
    EXPECT_THROW(runTask(CloudAIConnectionTest::run()), AIError);

    // Taken before the settings are broken: the next two runs must fail on configuration alone,
    // without sending anything. As in the gate, a missing key is reported ahead of the missing
    // base URL.
    const int before = server.requestCount();
    SettingsManager::shared().setAiBaseURL(QString());
    try {
        runTask(CloudAIConnectionTest::run());
        FAIL();
    } catch (const AIError& e) {
        EXPECT_EQ(e.localizedDescription(), u"Invalid AI Base URL. Configure it in Preferences > AI Companion.");
    }
    removeKey();
    try {
        runTask(CloudAIConnectionTest::run());
        FAIL();
    } catch (const AIError& e) {
        EXPECT_EQ(e.localizedDescription(), u"AI Explain requires an API key. Add one in Preferences > AI Companion.");
    }
    EXPECT_EQ(server.requestCount(), before);

    // Runs with no cloud key and no base URL, which the on-device test does not need. The reply is
    // parsed, not echoed: headings and list dash are gone, and "b" and "k" end up on one line.
    model->snapshots = {u"###BREAKDOWN\nb\n###KEYPHRASES\n- k"_qs};
    EXPECT_EQ(runTask(OnDeviceAIConnectionTest::run()), u"b  k");
}

// What the local model's state and a missing key say reads in the interface
// language, not in English whatever the language.
TEST_F(RouterTest, TheLocalModelsStateAndAMissingKeySpeakTheInterfaceLanguage) {
    using A = SystemLanguageModel::Availability;
    const struct {
        A availability;
        const char* key;
    } states[] = {
        {A::available, "ios.aiSettings.localModelAvailable"},
        {A::deviceNotEligible, "ios.aiSettings.localModelMustRunHere"},
        {A::notConfigured, "ios.aiSettings.localModelNotSetUp"},
        {A::modelNotReady, "ios.aiSettings.localModelNotReady"},
        {A::otherUnavailable, "ios.aiSettings.localModelUnavailable"},
    };
    // Cloud mode without a key makes the stream in the loop fail with the missing-key text,
    // whatever state the local model was last given.
    removeKey();
    SettingsManager::shared().setAiProviderMode(u"cloud"_qs);
    for (const char* language : {"en", "ar", "de", "ja"}) {
        SCOPED_TRACE(language);
        SettingsManager::shared().setAppLanguage(QString::fromLatin1(language));
        LocalizationManager::shared().applyLanguagePreference();
        const bool english = QLatin1String(language) == u"en";
        for (const auto& state : states) {
            SCOPED_TRACE(state.key);
            model->availabilityValue = state.availability;
            const QString shown = onDeviceSentence();
            const QString key = QString::fromLatin1(state.key);
            EXPECT_EQ(shown, localText(state.key));
            // Equality with the English text must hold for "en" and must fail for the other
            // languages. A key without a translation that fell back to English would pass the line
            // above but not this one.
            EXPECT_EQ(shown == localText(state.key, SupportedLanguage::english), english);
        }
        AsyncStream<ExplanationStreamUpdate> cloud = LearningAIProviderRouter::explanationStream(input(), false);
        const QString missing = errorDescription(drain(cloud).error);
        EXPECT_EQ(missing, LocalizationManager::shared().localizedString(u"ios.aiSettings.missingAPIKey"_qs));
        EXPECT_EQ(missing == u"AI Explain requires an API key. Add one in Preferences > AI Companion.", english);
    }
    // The localization manager is shared by the whole process, and other tests compare English
    // sentences.
    SettingsManager::shared().setAppLanguage(u"en"_qs);
    LocalizationManager::shared().applyLanguagePreference();
}

// The on-device mode's setup texts point to what exists: no Preferences
// pane sets the local server, so they name the settings file and its
// entries, and the AI Mode that does without one, in the interface
// language. Such a failure, and every other that only a change of settings
// mends, is told apart from one that asking again may mend.
TEST_F(RouterTest, TheOnDeviceSetupTextsPointToWhatExists) {
    SystemLanguageModel::setShared(nullptr);  // the local server model
    SettingsManager::shared().setAiProviderMode(u"onDevice"_qs);
    // Both rows get a model name in the loop, so what tells them apart is the base URL alone: none
    // at all, or one on another computer.
    const struct {
        const char* name;
        QString base;
        const char* key;
    } cases[] = {
        {"nothing named", QString(), "ios.aiSettings.localModelNotSetUp"},
        {"another computer", u"http://192.0.2.1:8080/v1"_qs, "ios.aiSettings.localModelMustRunHere"},
    };
    for (const char* language : {"de", "ar", "en"}) {
        SettingsManager::shared().setAppLanguage(QString::fromLatin1(language));
        LocalizationManager::shared().applyLanguagePreference();
        LocalizationManager& texts = LocalizationManager::shared();
        // Built from the window's and the category's own texts, so the sentence must name the pane
        // as the reader sees it in that language.
        const QString pane = texts.localizedString(u"preferences.window.title"_qs) + u" > "_qs +
                             texts.localizedString(u"preferences.category.learning"_qs);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(language) + ": " + c.name);
            UserDefaults::standard().setValue(SystemLanguageModel::baseURLKey(), c.base);
            UserDefaults::standard().setValue(SystemLanguageModel::modelNameKey(), u"llama"_qs);
            const QString sentence = onDeviceSentence();
            EXPECT_EQ(sentence, localText(c.key));
            EXPECT_TRUE(sentence.contains(settingsFileShown())) << sentence.toStdString();
            EXPECT_TRUE(sentence.contains(u"localModelBaseURL"_qs));
            EXPECT_TRUE(sentence.contains(pane)) << sentence.toStdString();
            EXPECT_EQ(sentence == localText(c.key, SupportedLanguage::english), QLatin1String(language) == u"en");
            // A translation fails with it, and asking again cannot help.
            QString failure;
            // If nothing is thrown, failure stays empty and the comparison below fails, so no
            // separate FAIL() is needed.
            try {
                runTask(LearningAIProviderRouter::translateSubtitleLines({u"a"_qs}, u"ja"_qs, u"en"_qs));
            } catch (const std::exception&) {
                failure = errorDescription(std::current_exception());
            }
            EXPECT_EQ(failure, sentence);
            // The check takes the shown text and not an error type, so it has to recognise the
            // sentence in whichever language is active. Running it inside the language loop covers
            // that.
            EXPECT_TRUE(LearningAIProviderRouter::isSetupFailure(failure));
        }
        // What a server on this computer answers may change: asking again may help.
        EXPECT_FALSE(LearningAIProviderRouter::isSetupFailure(
            texts.localizedString(u"ios.aiSettings.localModelNotReady"_qs)));
        EXPECT_FALSE(LearningAIProviderRouter::isSetupFailure(
            errorDescription(std::make_exception_ptr(AIError::httpStatus(503, QString(), u"/v1/chat/completions"_qs)))));
        // No key, or an address that is refused: only settings mend them.
        EXPECT_TRUE(LearningAIProviderRouter::isSetupFailure(CloudAIConfiguration::missingAPIKeyError().localizedDescription()));
        EXPECT_TRUE(LearningAIProviderRouter::isSetupFailure(texts.localizedString(u"ios.aiSettings.baseURLPlainHTTP"_qs)));
    }
    // These entries were written to the standard settings store, so they are removed before the
    // test ends, and the language goes back to English.
    UserDefaults::standard().remove(SystemLanguageModel::baseURLKey());
    UserDefaults::standard().remove(SystemLanguageModel::modelNameKey());
    SettingsManager::shared().setAppLanguage(u"en"_qs);
    LocalizationManager::shared().applyLanguagePreference();
}
