// Follow-up questions over a loopback endpoint and the local model: the
// message list, the stored thread, failures, modes and the window's end.
#include "ai/AIError.h"
#include "ai/SystemLanguageModel.h"
#include "ui/learning/FollowUpThread.h"
#include "ui/learning/ExplanationTestSupport.h"

#include <QFile>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// The local model: answers every question with its scripted text.
class ScriptedLocalModel final : public SystemLanguageModel {
public:
    // Reported by availability(); a test changes it through `local` to make the model look
    // unavailable.
    Availability state = Availability::available;
    QString answer = u"local answer"_qs;
    int calls = 0;
    QString lastInstructions;
    QString lastPrompt;
    Availability availability() const override { return state; }
    AsyncStream<QString> streamResponse(const QString& instructions, const QString& prompt,
                                        const GenerationOptions&) override {
        ++calls;
        lastInstructions = instructions;
        lastPrompt = prompt;
        // The answer is yielded and the stream finished before the caller has it, so the whole
        // reply is already waiting when reading starts.
        auto [stream, producer] = AsyncStream<QString>::create();
        producer.yield(answer);
        producer.finish();
        // A structured binding is not moved implicitly on return, so the std::move has to be
        // spelled out.
        return std::move(stream);
    }
};

using Messages = QList<QPair<QString, QString>>;

// The role and content of every message sent.
Messages messagesOf(const RecordedRequest& request) {
    Messages list;
    const json::Json body = json::parse(request.body);
    // Keeps the order of the request body, which the tests compare as well. Expects a "messages"
    // array whose entries have string "role" and "content" values.
    for (const json::Json& message : body["messages"])
        list.append({QString::fromStdString(message["role"].get<std::string>()),
                     QString::fromStdString(message["content"].get<std::string>())});
    return list;
}

// Adds a scripted local model to the loopback set-up, so that a test can tell from the request
// count and `local->calls` which side answered a question.
class FollowUpThreadTest : public ExplanationTest {
protected:
    void SetUp() override {
        ExplanationTest::SetUp();
        auto model = std::make_unique<ScriptedLocalModel>();
        local = model.get();
        // Ownership goes to the shared slot here; `local` only borrows the model, which is why the
        // pointer is taken before the move.
        SystemLanguageModel::setShared(std::move(model));
    }
    void TearDown() override {
        // Ends the use of the scripted model before the base class takes down the rest, the
        // reverse of SetUp. `local` must not be used after this.
        SystemLanguageModel::setShared(nullptr);
        ExplanationTest::TearDown();
    }
    // Each request answered with the next text of `answers`.
    void serveAnswers(QStringList answers) {
        // The handler runs after this function has returned, so the counter is held by a shared
        // pointer and not by a reference to a local.
        auto next = std::make_shared<std::atomic<int>>(0);
        server.on(u"/v1/chat/completions"_qs, [answers, next](const RecordedRequest&) {
            // Past the end of the list the answer is "more", so serveAnswers({}) gives that text
            // to each request.
            const QString answer = answers.value((*next)++, u"more"_qs);
            // Splits the answer after two characters, as in "Fi" and "rst answer", so a thread
            // must join the deltas to get the full text.
            return sseResponse(std::make_shared<PacedChunks>(chatEvents({answer.left(2), answer.mid(2)})));
        });
    }
    // A failed ASSERT_TRUE leaves only this helper, not the calling test. The wait ends on failed
    // turns too, so callers check the error or the answer themselves.
    static void askAndWait(FollowUpThread& thread, const QString& question) {
        ASSERT_TRUE(thread.send(question));
        runEventsUntil([&] { return !thread.isAsking(); });
    }
    // Reads the thread of the default line only; a test with another input has to load by its own
    // key.
    QList<PersistedFollowUpTurn> stored() const {
        return FollowUpThreadStore::shared().loadThread(FollowUpThread::threadKey(lineInput()));
    }

    ScriptedLocalModel* local = nullptr;
};

}  // namespace

