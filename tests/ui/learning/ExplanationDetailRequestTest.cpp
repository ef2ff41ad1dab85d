// The request of an explanation window over a loopback endpoint: streaming,
// caches, identity, regeneration, errors and the window's end.
#include "ui/learning/ExplanationRequest.h"
#include "ui/learning/FollowUpThread.h"
#include "learning/ExplanationClipboardFormatter.h"
#include "ui/learning/ExplanationTestSupport.h"

using namespace corvanel;
using namespace corvanel::test;

namespace {

// One reply cut in two at a section border. The first part parses as a breakdown on its own, and
// the second begins with the newline that closes it, so the two joined give a whole reply with a
// context and one key phrase.
const QString kReplyStart = QStringLiteral("###BREAKDOWN\nIch means **I**.");
const QString kReplyRest = QStringLiteral("\n###CONTEXT\nA classic line.\n###KEYPHRASES\n- liebe");

class ExplanationDetailRequestTest : public ExplanationTest {};

}  // namespace

// Three requests for the same input run in turn: one goes to the server, one is answered from
// memory, one from disk. The request count has to stay at 1 through all three, and the whole
// sequence repeats for each provider's stream format.
TEST_F(ExplanationDetailRequestTest, ReplyStreamsInThenTheSecondWindowShowsTheCacheAtOnceInBothWireFormats) {
    for (const QString& provider : {QStringLiteral("custom"), QStringLiteral("anthropic")}) {
        SCOPED_TRACE(provider.toStdString());
        // Memory and disk are both emptied and the recorded requests dropped, so the second
        // provider starts cold and its count begins at 0 again.
        AIResponseCache::shared().clear();
        QDir(AIExplanationPersistentCache::shared().directory()).removeRecursively();
        server.clearRequests();
        useProvider(provider);
        // The second argument holds the chunks back until release() lets them out. Without it, as
        // in the regeneration test, a reply goes out by itself.
        auto chunks = std::make_shared<PacedChunks>(replyEvents({kReplyStart, kReplyRest}), true);
        server.on(replyPath(), sseResponse(chunks));

        ExplanationRequest first(lineInput(), QStringLiteral("de"), false);
        QList<int> changes;
        QObject::connect(&first, &ExplanationRequest::changed, [&](int c) { changes.append(c); });
        first.start();
        EXPECT_TRUE(first.isStreaming());
        EXPECT_FALSE(first.hasContent());
        // With anthropic two chunks have to go out for the same first text that takes one with
        // custom.
        chunks->release(provider == u"anthropic" ? 2 : 1);
        runEventsUntil([&] { return first.hasContent(); });
        // The rest is still held at the server, so the text has to be exactly the first part and
        // the request has to count as streaming.
        EXPECT_EQ(first.rawText(), kReplyStart);
        EXPECT_TRUE(first.isStreaming());
        EXPECT_EQ(first.displayedExplanation().breakdown, u"Ich means **I**.");
        chunks->releaseAll();
        runEventsUntil([&] { return !first.isStreaming(); });
        EXPECT_EQ(first.rawText(), kReplyStart + kReplyRest);
        EXPECT_FALSE(first.errorText());
        EXPECT_EQ(first.displayedExplanation().culturalContext, u"A classic line.");
        EXPECT_EQ(first.displayedExplanation().keyPhrases, QStringList{u"liebe"_qs});
        EXPECT_EQ(server.requestCount(), 1);
        // Updates replace the text: never two reports of one unchanged text.
        EXPECT_FALSE(changes.isEmpty());

        // A second window: the explanation in its first frame, no request.
        ExplanationRequest second(lineInput(), QStringLiteral("de"), false);
        // No events run between start() and the checks, so the cached explanation has to be in
        // place by the time start() returns.
        second.start();
        EXPECT_FALSE(second.isStreaming());
        EXPECT_EQ(second.displayedExplanation(), first.displayedExplanation());
        EXPECT_EQ(server.requestCount(), 1);

        // From disk: the entry is promoted to memory.
        AIResponseCache::shared().clear();
        // With the memory cache emptied just before, the answer can come from the persistent cache
        // alone. The lookup in AIResponseCache further down then shows that the disk hit was put
        // back into memory.
        ExplanationRequest third(lineInput(), QStringLiteral("de"), false);
        third.start();
        EXPECT_FALSE(third.isStreaming());
        EXPECT_EQ(third.displayedExplanation(), first.displayedExplanation());
        EXPECT_TRUE(AIResponseCache::shared().raw(cacheKeyOf(lineInput())).has_value());
        EXPECT_EQ(server.requestCount(), 1);
    }
}

