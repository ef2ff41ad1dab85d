#include "ai/CloudAIConfiguration.h"
#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/secrets/SecretStore.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/ThemeManager.h"
#include "ui/stage/StagePlaybackView.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvanel {
namespace {

// The AI Show without an AI service says so on the stage, and where to set one up.
class StageAIServiceNoteTest : public ::testing::Test {
protected:
    void SetUp() override {
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.conf"));
        SettingsManager::setShared(std::make_unique<SettingsManager>(defaults.get()));
        ThemeManager::setShared(nullptr);
        auto store = std::make_unique<InMemorySecretStore>();
        secrets = store.get();
        SecretStore::setShared(std::move(store));
    }
    void TearDown() override {
        SecretStore::setShared(nullptr);
        ThemeManager::setShared(nullptr);
        SettingsManager::setShared(nullptr);
    }
    AppContext context() {
        AppContext c;
        c.settings = &SettingsManager::shared();
        c.theme = AppTheme::current();
        return c;
    }
    // The note on the stage, when one shows.
    static const QLabel* note(const StagePlaybackView& view) {
        const QString text =
            LocalizationManager::shared().localizedString(QStringLiteral("ios.stageSettings.aiShowNoService"));
        for (const QLabel* label : view.findChildren<QLabel*>())
            if (label->isVisible() && label->text() == text)
                return label;
        return nullptr;
    }

    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    InMemorySecretStore* secrets = nullptr;
};

TEST_F(StageAIServiceNoteTest, TheAIShowWithoutAServiceSaysSoAndWhere) {
    SettingsManager::shared().setPlayerStageScenePreference(PlayerStageScenePreference::aiComposed);
    StagePlaybackView view(context(), new QWidget);
    view.resize(640, 400);
    view.show();
    QApplication::processEvents();

    const QLabel* shown = note(view);
    ASSERT_NE(shown, nullptr) << "a black stage and nothing says why";
    EXPECT_TRUE(shown->text().contains(QStringLiteral("Preferences > AI Companion")));
    EXPECT_EQ(shown->accessibleName(), shown->text());
    // On the stage, whole, and clear of the middle where a show's lines go.
    const QRect onStage(shown->mapTo(&view, QPoint()), shown->size());
    EXPECT_TRUE(view.stageArea()->geometry().contains(onStage));
    EXPECT_LT(onStage.bottom(), view.stageArea()->height() / 2);
    EXPECT_GE(shown->height(), shown->heightForWidth(shown->width()));

    // Only for the AI Show.
    SettingsManager::shared().setPlayerStageScenePreference(PlayerStageScenePreference::luminousLyrics);
    EXPECT_EQ(note(view), nullptr);
    SettingsManager::shared().setPlayerStageScenePreference(PlayerStageScenePreference::aiComposed);
    EXPECT_NE(note(view), nullptr);

    // A key set up while the stage is open: the note goes; an endpoint that
    // is no valid address brings it back.
    ASSERT_TRUE(CloudAIConfiguration::saveAPIKey(QStringLiteral("sk-stage-test")));
    EXPECT_EQ(note(view), nullptr);
    SettingsManager::shared().setAiBaseURL(QStringLiteral("ftp://example.invalid"));
    EXPECT_NE(note(view), nullptr);
    SettingsManager::shared().setAiBaseURL(QString());
    EXPECT_EQ(note(view), nullptr);
    CloudAIConfiguration::deleteAPIKey();
    EXPECT_NE(note(view), nullptr);
}

}  // namespace
}  // namespace corvanel
