#include "app/StatusBarManager.h"

#include "app/LocalizedRootView.h"
#include "app/MenuBarManager.h"
#include "app/WindowManager.h"
#include "model/AppTheme.h"
#include "model/LocalizationManager.h"
#include "platform/notify/Console.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ViewFactories.h"
#include "ui/player/StatusBarView.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace corvanel {
namespace {
// The popover: a frameless popup; Qt closes it on any click outside.
class StatusPopover : public QWidget {
public:
    StatusPopover() : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint) {
        setObjectName(QStringLiteral("statusPopover"));
        setFixedSize(StatusBarManager::kPopoverWidth, StatusBarManager::kPopoverHeight);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* root = new LocalizedRootView([](const AppContext& context) {
            AppContext dark = context;
            // The popover is dark whatever the theme: its background is the theme's.
            return ViewFactories::makeStatusBarView(dark);
        }, true);
        layout->addWidget(root);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, AppContext::color(AppTheme::current().backgroundHex));
        setPalette(p);
    }
};
}  // namespace

StatusBarManager::StatusBarManager(QObject* parent) : QObject(parent) {
    // The popover's rows act on the shell.
    StatusBarView::setMenuActions({
        [] {
            WindowManager::shared().showMainWindow();
            StatusBarManager::shared().teardown();
        },
        [] {
            WindowManager::shared().showPreferencesWindow();
            StatusBarManager::shared().teardown();
        },
        [] {
            // The same path as the main menu's Quit.
            if (QAction* quit = MenuBarManager::shared().action(QStringLiteral("terminate:")))
                quit->trigger();
            else
                QApplication::closeAllWindows();
        },
    });
}

StatusBarManager::~StatusBarManager() { removeStatusItem(); }

StatusBarManager& StatusBarManager::shared() {
    static auto* manager = new StatusBarManager(qApp);
    return *manager;
}

void StatusBarManager::setupStatusItem() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        Console::print(QStringLiteral("Failed to create status item"));
        return;
    }
    statusItem_ = new QSystemTrayIcon(this);
    statusItem_->setToolTip(QStringLiteral("Kavio"));
    applyIcon();
    connect(statusItem_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            togglePopover();
    });
    contextMenu_ = new QMenu;
    const auto& l10n = LocalizationManager::shared();
    contextMenu_->addAction(l10n.localizedString(QStringLiteral("menubar.view.showPlayer")), this,
                            [] { WindowManager::shared().showMainWindow(); });
    contextMenu_->addSeparator();
    contextMenu_->addAction(SymbolIcons::icon(QStringLiteral("play.fill"), Qt::gray), QStringLiteral("Play/Pause"), this,
                            [this] {
                                if (commands_.playPause)
                                    commands_.playPause();
                            });
    contextMenu_->addAction(SymbolIcons::icon(QStringLiteral("backward.fill"), Qt::gray), QStringLiteral("Previous"),
                            this, [this] {
                                if (commands_.previous)
                                    commands_.previous();
                            });
    contextMenu_->addAction(SymbolIcons::icon(QStringLiteral("forward.fill"), Qt::gray), QStringLiteral("Next"), this,
                            [this] {
                                if (commands_.next)
                                    commands_.next();
                            });
    contextMenu_->addSeparator();
    contextMenu_->addAction(l10n.localizedString(QStringLiteral("menubar.app.quit")), qApp,
                            &QApplication::closeAllWindows);
    statusItem_->setContextMenu(contextMenu_);
    statusItem_->show();
    setupPopover();
}

void StatusBarManager::setupPopover() {
    delete popover_.data();
    popover_ = new StatusPopover;
}

bool StatusBarManager::isPopoverShown() const { return popover_ && popover_->isVisible(); }

void StatusBarManager::togglePopover() {
    if (!statusItem_ || !popover_)
        return;
    if (popover_->isVisible()) {
        teardown();
        return;
    }
    // Below the item when the tray says where it is, else at the pointer.
    const QRect item = statusItem_->geometry();
    QPoint at = item.isValid() ? QPoint(item.center().x() - kPopoverWidth / 2, item.bottom() + 1) : QCursor::pos();
    if (QScreen* screen = QGuiApplication::screenAt(at); screen || (screen = QGuiApplication::primaryScreen())) {
        const QRect area = screen->availableGeometry();
        if (at.y() + kPopoverHeight > area.bottom())
            at.setY((item.isValid() ? item.top() : at.y()) - kPopoverHeight - 1);
        at.setX(std::clamp(at.x(), area.left(), area.right() - kPopoverWidth));
        at.setY(std::clamp(at.y(), area.top(), area.bottom() - kPopoverHeight));
    }
    popover_->move(at);
    popover_->show();
}

void StatusBarManager::teardown() {
    if (popover_)
        popover_->close();
}

void StatusBarManager::removeStatusItem() {
    if (popover_) {
        popover_->close();
        delete popover_.data();
    }
    if (statusItem_) {
        statusItem_->hide();
        delete statusItem_.data();
    }
    delete contextMenu_.data();
}

QString StatusBarManager::symbolFor(bool hasCurrentTrack, const PlaybackState& state) {
    if (!hasCurrentTrack)
        return QStringLiteral("music.note");
    if (state.kind() == PlaybackState::Case::playing)
        return QStringLiteral("play.fill");
    if (state.kind() == PlaybackState::Case::paused)
        return QStringLiteral("pause.fill");
    return QStringLiteral("music.note");
}

void StatusBarManager::updateStatusItemIcon(bool hasCurrentTrack, const PlaybackState& state) {
    currentSymbol_ = symbolFor(hasCurrentTrack, state);
    applyIcon();
}

void StatusBarManager::applyIcon() {
    if (!statusItem_)
        return;
    statusItem_->setIcon(SymbolIcons::icon(currentSymbol_, QColor(0xDD, 0xDD, 0xDD)));
    statusItem_->setToolTip(QStringLiteral("Kavio"));
}

}  // namespace corvanel
