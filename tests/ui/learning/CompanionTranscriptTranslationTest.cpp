// Subtitle translation goes to the AI in batches, then stops; the banner
// says why a translation is missing.
#include "ui/learning/CompanionTranscriptTestSupport.h"

#include "ai/AccountSecrets.h"
#include "ai/CloudAIConfiguration.h"
#include "ai/SystemLanguageModel.h"
#include "learning/Translator.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "support/EventLoopWait.h"
#include "support/LoopbackHttpServer.h"

#include <QCoro/QCoroTimer>

using namespace corvanel;
using namespace corvanel::test;
using namespace Qt::Literals::StringLiterals;

namespace {

class CompanionTranscriptTranslationTest : public TranscriptCase {};

}  // namespace

TEST_F(CompanionTranscriptTranslationTest, TranslationGoesInBatchesThenStops) {
    auto a = song();
    QList<std::tuple<double, double, QString>> rows;
    for (int i = 0; i < 45; ++i)
        rows.append({i * 2.0, i * 2.0 + 1.5, u"Sentence %1"_s.arg(i)});
    storeRows(a->id(), rows);
    interfaceLanguage = u"ja"_s;
    SettingsManager::shared().setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode::bilingual);
    std::vector<int> batches;
    auto s = services();
    s.translateLines = [&batches](QStringList lines, std::optional<QString>, QString,
                                  CancellationToken) -> QCoro::Task<QStringList> {
        batches.push_back(int(lines.size()));
        QStringList out;
        for (const QString& line : lines)
            out << u"訳 "_s + line;
        co_return out;
    };
    player.track = a;
    controller = std::make_unique<corvanel::CompanionTranscriptController>(&player, s);
    controller->appear();
    runEventsUntil([&] { return batches.size() >= 3 && !controller->translation().isTranslatingSubtitles(); });
    drainEvents();
    runEventsUntil([&] { return false; }, 200);  // room for a wrong extra run
    EXPECT_EQ(batches, (std::vector<int>{20, 20, 5}));
    ASSERT_EQ(controller->lines().segments().size(), 45u);
    EXPECT_EQ(controller->translation().displayTranslation(*controller->lines().segments()[44]), u"訳 Sentence 44"_s);
    EXPECT_FALSE(controller->translation().subtitleTranslationError());
    EXPECT_FALSE(controller->translation().subtitleTranslationStatusText());
}

// Why a translation is missing, said on the banner: the lines are in the
// interface language already (no model is asked), no AI service is set up
// (and where to set one up), or what the configured service answered, with
// its address. No row claims to be translating meanwhile.
TEST_F(CompanionTranscriptTranslationTest, TheBannerSaysWhyThereIsNoTranslation) {
    LoopbackHttpServer server;  // every path answers 404
    SecretStore::setShared(std::make_unique<InMemorySecretStore>());
    SettingsManager& settings = SettingsManager::shared();
    settings.setAppLanguage(u"en"_s);
    settings.setAiProvider(u"custom"_s);
    settings.setAiBaseURL(server.baseUrl() + u"/v1"_s);
    settings.setAiModel(u"m"_s);
    settings.setAiProviderMode(u"auto"_s);
    UserDefaults::standard().remove(SystemLanguageModel::baseURLKey());
    settings.setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode::bilingual);
    auto a = song();
    storeRows(a->id(), {{0.0, 2.0, u"Hello there."_s}, {2.0, 4.0, u"How are you?"_s}});
    player.track = a;
    const QString failed = u"Translation failed: The AI service at "_s + server.baseUrl() +
                           u"/v1/chat/completions answered with HTTP status 404."_s;
    const struct {
        const char* study;
        const char* shown;
        bool key;
        QString banner;
        int requests;
    } cases[] = {
        {"en", "en", true, Translator::sameLanguageMessage(), 0},
        {"de", "de", true, Translator::sameLanguageMessage(), 0},
        {"en", "de", false, u"Translation needs an AI service. Set one up in Preferences > AI Companion."_s, 0},
        {"en", "de", true, failed, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.study) + "->" + c.shown + (c.key ? " with a key" : " without a key"));
        settings.setStudyLanguageCode(QString::fromLatin1(c.study));
        interfaceLanguage = QString::fromLatin1(c.shown);
        // Saved for the configured service, as the preferences save it: a key
        // another test left bound to another address is not this one.
        if (c.key) {
            AccountSecrets::save(CloudAIConfiguration::secretAccount(), u"sk-test"_s, false);
            CloudAIConfiguration::keyDidChange(CloudAIConfiguration::configuredOrigin());
        } else {
            AccountSecrets::remove(CloudAIConfiguration::secretAccount(), false);
            CloudAIConfiguration::keyDidChange({});
        }
        const int before = server.requestCount();
        controller = std::make_unique<corvanel::CompanionTranscriptController>(&player, services());
        controller->appear();
        runEventsUntil([&] {
            return controller->lines().segments().size() == 2 && !controller->translation().isTranslatingSubtitles() &&
                   controller->translation().subtitleTranslationStatusText().has_value();
        });
        EXPECT_EQ(controller->translation().subtitleTranslationStatusText().value_or(u"<none>"_s), c.banner);
        for (const auto& row : controller->lines().segments())
            EXPECT_FALSE(controller->translation().rowTranslationText(*row));
        EXPECT_EQ(server.requestCount() - before, c.requests);
        controller.reset();
    }
    EXPECT_TRUE(Translator::sameLanguageMessage().contains(u"AI Companion"_s));
    settings.setStudyLanguageCode(u"en"_s);
    SecretStore::setShared(nullptr);
}

