/*
 * Builds a row of three round buttons for the output route, picture in picture and full screen,
 * and keeps their faces in step with the system controls coordinator. Clicks go outwards, to the
 * route manager, the picture in picture controller or the full-screen callback. State comes back
 * through the coordinator's signals and setFullScreen, both of which lead to refresh. A click
 * therefore does not change a button's face directly.
 */
#include "ui/stage/VideoSystemButtons.h"

#include "platform/media/OutputDeviceMonitor.h"
#include "playback/AudioRouteManager.h"
#include "ui/stage/VideoRoundButton.h"
#include "ui/stage/VideoSystemControlsCoordinator.h"
#include "ui/stage/VideoTransportLogic.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QMenu>

namespace corvanel {
namespace {

constexpr int kSpacing = 8;
constexpr int kButtonSize = 28;

}  // namespace

VideoSystemButtons::VideoSystemButtons(const AppContext& context, VideoSystemControlsCoordinator& systemControls,
                                       std::function<void()> onUserInteraction, std::function<void()> toggleFullScreen,
                                       QWidget* parent)
    : QWidget(parent),
      context_(context),
      systemControls_(systemControls),
      onUserInteraction_(std::move(onUserInteraction)),
      toggleFullScreen_(std::move(toggleFullScreen)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kSpacing);
    route_ = new VideoRoundButton(kButtonSize, false, this);
    route_->setSymbol(QStringLiteral("airplayvideo"));
    route_->setLabel(context_.text(QStringLiteral("ios.player.a11y.airPlayVideo")));
    pip_ = new VideoRoundButton(kButtonSize, false, this);
    fullScreen_ = new VideoRoundButton(kButtonSize, false, this);
    for (VideoRoundButton* b : {route_, pip_, fullScreen_})
        row->addWidget(b, 0, Qt::AlignVCenter);
    // The picker opens its menu without counting as activity, as the system picker does.
    connect(route_, &QAbstractButton::clicked, this, [this] { openRouteMenu(); });
    connect(pip_, &QAbstractButton::clicked, this, [this] {
        // Activity is reported before the action and even when the action turns out to do nothing,
        // for instance without a controller.
        if (onUserInteraction_)
            onUserInteraction_();
        togglePictureInPicture();
    });
    connect(fullScreen_, &QAbstractButton::clicked, this, [this] {
        if (onUserInteraction_)
            onUserInteraction_();
        if (toggleFullScreen_)
            toggleFullScreen_();
    });
    // With this as the context object, the connections end when the row is destroyed, even if the
    // coordinator lives on.
    connect(&systemControls_, &VideoSystemControlsCoordinator::availabilityChanged, this, [this] { refresh(); });
    connect(&systemControls_, &VideoSystemControlsCoordinator::isPictureInPictureActiveChanged, this,
            [this] { refresh(); });
    // The picture in picture and full-screen buttons have no symbol or label until this first
    // call.
    refresh();
}

QAbstractButton* VideoSystemButtons::routeButton() const { return route_; }
QAbstractButton* VideoSystemButtons::pictureInPictureButton() const { return pip_; }
QAbstractButton* VideoSystemButtons::fullScreenButton() const { return fullScreen_; }
QMenu* VideoSystemButtons::routeMenu() const { return routeMenu_; }

// Records and shows the state without switching anything; the owner has to call it after the
// window has changed.
void VideoSystemButtons::setFullScreen(bool fullScreen) {
    if (fullScreen == isFullScreen_)
        return;
    isFullScreen_ = fullScreen;
    refresh();
}

void VideoSystemButtons::togglePictureInPicture() {
    PictureInPictureController* controller = systemControls_.pictureInPictureController();
    if (!controller)
        return;
    // Stopping comes before the availability check, as only a start depends on it.
    if (controller->isPictureInPictureActive()) {
        controller->stopPictureInPicture();
        return;
    }
    if (!systemControls_.availability().pictureInPictureEnabled)
        return;
    // Set before the start, so that whatever the controller triggers during that call already
    // finds the start pending.
    systemControls_.setPictureInPictureStartPending(true);
    controller->startPictureInPicture();
}

void VideoSystemButtons::openRouteMenu() {
    AudioRouteManager* routes = systemControls_.routes();
    if (!routes)
        return;
    // The menu is built anew at each opening, so its entries match the current devices. An earlier
    // one is deleted later rather than at once, in case its own event handling is still running.
    if (routeMenu_)
        routeMenu_->deleteLater();
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    routeMenu_ = menu;
    // The group belongs to the menu and goes with it; being exclusive, it lets one route at most
    // be checked.
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    const auto entries = VideoTransportLogic::routeEntries(routes->outputDevices(), routes->chosenOutputDevice(),
                                                           routes->defaultOutputDeviceName());
    // popup returns at once, so the manager could be destroyed while the menu is open. The guarded
    // pointer then makes a choice do nothing.
    QPointer<AudioRouteManager> target(routes);
    for (const auto& entry : entries) {
        // A device's name comes from the sound server: no mnemonics in it.
        QString text = entry.description;
        // A single ampersand would be taken as a shortcut mark: "A&B" has to become "A&&B" to be
        // drawn as "A&B". Only the shown text is changed; the choice is passed on by entry.name.
        text.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* action = menu->addAction(text);
        action->setCheckable(true);
        action->setChecked(entry.checked);
        action->setData(entry.name);
        group->addAction(action);
        const QString name = entry.name;
        connect(action, &QAction::triggered, this, [target, name] {
            if (target)
                target->setChosenOutputDevice(name);
        });
    }
    const QPoint below = route_->mapToGlobal(QPoint(0, route_->height()));
    // The menu's bottom edge would meet the button's top. With the button at y 500 and a menu 120
    // px high it opens at 380; with the button at y 60 the result is -60, so it opens below, at
    // 88.
    const QPoint above = route_->mapToGlobal(QPoint(0, 0)) - QPoint(0, menu->sizeHint().height());
    // The bar lies along the bottom of the picture: open upwards when it can.
    menu->popup(above.y() >= 0 ? above : below);
}

void VideoSystemButtons::refresh() {
    const VideoSystemControlAvailability availability = systemControls_.availability();
    route_->setEnabled(availability.airPlayEnabled);
    // Dimming is set along with the enabled state because VideoRoundButton's painting does not
    // look at isEnabled.
    route_->setContentOpacity(availability.airPlayEnabled ? 1.0 : VideoRoundButton::kDimmedOpacity);

    const bool active = systemControls_.isPictureInPictureActive();
    // Symbol and label name what a click will do, so they follow the active state, while enabling
    // follows availability.
    pip_->setSymbol(active ? QStringLiteral("pip.exit") : QStringLiteral("pip.enter"));
    pip_->setLabel(context_.text(active ? QStringLiteral("ios.player.a11y.exitPictureInPicture")
                                        : QStringLiteral("ios.player.a11y.enterPictureInPicture")));
    pip_->setEnabled(availability.pictureInPictureEnabled);
    pip_->setContentOpacity(availability.pictureInPictureEnabled ? 1.0 : VideoRoundButton::kDimmedOpacity);

    // The full-screen button swaps its face only; nothing here disables or dims it.
    fullScreen_->setSymbol(isFullScreen_ ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                         : QStringLiteral("arrow.up.left.and.arrow.down.right"));
    fullScreen_->setLabel(context_.text(isFullScreen_ ? QStringLiteral("ios.player.a11y.exitFullScreen")
                                                      : QStringLiteral("ios.player.a11y.enterFullScreen")));
}

}  // namespace corvanel
