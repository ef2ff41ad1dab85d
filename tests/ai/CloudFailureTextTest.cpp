// What a person reads when the configured AI service fails: the status and
// the address, or that no server answers there, in the interface language,
// and nothing about an on-device model that was never set up. Translations
// say when no service is set up, and lines are never sent to be translated
// into their own language.
#include "ai/AIError.h"
#include "ai/AIResponseCache.h"
#include "ai/LearningAIProviderRouter.h"
#include "ai/SystemLanguageModel.h"
#include "learning/Translator.h"
#include "model/LearningEntities.h"
#include "model/LocalizationManager.h"
#include "support/TaskWait.h"
#include "ai/AITestSupport.h"

#include <QTcpServer>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// An on-device model that was never set up.
class UnsetModel final : public SystemLanguageModel {
public:
    // The router has to see that there is no local model to fall back on.
    Availability availability() const override { return Availability::notConfigured; }
    // Being called at all is the failure, whatever the router would do with the stream it gets
    // back.
    AsyncStream<QString> streamResponse(const QString&, const QString&, const GenerationOptions&) override {
        ADD_FAILURE() << "the on-device model was asked";
        return AsyncStream<QString>::failed(nullptr);
    }
};

// A loopback port with nothing listening on it.
int closedPort() {
    // Port 0 lets the system pick a free port. Closing the probe afterwards leaves a number that
    // refuses connections.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const int port = probe.serverPort();
    probe.close();
    return port;
}

// Goes through the router, so the provider mode and address in the settings decide who is asked.
// drain() keeps the failure instead of throwing it, and any partial text is dropped.
QString explainFailure() {
    AsyncStream<ExplanationStreamUpdate> stream = LearningAIProviderRouter::explanationStream(
        LearningExplanationInput::transcriptInput(u"line"_qs, u"ja"_qs, std::nullopt), false);
    return errorDescription(drain(stream).error);
}

// Returns an empty string when the translation succeeds, so an unexpected success fails the
// comparison with the expected message.
QString translateFailure() {
    try {
        runTask(LearningAIProviderRouter::translateSubtitleLines({u"a"_qs}, u"ja"_qs, u"en"_qs));
    } catch (...) {
        return errorDescription(std::current_exception());
    }
    return QString();
}

}  // namespace

class CloudFailureText : public AITest {
protected:
    // The shared cache outlives a single test. It is emptied here so that an answer kept from
    // another test cannot hide a failure.
    void SetUp() override {
        AITest::SetUp();
        SystemLanguageModel::setShared(std::make_unique<UnsetModel>());
        AIResponseCache::shared().clear();
    }
    // Undoes this fixture's own changes before the base class removes the shared services. The
    // language is put back because some tests leave it on Arabic or German.
    void TearDown() override {
        SettingsManager::shared().setAppLanguage(u"en"_qs);
        SystemLanguageModel::setShared(nullptr);
        AITest::TearDown();
    }
};

TEST_F(CloudFailureText, SaysWhatFailedAndWhereInTheInterfaceLanguage) {
    const QString base = server.baseUrl() + u"/v1"_qs;
    const QString closed = u"http://127.0.0.1:"_qs + QString::number(closedPort()) + u"/v1"_qs;
    // Only this path has a handler; the cases under "/missing" get the server's 404, which brings
    // no message of its own to quote.
    server.on(u"/v1/chat/completions"_qs,
              HttpResponse{401, {{"Content-Type", "application/json"}}, R"({"error":{"message":"bad key"}})"});
    // The first case ends its address with a slash and expects the same text as the second: the
    // slash must not be doubled. An HTTP failure names the full request address, while a closed
    // port names only the base address.
    const struct {
        const char* language;
        const char* mode;
        QString baseURL;
        QString expected;
    } cases[] = {
        {"en", "auto", base + u"/"_qs,
         u"The AI service at "_qs + base + u"/chat/completions answered with HTTP status 401. “bad key”"_qs},
        {"en", "cloud", base, u"The AI service at "_qs + base + u"/chat/completions answered with HTTP status 401. “bad key”"_qs},
        {"en", "auto", server.baseUrl() + u"/missing"_qs,
         u"The AI service at "_qs + server.baseUrl() + u"/missing/chat/completions answered with HTTP status 404."_qs},
        {"en", "auto", closed, u"No server answers at "_qs + closed + u"."_qs},
        {"en", "cloud", closed, u"No server answers at "_qs + closed + u"."_qs},
        // The Latin address keeps its own direction in the Arabic sentence.
        {"ar", "auto", closed, u"لا يستجيب أي خادم على العنوان \u2066"_qs + closed + u"\u2069."_qs},
        {"de", "cloud", server.baseUrl() + u"/missing"_qs,
         u"Der KI-Dienst unter "_qs + server.baseUrl() + u"/missing/chat/completions antwortete mit dem HTTP-Status 404."_qs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.mode + " " + c.baseURL.toStdString());
        // The settings are changed before the key is saved, because the key is kept for the
        // address in force at that moment.
        SettingsManager::shared().setAppLanguage(QString::fromLatin1(c.language));
        SettingsManager::shared().setAiProviderMode(QString::fromLatin1(c.mode));
        SettingsManager::shared().setAiBaseURL(c.baseURL);
        ASSERT_TRUE(CloudAIConfiguration::saveAPIKey(kTestKey));  // a key for this address
        const QString explained = explainFailure();
        EXPECT_EQ(explained, c.expected);
        // The on-device model was never set up, so naming it would mislead the reader.
        EXPECT_FALSE(explained.contains(u"local language model"_qs));
        try {
            // Uses another text than explainFailure() and the one-shot call, which has to report
            // the same failure as the stream.
            runTask(LearningAIProviderRouter::explain(
                LearningExplanationInput::transcriptInput(u"other"_qs, u"ja"_qs, std::nullopt)));
            ADD_FAILURE() << "explained";
        } catch (const AIError& e) {
            EXPECT_EQ(e.localizedDescription(), c.expected);
        }
        // Translation takes a different route through the router but must end in the same
        // sentence.
        EXPECT_EQ(translateFailure(), c.expected);
    }
}

