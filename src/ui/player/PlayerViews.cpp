/*
 * Hands the shell the functions that make the player area, three drawer sections and the status
 * bar view. No widget is built during registration: each lambda makes its view from the context
 * passed to it when it is called. The player area and the statistics return a simple widget when
 * the context lacks what they need.
 */
#include "ui/player/PlayerViews.h"

#include "model/SettingsManager.h"
#include "ui/kit/PlayerControlsModel.h"
#include "ui/kit/ViewFactories.h"
#include "ui/player/EqualizerView.h"
#include "ui/player/ListeningStatsView.h"
#include "ui/player/NowPlayingQueueView.h"
#include "ui/player/PlayerMainView.h"
#include "ui/player/StatusBarView.h"

#include <QWidget>

namespace corvanel {

void registerPlayerViews() {
    ViewFactories::setPlayerArea([](const AppContext& context) -> QWidget* {
        // Both pointers are dereferenced below, so with either one missing a placeholder is
        // returned.
        if (!context.player || !context.settings)
            return ViewFactories::makePlaceholder(context, QStringLiteral("Kavio"));
        // Each player area gets a model of its own, which the view holds on to through this shared
        // pointer.
        auto model = std::make_shared<PlayerManagerControls>(*context.player, *context.settings);
        return new PlayerMainView(model, context);
    });
    ViewFactories::setSectionContent(LibrarySection::queue,
                                     [](const AppContext& context) -> QWidget* { return new NowPlayingQueueView(context); });
    ViewFactories::setSectionContent(LibrarySection::equalizer,
                                     [](const AppContext& context) -> QWidget* { return new EqualizerView(context); });
    ViewFactories::setSectionContent(LibrarySection::stats, [](const AppContext& context) -> QWidget* {
        // The statistics live in the store, which opens once the launch has
        // painted; the content is rebuilt when the library is announced.
        if (!context.library)
            return new QWidget;
        return ListeningStatsView::make(context);
    });
    ViewFactories::setStatusBarView([](const AppContext& context) -> QWidget* { return new StatusBarView(context); });
}

}  // namespace corvanel
