/*
 * Keeps a tray item with a playback symbol, a context menu and a popover in step with the player.
 * Player signals lead to a choice of symbol, which is then drawn in the desktop's colours. Menu
 * clicks run through commands_, which observePlayer fills, so setting up the item and observing
 * the player may come in either order. The popover is hidden on close and shown again by the next
 * click on the item, until removeStatusItem deletes it with the item and the menu.
 */
#include "app/StatusBarManager.h"

#include "app/LocalizedRootView.h"
#include "app/MenuBarManager.h"
#include "app/WindowManager.h"
#include "model/AppTheme.h"
#include "model/LocalizationManager.h"
#include "platform/notify/Console.h"
#include "player/PlayerManager.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeAppearanceController.h"
#include "ui/kit/ViewFactories.h"
#include "ui/player/StatusBarView.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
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
// The same path as the main menu's Quit.
void quitFromStatusItem() {
    if (QAction* quit = MenuBarManager::shared().action(QStringLiteral("terminate:")))
        quit->trigger();
    else
        WindowManager::shared().quitApplication();
}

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
        [] { quitFromStatusItem(); },
    });
}

StatusBarManager::~StatusBarManager() { removeStatusItem(); }

StatusBarManager& StatusBarManager::shared() {
    // Created on first use with qApp as parent, so Qt deletes it with the application object and
    // its destructor removes the tray item.
    static auto* manager = new StatusBarManager(qApp);
    return *manager;
}

void StatusBarManager::setupStatusItem() {
    // Without a tray nothing is built here and statusItem_ stays null, which applyIcon and
    // togglePopover check before they act.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        Console::print(QStringLiteral("Failed to create status item"));
        return;
    }
    statusItem_ = new QSystemTrayIcon(this);
    statusItem_->setToolTip(QStringLiteral("Kavio"));
    applyIcon();
    connect(statusItem_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the plain click; a request for the context menu arrives with another reason
        // and must not open the popover as well.
        if (reason == QSystemTrayIcon::Trigger)
            togglePopover();
    });
    setupContextMenu();
    statusItem_->setContextMenu(contextMenu_);
    statusItem_->show();
    setupPopover();
}

void StatusBarManager::setupContextMenu() {
    // A second call keeps the existing menu; building again would lose the old one and add its
    // keys to menuTexts_ twice.
    if (contextMenu_)
        return;
    contextMenu_ = new QMenu;
    contextMenu_->setObjectName(QStringLiteral("statusItemMenu"));
    const auto add = [this](const char* symbol, const char* key, std::function<void()> run) {
        QAction* action = symbol ? contextMenu_->addAction(SymbolIcons::icon(QString::fromLatin1(symbol), Qt::gray), QString())
                                 : contextMenu_->addAction(QString());
        action->setObjectName(QString::fromLatin1(key));
        connect(action, &QAction::triggered, this, std::move(run));
        menuTexts_.append({action, QString::fromLatin1(key)});
    };
    // Holds a pointer to the member rather than a copy of the function, so the command is looked
    // up at the click. A menu built before observePlayer therefore works once the player is
    // connected, and a command still unset does nothing.
    const auto command = [this](std::function<void()> Commands::*which) {
        return [this, which] {
            if (const std::function<void()>& run = commands_.*which)
                run();
        };
    };
    add(nullptr, "menubar.view.showPlayer", [] { WindowManager::shared().showMainWindow(); });
    contextMenu_->addSeparator();
    add("play.fill", "statusbar.menu.playPause", command(&Commands::playPause));
    add("backward.fill", "statusbar.menu.previous", command(&Commands::previous));
    add("forward.fill", "statusbar.menu.next", command(&Commands::next));
    contextMenu_->addSeparator();
    add(nullptr, "menubar.app.quit", [] { quitFromStatusItem(); });
    retranslateContextMenu();
    // The menu is the receiver, so the connection ends when the menu is deleted.
    connect(&LocalizationManager::shared(), &LocalizationManager::currentLanguageChanged, contextMenu_,
            [this] { retranslateContextMenu(); });
}

