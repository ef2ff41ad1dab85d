// The cloud provider over a loopback chat-completions server.
#include "ai/AIError.h"
#include "ai/AIResponseCache.h"
#include "ai/CloudAIConfiguration.h"
#include "ai/CloudAIProvider.h"
#include "ai/OpenAICompatibleTransport.h"
#include "ai/SubtitleTranslationPromptBuilder.h"
#include "support/TaskWait.h"
#include "ai/AITestSupport.h"

#include <QDir>
#include <QTemporaryDir>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Builds a whole, unstreamed reply: the text sits under "message", where chatDelta() puts it under
// "delta". Dumping the JSON escapes quotes in the content, so a JSON answer travels as a string
// inside the outer JSON.
QByteArray oneShot(const QString& content) {
    json::Json reply = {{"choices", json::Json::array({{{"message", {{"content", content.toStdString()}}}}})}};
    return QByteArray::fromStdString(reply.dump());
}

}  // namespace

// Gives each test one memory cache and one disk cache of its own, which every provider it makes
// shares.
class CloudAIProviderTest : public AITest {
protected:
    // The base set-up comes first, as it installs the scripted prompts and the language that end
    // up in the cache keys. The disk cache gets a subdirectory that does not exist yet, so the
    // tests can take its absence as proof that nothing was written.
    void SetUp() override {
        AITest::SetUp();
        disk = std::make_unique<AIExplanationPersistentCache>(dir.path() + QStringLiteral("/AIExplanationCache"));
    }
    // Each call makes a new provider and transport over the same two caches, so an answer found by
    // a second provider must come from a cache. The scope becomes the second part of the cache
    // key.
    std::unique_ptr<CloudAIProvider> provider(std::optional<QString> scope = u"scope"_qs) {
        return std::make_unique<CloudAIProvider>(
            std::make_shared<OpenAICompatibleTransport>(server.baseUrl() + QStringLiteral("/v1"), u"m"_qs, false), memory,
            disk.get(), scope);
    }
    // With the default text and the interface language "en", the scripted prompt key is
    // "key:en:猫が好き", and the full cache key is "explain|scope|key:en:猫が好き".
    LearningExplanationInput input(const QString& text = u"猫が好き"_qs) {
        return LearningExplanationInput::transcriptInput(text, u"ja"_qs, std::nullopt);
    }

    // Declared before the disk cache, so it is destroyed after it: the folder is removed only once
    // the cache is gone.
    QTemporaryDir dir;
    AIResponseCache memory{500};
    std::unique_ptr<AIExplanationPersistentCache> disk;
};