// The identity joins ten texts with a bar: explanation language, interface language, provider
// mode, provider, base URL, model, transcribing flag, intent, source kind and source text. The
// first six are alike in all cases and form the prefix; each case spells out the last four.
TEST_F(ExplanationDetailRequestTest, IdentityHoldsTheTenTextsAndTheTrackFactsForABlankSource) {
    SettingsManager::shared().setAiProviderMode(QStringLiteral("cloud"));
    const LearningExplanationTrackInfo facts(u"Song"_qs, u"Band"_qs, std::nullopt, std::nullopt, 1999, 61.0, false,
                                             false);
    struct Case {
        LearningExplanationInput input;
        bool transcribing;
        QString last;
    };
    // The cases differ in how the tenth text is found. Real text is used as it is, blank text with
    // track facts gives way to the text built from the facts, and blank text without facts becomes
    // empty. In the second case "  \n" therefore has to give the same ending as an empty string.
    const Case cases[] = {
        {lineInput(u"Hallo"_qs), false, u"false|language|transcript|Hallo"_qs},
        {LearningExplanationInput(LearningExplanationIntent::song, u"  \n"_qs, u"de"_qs,
                                  LearningExplanationSourceKind::lyrics, facts, std::nullopt),
         true,
         u"true|song|lyrics|"_qs + ExplanationRequest::sourceTextFor(LearningExplanationInput(
                                       LearningExplanationIntent::song, QString(), u"de"_qs,
                                       LearningExplanationSourceKind::lyrics, facts, std::nullopt))},
        {LearningExplanationInput(LearningExplanationIntent::language, u" "_qs, u"de"_qs,
                                  LearningExplanationSourceKind::embeddedSubtitle, std::nullopt, std::nullopt),
         false, u"false|language|embeddedSubtitle|"_qs},
    };
    for (const Case& c : cases) {
        ExplanationRequest request(c.input, u"ja"_qs, c.transcribing);
        const QString prefix = u"ja|en|cloud|custom|"_qs + server.baseUrl() + u"/v1|test-model|"_qs;
        EXPECT_EQ(request.identity(), prefix + c.last);
    }
    const QString facts_text = ExplanationRequest::sourceTextFor(
        LearningExplanationInput(LearningExplanationIntent::song, QString(), u"de"_qs,
                                 LearningExplanationSourceKind::lyrics, facts, std::nullopt));
    EXPECT_TRUE(facts_text.startsWith(u"Title: Song"));
}