// Nothing set up: the translation says so and where to set it up; the key
// never travelled anywhere.
TEST_F(CloudFailureText, ATranslationWithoutAnyServiceSaysSo) {
    // The address and model stay set; without a key the service still counts as not set up.
    removeKey();
    // The literal pins the wording, and the next check ties it to the router's own message.
    EXPECT_EQ(translateFailure(), u"Translation needs an AI service. Set one up in Preferences > AI Companion."_qs);
    EXPECT_EQ(translateFailure(), LearningAIProviderRouter::noTranslationServiceMessage());
    // The message is looked up at each call, so a change of language shows at once.
    SettingsManager::shared().setAppLanguage(u"ar"_qs);
    EXPECT_EQ(translateFailure(), u"تحتاج الترجمة إلى خدمة ذكاء اصطناعي. اضبط واحدة في التفضيلات > التعلّم."_qs);
    EXPECT_EQ(server.requestCount(), 0);
}

// English lines for an English reader: nothing is asked of any model.
TEST_F(CloudFailureText, LinesAreNeverTranslatedIntoTheirOwnLanguage) {
    // The server would give a valid translation if asked, so a line sent by mistake would show up
    // as a request and a translated row.
    server.on(u"/v1/chat/completions"_qs,
              HttpResponse{200, {}, R"({"choices":[{"message":{"content":"{\"translations\":[\"x\"]}"}}]})"});
    // Region, letter case and "_" for "-" make no difference: "EN_gb" is "en". The script does
    // count for Chinese, so plain "zh" differs from "zh-Hans". A missing or empty source language
    // never counts as the same.
    const struct {
        std::optional<QString> source;
        QString target;
        bool same;
    } cases[] = {
        {u"en"_qs, u"en"_qs, true},       {u"en-US"_qs, u"en"_qs, true},   {u"EN_gb"_qs, u"en"_qs, true},
        {u"ja"_qs, u"en"_qs, false},      {u"zh"_qs, u"zh-Hans"_qs, false}, {u"zh-Hant"_qs, u"zh-Hant"_qs, true},
        {u"zh-Hans"_qs, u"zh-Hant"_qs, false}, {std::nullopt, u"en"_qs, false}, {u""_qs, u"en"_qs, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Translator::isSameLanguage(c.source, c.target), c.same)
            << c.source.value_or(u"-"_qs).toStdString() << " " << c.target.toStdString();

    // The test owns the segment and the translator gets a plain pointer, so the row has to live
    // until the task has ended.
    auto row = std::make_shared<LearningSegment>();
    row->setText(u"Hello there."_qs);
    std::vector<LearningSegment*> rows{row.get()};
    const Translator translator;
    try {
        // Gives runTask() a task with a result. An exception from the inner task passes through
        // the co_await and reaches the catch below.
        auto wrapped = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
            co_await std::move(inner);
            co_return true;
        };
        runTask(wrapped(translator.translate(rows, u"en"_qs, u"en"_qs, nullptr)));
        ADD_FAILURE() << "translated into its own language";
    } catch (const AIError& e) {
        EXPECT_EQ(e.localizedDescription(), Translator::sameLanguageMessage());
        // The message has to name both settings pages where the reader can change this.
        EXPECT_TRUE(e.localizedDescription().contains(u"AI Companion"_qs));
        EXPECT_TRUE(e.localizedDescription().contains(u"General"_qs));
    }
    // The refusal comes before any request, and the row is left without a translation.
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_TRUE(row->translation().isEmpty());
}