TEST_F(CloudAIProviderTest, StreamsUpdatesThenOneFinalAndCaches) {
    // The first delta is empty on purpose: it must not produce an update.
    auto chunks = std::make_shared<PacedChunks>(
        QList<QByteArray>{chatDelta(QString()), chatDelta(u"###BREAKDOWN\nX"_qs), chatDelta(u" "_qs),
                          chatDelta(u"Y\n###CONTEXT\nC"_qs), sse("[DONE]")},
        true);
    // Two chunks have to go out at the start. The empty one brings no update, and further chunks
    // are released only from the update callback, so with a single release the stream would wait
    // on itself.
    chunks->release(2);
    server.on(u"/v1/chat/completions"_qs, sseResponse(chunks));
    // The provider is a temporary that dies at the end of this statement, so the stream has to
    // keep working without it.
    AsyncStream<ExplanationStreamUpdate> stream = provider()->explanationStream(input(), false);
    // Each update lets one more chunk go: "X" releases the blank delta, that one releases "Y", and
    // the third update releases "[DONE]", which brings the final one.
    const auto out =
        drain<ExplanationStreamUpdate>(stream, [&](const ExplanationStreamUpdate&) { chunks->release(1); });
    ASSERT_FALSE(out.error) << errorDescription(out.error).toStdString();
    // Five chunks give four updates: three for the deltas with text and one final. The empty delta
    // and "[DONE]" add no text update.
    ASSERT_EQ(out.values.size(), 4);
    EXPECT_EQ(out.values[0].rawText, u"###BREAKDOWN\nX");
    // Each update carries all the text so far, not just the new piece, and a delta of a single
    // space still counts.
    EXPECT_EQ(out.values[1].rawText, u"###BREAKDOWN\nX ");
    EXPECT_EQ(out.values[2].rawText, u"###BREAKDOWN\nX Y\n###CONTEXT\nC");
    EXPECT_FALSE(out.values[2].isFinal);
    EXPECT_TRUE(out.values[3].isFinal);
    // The headings are split off and the text below each is joined over the chunk borders: " " and
    // "Y" arrive apart but give "X Y".
    EXPECT_EQ(out.values[3].explanation, (Explanation{u"X Y"_qs, u"C"_qs, {}}));

    const json::Json body = json::parse(server.requests().first().body);
    EXPECT_EQ(body["messages"][0]["content"], "SYSTEM");
    EXPECT_EQ(body["messages"][1]["content"], "EXPLAIN 猫が好き");

    // Again: from memory, then from disk, with no request.
    const QString key = u"explain|scope|key:en:猫が好き"_qs;
    EXPECT_EQ(memory.value(key, decodeExplanation), out.values[3].explanation);
    // The chunks are used up by now, so a second request would get a stream that ends at once and
    // could not pass for the cached answer.
    AsyncStream<ExplanationStreamUpdate> again = provider()->explanationStream(input(), false);
    const auto cached = drain(again);
    // A cache hit skips the partial updates and comes as one final update, its raw text carrying
    // the headings again.
    ASSERT_EQ(cached.values.size(), 1);
    EXPECT_TRUE(cached.values[0].isFinal);
    EXPECT_EQ(cached.values[0].rawText, u"###BREAKDOWN\nX Y\n###CONTEXT\nC");
    // With memory emptied, the same answer can only come from disk.
    memory.clear();
    EXPECT_EQ(runTask(provider()->explain(input())), out.values[3].explanation);
    EXPECT_TRUE(memory.value(key, decodeExplanation));  // promoted from disk
    EXPECT_EQ(server.requestCount(), 1);

    // Another endpoint scope never shares the entry.
    serveEvents(server, u"/v1/chat/completions"_qs, QList<QByteArray>{chatDelta(u"Z"_qs), sse("[DONE]")});
    // A scope of blanks counts as no scope and is stored under "provider=unspecified". A reply
    // without headings becomes the breakdown as a whole.
    EXPECT_EQ(runTask(provider(u"   "_qs)->explain(input())).breakdown, u"Z");
    EXPECT_TRUE(memory.value(u"explain|provider=unspecified|key:en:猫が好き"_qs, decodeExplanation));
    // bypassCache asks again and writes again.
    AsyncStream<ExplanationStreamUpdate> bypass = provider()->explanationStream(input(), true);
    EXPECT_EQ(drain(bypass).values.last().explanation.breakdown, u"Z");
    // The entry that held "X Y" under this key has been replaced.
    EXPECT_EQ(memory.value(key, decodeExplanation)->breakdown, u"Z");
    // One request for the first stream, one for the blank scope and one for the bypass; the cached
    // reads added none.
    EXPECT_EQ(server.requestCount(), 3);
}

TEST_F(CloudAIProviderTest, CancelledStreamCachesNothing) {
    auto gone = std::make_shared<std::atomic<bool>>(false);
    // This reply never finishes by itself, so only the client's leaving can end it.
    server.on(u"/v1/chat/completions"_qs, writeUntilClientGone(chatDelta(u"###BREAKDOWN\npart"_qs), gone));
    {
        AsyncStream<ExplanationStreamUpdate> stream = provider()->explanationStream(input(), false);
        ASSERT_TRUE(takeFirstValue(stream));
    }  // the stream is dropped here
    // The server learns that the client left when a write fails, which shows that dropping the
    // stream also closed the request.
    EXPECT_TRUE(runEventsUntil([&] { return gone->load(); }));
    // Lets work still queued on the event loop run first, so that a late cache write would be
    // caught by the checks below.
    drainEvents();
    EXPECT_FALSE(memory.value(u"explain|scope|key:en:猫が好き"_qs, decodeExplanation));
    EXPECT_FALSE(disk->load(u"explain|scope|key:en:猫が好き"_qs));
    EXPECT_FALSE(QDir(disk->directory()).exists());
}