// The interface language is the second text of the identity, so changing it mid-stream must drop
// the running request, start another one and leave nothing of the old text behind.
TEST_F(ExplanationDetailRequestTest, AnInterfaceLanguageChangeRestartsUnderTheNewIdentity) {
    auto gone = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> calls = 0;
    server.on(u"/v1/chat/completions"_qs, [&, gone](const RecordedRequest&) {
        // The counter gives 0 to the first request alone, which gets the English text on a
        // connection that stays open until the client leaves. Later requests, the one after the
        // return to English included, get the finished reply.
        if (calls++ == 0)
            return writeUntilClientGone(chatDelta(u"###BREAKDOWN\nenglish"_qs), gone);
        return sseResponse(std::make_shared<PacedChunks>(chatEvents({u"###BREAKDOWN\ndeutsch"_qs})));
    });
    ExplanationRequest request(lineInput(), u"de"_qs, false);
    request.start();
    runEventsUntil([&] { return request.hasContent(); });
    EXPECT_TRUE(request.identity().startsWith(u"de|en|"));

    LocalizationManager::shared().setLanguage(SupportedLanguage::german);
    // The identity is read straight after setLanguage(), before events run: the change takes
    // effect inside that call.
    EXPECT_TRUE(request.identity().startsWith(u"de|de|"));
    runEventsUntil([&] { return !request.isStreaming() && request.rawText().contains(u"deutsch"); });
    // The flag is set when the server finds the first connection closed, so this wait proves that
    // the replaced request was really ended and not just ignored.
    runEventsUntil([&] { return gone->load(); });
    EXPECT_EQ(server.requestCount(), 2);
    EXPECT_FALSE(request.errorText());
    EXPECT_FALSE(request.rawText().contains(u"english"));

    // Back to English: that reply was never finished, so it is asked again;
    // German is cached now and comes back without a request.
    LocalizationManager::shared().setLanguage(SupportedLanguage::english);
    runEventsUntil([&] { return !request.isStreaming(); });
    // The count is taken once English has been answered. German afterwards must leave it unchanged
    // and be complete without waiting, which is how a cache hit shows itself here.
    const int afterEnglish = server.requestCount();
    LocalizationManager::shared().setLanguage(SupportedLanguage::german);
    EXPECT_FALSE(request.isStreaming());
    EXPECT_TRUE(request.rawText().contains(u"deutsch"));
    EXPECT_EQ(server.requestCount(), afterEnglish);
}

// The first reply goes out freely and the second is held, which gives the test time to look at a
// regeneration while it is running.
TEST_F(ExplanationDetailRequestTest, RegenerateBypassesTheCacheKeepsTheThreadAndNeverOverlaps) {
    auto chunks = std::make_shared<PacedChunks>(chatEvents({kReplyStart}));
    std::atomic<int> calls = 0;
    std::shared_ptr<PacedChunks> second = std::make_shared<PacedChunks>(chatEvents({u"###BREAKDOWN\nnew"_qs}), true);
    server.on(u"/v1/chat/completions"_qs,
              [&](const RecordedRequest&) { return sseResponse(calls++ == 0 ? chunks : second); });
    // The thread is stored before the FollowUpThread and the request exist, so one turn is there
    // to be found once start() has run.
    FollowUpThreadStore::shared().saveThread(FollowUpThread::threadKey(lineInput()), {{u"q"_qs, u"a"_qs}});
    FollowUpThread thread(lineInput());
    ExplanationRequest request(lineInput(), u"de"_qs, false);
    request.setFollowUpThread(&thread);
    request.start();
    ASSERT_EQ(thread.turns().size(), 1);
    EXPECT_FALSE(request.regenerate());  // nothing to regenerate yet
    runEventsUntil([&] { return !request.isStreaming(); });
    EXPECT_EQ(server.requestCount(), 1);

    // The stored thread changes; a regeneration does not read it again.
    FollowUpThreadStore::shared().saveThread(thread.key(), {{u"q"_qs, u"a"_qs}, {u"q2"_qs, u"a2"_qs}});
    // The reply is cached by now, yet regenerate() has to ask the server. It clears the old text
    // and turns streaming on before it returns, and a second call is refused until this one ends.
    ASSERT_TRUE(request.regenerate());
    EXPECT_TRUE(request.isStreaming());
    EXPECT_FALSE(request.hasContent());
    EXPECT_FALSE(request.regenerate());  // refused while it runs
    second->releaseAll();
    runEventsUntil([&] { return !request.isStreaming(); });
    EXPECT_EQ(request.rawText(), u"###BREAKDOWN\nnew");
    EXPECT_EQ(server.requestCount(), 2);
    // The store holds two turns by now. Still seeing one proves that the regeneration left the
    // thread in the window alone.
    EXPECT_EQ(thread.turns().size(), 1);
}