// Each batch shows as soon as it is stored: the rows are redrawn then, while
// the next batch is still being asked for, not when the last one is in.
TEST_F(CompanionTranscriptTranslationTest, EachBatchShowsAsItIsStored) {
    auto a = song();
    QList<std::tuple<double, double, QString>> rows;
    for (int i = 0; i < 25; ++i)
        rows.append({i * 2.0, i * 2.0 + 1.5, u"Sentence %1"_s.arg(i)});
    storeRows(a->id(), rows);
    interfaceLanguage = u"ja"_s;
    SettingsManager::shared().setLearningSubtitleDisplayMode(LearningSubtitleDisplayMode::bilingual);
    int asked = 0;
    int released = 0;  // batches the "service" may answer
    auto s = services();
    s.translateLines = [&asked, &released](QStringList lines, std::optional<QString>, QString,
                                           CancellationToken) -> QCoro::Task<QStringList> {
        const int batch = asked++;
        while (released <= batch)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        QStringList out;
        for (const QString& line : lines)
            out << u"訳 "_s + line;
        co_return out;
    };
    player.track = a;
    controller = std::make_unique<corvanel::CompanionTranscriptController>(&player, s);
    int redraws = 0;
    QObject::connect(controller.get(), &CompanionTranscriptController::rowsChanged, [&redraws] { ++redraws; });
    controller->appear();
    ASSERT_TRUE(runEventsUntil([&] { return asked == 1; }));
    drainEvents();
    const auto& shown = controller->lines().segments();
    ASSERT_EQ(shown.size(), 25u);
    EXPECT_EQ(controller->translation().rowTranslationText(*shown[0]), u"Translating subtitles…"_s);
    redraws = 0;
    released = 1;  // the first batch comes back; the second is asked and waits
    ASSERT_TRUE(runEventsUntil([&] { return asked == 2; }));
    drainEvents();
    EXPECT_TRUE(controller->translation().isTranslatingSubtitles());
    EXPECT_GE(redraws, 1);
    EXPECT_EQ(controller->translation().rowTranslationText(*shown[19]), u"訳 Sentence 19"_s);
    EXPECT_EQ(controller->translation().rowTranslationText(*shown[20]), u"Translating subtitles…"_s);
    released = 2;
    ASSERT_TRUE(runEventsUntil([&] { return !controller->translation().isTranslatingSubtitles(); }));
    EXPECT_EQ(controller->translation().displayTranslation(*controller->lines().segments()[24]), u"訳 Sentence 24"_s);
}