TEST_F(FollowUpThreadTest, TheThirdQuestionCarriesTheInstructionsTheExplanationAndTheEarlierTurns) {
    serveAnswers({u"First answer"_qs, u"Second answer"_qs, u"Third answer"_qs});
    FollowUpThread thread(lineInput());
    // The outer whitespace must be gone from the message sent, while the "###BREAKDOWN" inside the
    // text stays as it is.
    thread.setExplanationText([] { return u"  ###BREAKDOWN is gone: the explanation  \n"_qs; });
    askAndWait(thread, u"  Why liebe?\n"_qs);
    askAndWait(thread, u"And dich?"_qs);
    askAndWait(thread, u"Any slang?"_qs);
    // Stops the test here if a request is lacking, since at(2) below needs three.
    ASSERT_EQ(server.requestCount(), 3);
    const QString system =
        u"You are a patient, concise language tutor. The learner is studying this line: \"Ich liebe dich\". Answer "
        "their follow-up questions clearly and briefly, focused on understanding and language learning. If a "
        "question is unrelated to the studied line or its topic, still answer it normally, then add a brief "
        "reminder to ask questions related to the studied content. Never refuse solely because a question is "
        "off-topic. Reply in the user's UI language (code: en), including the reminder. Do not include links."_qs;
    // The order matters: instructions, explanation as an assistant message, finished turns as
    // question and answer pairs, then the new question. With two earlier turns that makes 1 + 1 +
    // 2 * 2 + 1 = 7 messages.
    EXPECT_EQ(messagesOf(server.requests().at(2)),
              (Messages{{u"system"_qs, system},
                        {u"assistant"_qs, u"###BREAKDOWN is gone: the explanation"_qs},
                        {u"user"_qs, u"Why liebe?"_qs},
                        {u"assistant"_qs, u"First answer"_qs},
                        {u"user"_qs, u"And dich?"_qs},
                        {u"assistant"_qs, u"Second answer"_qs},
                        {u"user"_qs, u"Any slang?"_qs}}));
    ASSERT_EQ(thread.turns().size(), 3);
    EXPECT_EQ(thread.turns().last().answer, u"Third answer");
    EXPECT_EQ(thread.activeTurnID(), thread.turns().last().id);
    // Only questions and answers are stored, with the questions trimmed; the instructions and the
    // explanation are not part of the thread.
    EXPECT_EQ(stored(), (QList<PersistedFollowUpTurn>{{u"Why liebe?"_qs, u"First answer"_qs},
                                                      {u"And dich?"_qs, u"Second answer"_qs},
                                                      {u"Any slang?"_qs, u"Third answer"_qs}}));

    // A new window on the same line shows the thread; nothing is active there.
    FollowUpThread reopened(lineInput());
    // The first call loads the stored turns and returns true; the second finds them loaded and
    // returns false, without adding them again.
    EXPECT_TRUE(reopened.ensureLoaded());
    EXPECT_FALSE(reopened.ensureLoaded());
    ASSERT_EQ(reopened.turns().size(), 3);
    EXPECT_EQ(reopened.turns().at(1).answer, u"Second answer");
    EXPECT_FALSE(reopened.turns().at(1).isStreaming);
    EXPECT_FALSE(reopened.activeTurnID());
}

TEST_F(FollowUpThreadTest, ABlankQuestionDoesNothingAndOneQuestionRunsAtATime) {
    // The second argument holds the chunks back until release() lets them go, which keeps the
    // first question running while the test tries another.
    auto chunks = std::make_shared<PacedChunks>(chatEvents({u"  "_qs, u"slow"_qs}), true);
    server.on(u"/v1/chat/completions"_qs, sseResponse(chunks));
    FollowUpThread thread(lineInput());
    EXPECT_FALSE(thread.send(u" \n\t"_qs));
    EXPECT_TRUE(thread.turns().isEmpty());
    ASSERT_TRUE(thread.send(u"q"_qs));
    EXPECT_TRUE(thread.isAsking());
    // A question that would otherwise be valid is refused while one is running, and the refused
    // send() must add no turn: the size is still 1 at the end.
    EXPECT_FALSE(thread.canSend(u"next"_qs));
    EXPECT_FALSE(thread.send(u"next"_qs));
    chunks->release();  // a blank element leaves the answer empty
    drainEvents();
    EXPECT_TRUE(thread.turns().first().answer.isEmpty());
    EXPECT_TRUE(thread.turns().first().isStreaming);
    chunks->releaseAll();
    runEventsUntil([&] { return !thread.isAsking(); });
    // The blank piece was held back, not dropped: "  " followed by "slow" gives "  slow" with its
    // leading spaces.
    EXPECT_EQ(thread.turns().first().answer, u"  slow");
    EXPECT_EQ(thread.turns().size(), 1);
}