void StatusBarManager::retranslateContextMenu() {
    const LocalizationManager& l10n = LocalizationManager::shared();
    for (const auto& [action, key] : menuTexts_) {
        if (action)
            action->setText(l10n.localizedString(key));
    }
}

void StatusBarManager::observePlayer(PlayerManager& player) {
    // The player may go before this object, so the callbacks hold a guarded pointer and do nothing
    // once it is null.
    QPointer<PlayerManager> target(&player);
    const auto update = [this, target] {
        if (target)
            updateStatusItemIcon(target->currentTrack() != nullptr, target->playbackState());
    };
    connect(&player, &PlayerManager::currentTrackChanged, this, update);
    connect(&player, &PlayerManager::playbackStateChanged, this, update);
    update();
    // The same commands as the popover's transport buttons.
    setCommands({
        [target] {
            if (target)
                target->togglePlayPause();
        },
        [target] {
            // Next takes the second place in Commands although the menu lists previous first;
            // swapping these two lambdas would compile and reverse the entries.
            if (target)
                target->playNext(std::nullopt, QueueAdvanceTrigger::user);
        },
        [target] {
            if (target)
                target->playPrevious();
        },
    });
}

void StatusBarManager::setupPopover() {
    // The popover has no parent, so an earlier one must be deleted here before the pointer is
    // replaced.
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
        // With an available area down to y 1039 and an item from 1045 to 1068, the popover would
        // start at 1069 and run past the area. It goes above the item instead, at 1045 - 300 - 1 =
        // 744, which the clamp below brings to 1039 - 300 = 739.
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
    // The item goes before the menu it points to, as it does not own that menu. Deleting clears
    // the guarded pointers, so a later run, such as the destructor's, finds nothing left to
    // remove.
    if (popover_) {
        popover_->close();
        delete popover_.data();
    }
    if (statusItem_) {
        statusItem_->hide();
        delete statusItem_.data();
    }
    delete contextMenu_.data();
    menuTexts_.clear();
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
    // The symbol is stored even while there is no tray item; setupStatusItem applies it as soon as
    // it creates one.
    currentSymbol_ = symbolFor(hasCurrentTrack, state);
    applyIcon();
}

QIcon StatusBarManager::trayIcon(const QString& symbol, const QPalette& desktop) {
    const QColor ink = desktop.color(QPalette::Active, QPalette::WindowText);
    const QColor ring = desktop.color(QPalette::Active, QPalette::Window);
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64}) {
        // The symbol a little inside the square, so the ring fits around it.
        const int margin = std::max(1, side / 16);
        // Side 16 has a margin of 1 and an inner size of 14; side 64 has 4 and 56.
        const QSize inner(side - 2 * margin, side - 2 * margin);
        const QImage halo = SymbolIcons::image(symbol, inner, ring);
        const QImage glyph = SymbolIcons::image(symbol, inner, ink);
        if (glyph.isNull())
            continue;
        QImage canvas(side, side, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::transparent);
        QPainter p(&canvas);
        // The ring is the symbol in the window colour, stamped at each offset up to the margin
        // except the centre: 8 times for a margin of 1, 80 times for 4. At side 64 the last stamp
        // starts at 8, and 8 + 56 reaches the canvas edge exactly.
        for (int dx = -margin; dx <= margin; ++dx) {
            for (int dy = -margin; dy <= margin; ++dy) {
                if (dx || dy)
                    p.drawImage(margin + dx, margin + dy, halo);
            }
        }
        p.drawImage(margin, margin, glyph);
        p.end();
        icon.addPixmap(QPixmap::fromImage(canvas));
    }
    return icon;
}

void StatusBarManager::applyIcon() {
    if (!statusItem_)
        return;
    // The icon sits on the desktop's panel, so its colours come from the desktop's palette and not
    // from the application's theme.
    statusItem_->setIcon(trayIcon(currentSymbol_, ThemeAppearanceController::desktopPalette()));
    statusItem_->setToolTip(QStringLiteral("Kavio"));
}

}  // namespace corvanel