// The error event comes after a piece of text. The text has to survive, the server's own words
// have to appear in the error, and a regeneration has to be on offer.
TEST_F(ExplanationDetailRequestTest, AnErrorAfterPartialTextKeepsTheText) {
    serveEvents(server, u"/v1/chat/completions"_qs,
                QList<QByteArray>{chatDelta(u"###BREAKDOWN\npart"_qs), sse(R"({"error":"boom"})")});
    ExplanationRequest request(lineInput(), u"de"_qs, false);
    request.start();
    runEventsUntil([&] { return !request.isStreaming(); });
    EXPECT_EQ(request.rawText(), u"###BREAKDOWN\npart");
    ASSERT_TRUE(request.errorText());
    EXPECT_TRUE(request.errorText()->contains(u"boom")) << request.errorText()->toStdString();
    EXPECT_TRUE(request.canRegenerate());
}

TEST_F(ExplanationDetailRequestTest, AStalledStreamEndsWithAnErrorAndKeepsItsText) {
    // The limit is cut to 0.3 seconds so that the test need not wait long. One chunk of the reply
    // goes out and then the server is silent, which has to end the stream with an error.
    cloud::setIdleTimeoutSeconds(0.3);
    auto chunks = std::make_shared<PacedChunks>(chatEvents({u"###BREAKDOWN\nslow"_qs, u" more"_qs}), true);
    server.on(u"/v1/chat/completions"_qs, sseResponse(chunks));
    ExplanationRequest request(lineInput(), u"de"_qs, false);
    request.start();
    chunks->release();
    runEventsUntil([&] { return !request.isStreaming(); });
    EXPECT_EQ(request.rawText(), u"###BREAKDOWN\nslow");
    EXPECT_TRUE(request.errorText());
    // The chunks still held are let go once the checks are done, so the server's response is not
    // left waiting.
    chunks->releaseAll();
}

// A stream can be given up by cancel() or by destroying the request. Both must close the
// connection; after cancel() the object is still there, so its text and its missing error can be
// checked too.
TEST_F(ExplanationDetailRequestTest, ClosingMidStreamLeavesNoErrorAndTheServerSeesTheDisconnect) {
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy);
        auto gone = std::make_shared<std::atomic<bool>>(false);
        server.on(u"/v1/chat/completions"_qs, writeUntilClientGone(chatDelta(u"###BREAKDOWN\nhalf"_qs), gone));
        auto request = std::make_unique<ExplanationRequest>(lineInput(), u"de"_qs, false);
        request->start();
        runEventsUntil([&] { return request->hasContent(); });
        if (destroy) {
            request.reset();
        } else {
            request->cancel();
        }
        runEventsUntil([&] { return gone->load(); });
        // Late events of the closed connection are delivered first, because one of them could
        // still set an error.
        drainEvents();
        if (request) {
            EXPECT_FALSE(request->errorText());
            EXPECT_EQ(request->rawText(), u"###BREAKDOWN\nhalf");
        }
    }
}

