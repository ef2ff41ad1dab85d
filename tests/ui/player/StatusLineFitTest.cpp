// The playback state under the disc is read whole in every language: its
// banner is as wide as its text, with the quality beside it or without.
#include "app/InterfaceDirection.h"
#include "model/LocalizationManager.h"
#include "playback/PlaybackViewStatePublisher.h"
#include "player/PlayerState.h"
#include "support/EventLoopWait.h"
#include "ui/PlayerViewFixture.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/PlayerControlsModel.h"
#include "ui/kit/VerticalRollingBanner.h"
#include "ui/kit/ViewFactories.h"
#include "ui/player/PlayerMainView.h"
#include "ui/player/PlayerViews.h"
#include "ui/player/StatusInfoView.h"

#include <QApplication>
#include <QFontMetrics>

namespace corvanel::test {
namespace {

class StatusLineFitTest : public PlayerViewFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        registerPlayerViews();
        // The views' state observers follow this player.
        PlaybackViewStatePublisher::setSharedProvider([this] { return &player->state().playbackViewStatePublisher(); });
    }
    void TearDown() override {
        LocalizationManager::shared().setLanguage(SupportedLanguage::english);
        PlaybackViewStatePublisher::setSharedProvider({});
        ViewFactories::reset();
        PlayerFixture::TearDown();
    }
    AppContext context() {
        AppContext c = PlayerViewFixture::context();
        c.theme = AppTheme::current();
        return c;
    }
};

TEST_F(StatusLineFitTest, TheStateUnderTheDiscIsNeverCut) {
    InterfaceDirection::follow(LocalizationManager::shared());
    const auto song = track(QStringLiteral("Song.flac"), 60);  // lossless: the quality shows beside the state
    player->setQueue({song}, 0, std::nullopt, false, std::nullopt);
    drainEvents();
    auto model = std::make_shared<PlayerManagerControls>(*player, *settings);
    for (SupportedLanguage language : allCases<SupportedLanguage>()) {
        LocalizationManager::shared().setLanguage(language);
        auto view = std::make_unique<PlayerMainView>(model, context());
        view->setVisualizerMode(PlayerMainView::VisualizerMode::albumArt);
        view->resize(396, 169);
        view->show();
        drainEvents();
        auto* status = view->findChild<StatusInfoView*>();
        ASSERT_NE(status, nullptr);
        VerticalRollingBanner* state = status->stateBanner();
        for (const char* step : {"initial", "playing", "paused"}) {
            if (QByteArray(step) == "playing")
                player->play();
            if (QByteArray(step) == "paused")
                player->pause();
            SCOPED_TRACE(rawValue(language).toStdString() + " " + step);
            if (QByteArray(step) != "initial") {
                // The file opens off the main thread: the state follows once it has.
                const QString expected = LocalizationManager::shared().localizedString(
                    QStringLiteral("statusInfo.playbackState.") + QLatin1String(step));
                runEventsUntil([&] { return status->playbackStatusText() == expected; });
                EXPECT_EQ(status->playbackStatusText(), expected);
            }
            drainEvents();
            const int needed = QFontMetrics(state->font()).horizontalAdvance(status->playbackStatusText());
            EXPECT_GE(state->width(), needed);
            // Inside the status line, which stands inside the view.
            EXPECT_TRUE(status->rect().contains(state->geometry())) << state->geometry().x() << " " << state->width();
            EXPECT_TRUE(view->rect().contains(QRect(status->mapTo(view.get(), QPoint()), status->size())));
        }
        player->pause();
        drainEvents();
    }
}

}  // namespace
}  // namespace corvanel::test