TEST_F(CloudAIProviderTest, FailuresCacheNothing) {
    // Text arrives before the error event, so the failure hits a reply that has already begun.
    serveEvents(server, u"/v1/chat/completions"_qs, QList<QByteArray>{chatDelta(u"text"_qs), sse(R"({"error":"boom"})")});
    AsyncStream<ExplanationStreamUpdate> stream = provider()->explanationStream(input(), false);
    const auto out = drain(stream);
    EXPECT_EQ(errorDescription(out.error), u"Chat Completions stream error: boom");
    EXPECT_TRUE(std::none_of(out.values.begin(), out.values.end(), [](const auto& u) { return u.isFinal; }));
    serveEvents(server, u"/v1/chat/completions"_qs, QList<QByteArray>{chatDelta(u"  \n"_qs), sse("[DONE]")});
    AsyncStream<ExplanationStreamUpdate> blank = provider()->explanationStream(input(), false);
    // The transport itself refuses a blank reply.
    EXPECT_EQ(errorDescription(drain(blank).error), u"Unexpected Chat Completions stream shape");
    // Checked after both failures: neither one created the cache folder.
    EXPECT_FALSE(QDir(disk->directory()).exists());
}

// The server closes before "[DONE]": the learner keeps the partial text with
// the failure, and no cache, in memory or on disk, takes it for an answer.
TEST_F(CloudAIProviderTest, ReplyCutBeforeItsEndIsAFailureAndNotCached) {
    // Every request gets a fresh copy of these chunks, so the explain() call further down meets
    // the same cut reply.
    serveEvents(server, u"/v1/chat/completions"_qs,
                QList<QByteArray>{chatDelta(u"###BREAKDOWN\nX"_qs), chatDelta(u" half"_qs)});
    AsyncStream<ExplanationStreamUpdate> stream = provider()->explanationStream(input(), false);
    const auto out = drain(stream);
    EXPECT_EQ(errorDescription(out.error), u"Chat Completions stream ended before the reply was complete");
    ASSERT_FALSE(out.values.isEmpty());
    EXPECT_EQ(out.values.last().rawText, u"###BREAKDOWN\nX half");
    EXPECT_TRUE(std::none_of(out.values.begin(), out.values.end(), [](const auto& u) { return u.isFinal; }));
    const QString key = u"explain|scope|key:en:猫が好き"_qs;
    EXPECT_FALSE(memory.value(key, decodeExplanation));
    EXPECT_FALSE(disk->load(key));
    // The one-shot call throws instead of returning the partial text. It would return normally if
    // the cut reply had been cached.
    EXPECT_THROW(runTask(provider()->explain(input())), AIError);

    // The next, whole reply is what is kept.
    serveEvents(server, u"/v1/chat/completions"_qs,
                QList<QByteArray>{chatDelta(u"###BREAKDOWN\nX whole"_qs), sse("[DONE]")});
    AsyncStream<ExplanationStreamUpdate> again = provider()->explanationStream(input(), false);
    const auto whole = drain(again);
    ASSERT_FALSE(whole.error) << errorDescription(whole.error).toStdString();
    EXPECT_TRUE(whole.values.last().isFinal);
    EXPECT_EQ(disk->load(key)->breakdown, u"X whole");
}