TEST_F(FollowUpThreadTest, AFailedTurnKeepsItsTextShowsTheErrorAndIsNeitherStoredNorSent) {
    struct Case {
        const char* name;
        std::function<HttpResponse()> reply;
        // Text that arrived before the failure: empty for the 401, "partial" when the error comes
        // after a first delta.
        QString keptText;
    };
    const Case cases[] = {
        {"401",
         [] {
             return HttpResponse{401, {}, "bad key"};
         },
         QString()},
        {"partial then error",
         [] {
             return sseResponse(std::make_shared<PacedChunks>(
                 QList<QByteArray>{chatDelta(u"partial"_qs), sse(R"({"error":"boom"})")}));
         },
         u"partial"_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so the store and the recorded requests are emptied
        // for each case; otherwise the second case would find the turns of the first.
        QDir(FollowUpThreadStore::shared().directory()).removeRecursively();
        server.clearRequests();
        std::atomic<int> calls = 0;
        server.on(u"/v1/chat/completions"_qs, [&](const RecordedRequest&) {
            // Only the first request of a case fails; the second question and the retry both get
            // "fine".
            if (calls++ == 0)
                return c.reply();
            return sseResponse(std::make_shared<PacedChunks>(chatEvents({u"fine"_qs})));
        });
        FollowUpThread thread(lineInput());
        askAndWait(thread, u"first"_qs);
        ASSERT_EQ(thread.turns().size(), 1);
        // A copy, because the retry below removes this turn from the thread and its id and error
        // are still read here.
        const FollowUpTurn failed = thread.turns().first();
        ASSERT_TRUE(failed.error);
        EXPECT_FALSE(failed.isStreaming);
        EXPECT_EQ(failed.answer, c.keptText);
        EXPECT_TRUE(stored().isEmpty());

        askAndWait(thread, u"second"_qs);
        // Index 1 is the second question, as the failed one made a single request at index 0.
        const Messages sent = messagesOf(server.requests().at(1));
        ASSERT_EQ(sent.size(), 2);  // the instructions and the question: no failed turn
        EXPECT_EQ(sent[1], qMakePair(u"user"_qs, u"second"_qs));
        EXPECT_EQ(stored(), (QList<PersistedFollowUpTurn>{{u"second"_qs, u"fine"_qs}}));

        // Retry asks the failed question again; the failed turn goes.
        ASSERT_TRUE(thread.retry(failed.id));
        runEventsUntil([&] { return !thread.isAsking(); });
        // The failed "first" is removed and asked again as a new last turn, so the count goes from
        // 2 to 2 and the order becomes "second", "first". Both are now answered, hence two stored
        // turns.
        ASSERT_EQ(thread.turns().size(), 2);
        EXPECT_EQ(thread.turns().last().question, u"first");
        EXPECT_EQ(thread.turns().last().answer, u"fine");
        EXPECT_EQ(stored().size(), 2);
    }
}

TEST_F(FollowUpThreadTest, TwoWindowsOnOneThreadKeepEachOthersTurns) {
    serveAnswers({u"from A"_qs, u"from B"_qs});
    FollowUpThread a(lineInput());
    FollowUpThread b(lineInput());
    // Both windows load the empty thread before either asks. When b saves "qb" it has never seen
    // "qa", so saving must add to what is on disk instead of overwriting it with b's own list.
    a.ensureLoaded();
    b.ensureLoaded();
    askAndWait(a, u"qa"_qs);
    askAndWait(b, u"qb"_qs);
    EXPECT_EQ(stored(), (QList<PersistedFollowUpTurn>{{u"qa"_qs, u"from A"_qs}, {u"qb"_qs, u"from B"_qs}}));
}

TEST_F(FollowUpThreadTest, QuestionsFollowTheProviderMode) {
    struct Case {
        const char* mode;
        bool key;
        SystemLanguageModel::Availability local;
        // Requests and local calls are both counted, so a question that went to both sides, or to
        // the wrong one, fails the case. For example, "auto" without a key expects 0 requests and
        // 1 local call.
        int serverRequests;
        int localCalls;
        bool fails;
    };
    using A = SystemLanguageModel::Availability;
    const Case cases[] = {
        {"onDevice", true, A::available, 0, 1, false},  // the key does not send it to the cloud
        {"onDevice", true, A::notConfigured, 0, 0, true}, {"cloud", true, A::available, 1, 0, false},
        {"cloud", false, A::available, 0, 0, true},       {"auto", true, A::available, 1, 0, false},
        {"auto", false, A::available, 0, 1, false},       {"auto", false, A::notConfigured, 0, 0, true},
    };
    serveAnswers({});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.key ? " key " : " no key ") + std::to_string(int(c.local)));
        server.clearRequests();
        SettingsManager::shared().setAiProviderMode(QString::fromLatin1(c.mode));
        if (c.key)
            storeKey(kTestKey);
        else
            removeKey();
        // The same model object serves all cases, so its state and count are set anew for each
        // one.
        local->state = c.local;
        local->calls = 0;
        FollowUpThread thread(lineInput());
        askAndWait(thread, u"q"_qs);
        EXPECT_EQ(server.requestCount(), c.serverRequests);
        EXPECT_EQ(local->calls, c.localCalls);
        // A question that no side can answer still becomes a turn, which carries the error.
        ASSERT_EQ(thread.turns().size(), 1);
        EXPECT_EQ(thread.turns().first().error.has_value(), c.fails);
        if (c.localCalls) {
            EXPECT_EQ(thread.turns().first().answer, u"local answer");
            // The local model gets the instructions apart from the prompt, and the prompt is a
            // single text that ends with the new question.
            EXPECT_TRUE(local->lastInstructions.contains(u"\"Ich liebe dich\""));
            EXPECT_TRUE(local->lastPrompt.endsWith(u"Learner: q"));
        }
        // Leaves out "onDevice", where the failure comes from the unavailable model and not from
        // the absent key.
        if (!c.key && std::string(c.mode) != "onDevice" && c.fails) {
            EXPECT_EQ(*thread.turns().first().error, CloudAIConfiguration::missingAPIKeyError().localizedDescription());
        }
    }
}