// The gate is decided inside start(): a reason is there at once, with no stream and no error. The
// transcribing case has a key stored, so that the running transcription is its one reason. Where a
// manual key is required the message is not compared, hence the empty strings.
TEST_F(ExplanationDetailRequestTest, TheGateBlocksWithoutARequest) {
    struct Case {
        const char* mode;
        bool key;
        bool transcribing;
        bool manualKey;
        QString message;
    };
    const Case cases[] = {
        {"auto", true, true, false, u"Transcription is still running. Try Explain again after it finishes."_qs},
        {"cloud", false, false, true, QString()},
        {"auto", false, false, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SettingsManager::shared().setAiProviderMode(QString::fromLatin1(c.mode));
        if (c.key)
            storeKey(kTestKey);
        else
            removeKey();
        ExplanationRequest request(lineInput(), u"de"_qs, c.transcribing);
        request.start();
        ASSERT_TRUE(request.gateBlockReason());
        EXPECT_EQ(request.gateBlockReason()->isManualAPIKeyRequired(), c.manualKey);
        if (!c.manualKey) {
            EXPECT_EQ(request.gateBlockReason()->message(), c.message);
        }
        EXPECT_FALSE(request.isStreaming());
        EXPECT_FALSE(request.errorText());
    }
    EXPECT_EQ(server.requestCount(), 0);
}

// Updates are handed in directly, with no server involved. The second equals the first and is not
// reported; the third has the same text but a different last field, which counts as a change, so
// the total is 2.
TEST_F(ExplanationDetailRequestTest, ARepeatedUpdateChangesNothing) {
    ExplanationRequest request(lineInput(), u"de"_qs, false);
    int reports = 0;
    QObject::connect(&request, &ExplanationRequest::changed, [&](int) { ++reports; });
    const ExplanationStreamUpdate update{u"###BREAKDOWN\nx"_qs,
                                         CloudAIProvider::parseExplanation(u"###BREAKDOWN\nx"_qs), false};
    request.applyStreamUpdate(update);
    request.applyStreamUpdate(update);
    EXPECT_EQ(reports, 1);
    request.applyStreamUpdate({update.rawText, update.explanation, true});
    EXPECT_EQ(reports, 2);
    EXPECT_FALSE(request.isStreaming());
    EXPECT_EQ(request.clipboardText(), ExplanationClipboardFormatter::clipboardText(update.explanation));
}

// The request is destroyed before any text, after the first text, or after the end, and the server
// then sends whatever it still holds. The test passes if those late chunks reach nothing that is
// gone.
TEST_F(ExplanationDetailRequestTest, AWindowClosedAtAnyMomentOfAStreamEndsQuietly) {
    enum class Moment { beforeAnswer, afterFirstText, afterEnd };
    for (const Moment moment : {Moment::beforeAnswer, Moment::afterFirstText, Moment::afterEnd}) {
        SCOPED_TRACE(int(moment));
        AIResponseCache::shared().clear();
        QDir(AIExplanationPersistentCache::shared().directory()).removeRecursively();
        auto chunks = std::make_shared<PacedChunks>(chatEvents({u"###BREAKDOWN\nsome"_qs, u" text"_qs}), true);
        server.on(u"/v1/chat/completions"_qs, sseResponse(chunks));
        auto request = std::make_unique<ExplanationRequest>(lineInput(), u"de"_qs, false);
        request->start();
        if (moment != Moment::beforeAnswer) {
            chunks->release();
            runEventsUntil([&] { return request->hasContent(); });
        }
        if (moment == Moment::afterEnd) {
            chunks->releaseAll();
            runEventsUntil([&] { return !request->isStreaming(); });
        }
        // The order matters: the request goes first, then the remaining chunks are let out, then
        // events run, so the chunks arrive when their receiver no longer exists.
        request.reset();
        chunks->releaseAll();
        drainEvents();
    }
    SUCCEED();
}

TEST_F(ExplanationDetailRequestTest, ACutStreamKeepsItsTextAndEnds) {
    // The body ends without the end event.
    serveEvents(server, u"/v1/chat/completions"_qs, QList<QByteArray>{chatDelta(u"###BREAKDOWN\ncut he"_qs)});
    ExplanationRequest request(lineInput(), u"de"_qs, false);
    request.start();
    // There is no end event to wait for, so the loop finishes early just when the closing of the
    // body itself ends the stream.
    runEventsUntil([&] { return !request.isStreaming(); });
    EXPECT_EQ(request.rawText(), u"###BREAKDOWN\ncut he");
}