TEST_F(CloudAIProviderTest, TranslatesAndCachesBatches) {
    auto p = provider();
    // An empty batch is answered without a request.
    EXPECT_TRUE(runTask(p->translateSubtitleLines({}, u"ja"_qs, u"en"_qs)).isEmpty());
    EXPECT_EQ(server.requestCount(), 0);

    serveEvents(server, u"/v1/chat/completions"_qs, QList<QByteArray>{chatDelta(u"{\"translations\":[\" A \",\"\"]}"_qs), sse("[DONE]")});
    // Lines are trimmed on the way out and translations on the way back: "  word " is sent as
    // "word" and " A " returns as "A". The blank line keeps its number, so positions still match.
    EXPECT_EQ(runTask(p->translateSubtitleLines({u"  word "_qs, QString()}, u"ja"_qs, u"en"_qs)),
              (QStringList{u"A"_qs, QString()}));
    const json::Json body = json::parse(server.requests().first().body);
    EXPECT_EQ(body["messages"][1]["content"], "Translate these Japanese subtitle lines into English:\n\n1. word\n2. ");
    // "word" without its blanks finds the entry stored for "  word ", so the request count stays
    // at one.
    EXPECT_EQ(runTask(p->translateSubtitleLines({u"word"_qs, QString()}, u"ja"_qs, u"en"_qs)).size(), 2);
    EXPECT_EQ(server.requestCount(), 1);

    // The server still answers with two translations; for three lines that is an error, since they
    // could not be matched up by position.
    try {
        runTask(p->translateSubtitleLines({u"a"_qs, u"b"_qs, u"c"_qs}, u"ja"_qs, u"en"_qs));
        FAIL();
    } catch (const AIError& e) {
        EXPECT_EQ(e.localizedDescription(), u"Expected 3 subtitle translations, got 2.");
    }
}

TEST_F(CloudAIProviderTest, DictationAndCardsAreOneShotJSON) {
    // The reply has a word of prose before the JSON, which the parser has to skip.
    server.on(u"/v1/chat/completions"_qs,
              HttpResponse{200, {}, oneShot(u"Here:\n{\"words\":[{\"index\":0,\"expected\":\"a\",\"received\":null,\"match\":\"missing\"}]}"_qs)});
    const DictationDiff diff = runTask(provider()->compareDictation(u"a"_qs, QString(), u"fr"_qs));
    ASSERT_EQ(diff.words.size(), 1);
    EXPECT_EQ(diff.words[0].match, u"missing");
    // A JSON null becomes an absent value, not an empty string.
    EXPECT_FALSE(diff.words[0].received);
    json::Json body = json::parse(server.requests().last().body);
    EXPECT_EQ(body["response_format"]["type"], "json_object");
    // The whole instruction goes in one message, with no system message before it.
    EXPECT_EQ(body["messages"].size(), 1u);
    EXPECT_TRUE(QString::fromStdString(body["messages"][0]["content"].get<std::string>())
                    .startsWith(u"Compare a language learner's dictation in French.\nOriginal: a\nLearner wrote: \n\n"));

    server.on(u"/v1/chat/completions"_qs,
              HttpResponse{200, {}, oneShot(u"{\"cards\":[{\"word\":\"w\",\"definitions\":[\"d1\",\"d2\"],\"exampleSentence\":null}]}"_qs)});
    // Each pair is a word and its sentence; the prompt below shows it as one line, w ← "s".
    const QList<VocabCardResponse> cards =
        runTask(provider()->generateVocabCards({{u"w"_qs, u"s"_qs}}, u"de"_qs));
    ASSERT_EQ(cards.size(), 1);
    EXPECT_EQ(cards[0].definitions, (QStringList{u"d1"_qs, u"d2"_qs}));
    // The server keeps the dictation request too, so the last one is the one for the cards.
    body = json::parse(server.requests().last().body);
    EXPECT_EQ(QString::fromStdString(body["messages"][0]["content"].get<std::string>()),
              u"For each German word+sentence pair, give 2-3 concise definitions.\nw ← \"s\"\n\nRespond ONLY with a JSON "
              u"object: {\"cards\":[{\"word\":string,\"definitions\":[string],\"exampleSentence\":string|null}]}");
}