TEST_F(FollowUpThreadTest, ClosingTheWindowMidAnswerStoresTheTextSoFar) {
    auto gone = std::make_shared<std::atomic<bool>>(false);
    server.on(u"/v1/chat/completions"_qs, writeUntilClientGone(chatDelta(u"half an answer"_qs), gone));
    auto thread = std::make_unique<FollowUpThread>(lineInput());
    ASSERT_TRUE(thread->send(u"q"_qs));
    // The window may close only once some text has arrived, or there would be no partial answer to
    // store.
    runEventsUntil([&] { return !thread->turns().first().answer.isEmpty(); });
    thread.reset();
    // Waits until the server sees the client leave, which shows that destroying the thread also
    // ends its request.
    runEventsUntil([&] { return gone->load(); });
    // Unlike a turn that ended in an error, an answer cut off by closing is stored with the text
    // it had.
    EXPECT_EQ(stored(), (QList<PersistedFollowUpTurn>{{u"q"_qs, u"half an answer"_qs}}));
}

TEST_F(FollowUpThreadTest, GarbageOrHugeThreadFilesLoadAsAnEmptyThread) {
    const QString path = FollowUpThreadStore::shared().filePath(FollowUpThread::threadKey(lineInput()));
    // SetUp removed the store's directory, so it has to exist again before a file can be written
    // there by hand.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // In turn: binary bytes, with a length given because the text starts with a null byte; a
    // question of the wrong type; a file 10 bytes over the size limit; and an object where a list
    // is expected.
    for (const QByteArray& content :
         {QByteArray("\0\xff{[", 5), QByteArray("[{\"question\":1}]"),
          QByteArray(FollowUpThreadStore::kMaxFileBytes + 10, '['), QByteArray("{\"question\":\"q\"}")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        // Closing writes out the buffered bytes before the thread reads the file.
        file.close();
        FollowUpThread thread(lineInput());
        thread.ensureLoaded();
        EXPECT_TRUE(thread.turns().isEmpty());
    }
}

TEST_F(FollowUpThreadTest, AMegabyteSourceGivesAHashedFileName) {
    // 1 << 20 is 1,048,576 characters, far beyond what a file name can hold, so the name must not
    // grow with the source text.
    const LearningExplanationInput huge = lineInput(QString(1 << 20, u'x'));
    const QString path = FollowUpThreadStore::shared().filePath(FollowUpThread::threadKey(huge));
    EXPECT_LT(QFileInfo(path).fileName().size(), 30);
    serveAnswers({u"ok"_qs});
    FollowUpThread thread(huge);
    askAndWait(thread, u"q"_qs);
    // Saving and loading must arrive at the same short name for the turn to be found again.
    EXPECT_EQ(FollowUpThreadStore::shared().loadThread(FollowUpThread::threadKey(huge)).size(), 1);
}
