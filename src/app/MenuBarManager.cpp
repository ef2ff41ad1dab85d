/*
 * Builds the application's menus and puts their actions on the windows, so that the shortcuts work
 * there without a visible bar. setupMenuBar builds first and then attaches the existing windows
 * and those created later. A rebuild deletes the old menus with their actions, fills actions_ anew
 * under the selectors and attaches the result to the windows remembered in windows_. Commands for
 * preferences, the player, the sections and help go to target_ and do nothing while it is null;
 * the others act on the focus widget, the active window or the window manager, or show the about
 * box.
 */
#include "app/MenuBarManager.h"

#include "app/ManagedWindow.h"
#include "app/WindowManager.h"
#include "model/LocalizationManager.h"
#include "platform/notify/Console.h"
#include "ui/kit/LibrarySection.h"
#include "ui/stage/PictureInPictureWindow.h"
#include "ui/stage/PlayerVideoSurface.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <utility>

namespace corvanel {

MenuBarManager::MenuBarManager(QObject* parent) : QObject(parent) {}

MenuBarManager::~MenuBarManager() {
    delete menuBar_.data();
    delete contextMenu_.data();
}

MenuBarManager& MenuBarManager::shared() {
    // The first call needs a QApplication, which owns the manager from then on: the reference must
    // not be used once the application object is gone.
    static auto* manager = new MenuBarManager(qApp);
    return *manager;
}

// A repeated call builds the menus again but adds no second subscription, window connection or
// event filter.
void MenuBarManager::setupMenuBar() {
    Console::print(QStringLiteral("🍔 Setting up menu bar..."));
    // The queued call waits for the event loop, so the old menus are not deleted while the code
    // that changed the language is still running.
    if (!languageSubscribed_) {
        languageSubscribed_ = true;
        // Only later changes: the current language is what the first build uses.
        connect(&LocalizationManager::shared(), &LocalizationManager::currentLanguageChanged, this,
                &MenuBarManager::rebuildForLanguageChange, Qt::QueuedConnection);
    }
    // Built before windows are attached, since attachActions hands out what is in actions_.
    buildMainMenu();
    WindowManager& windows = WindowManager::shared();
    connect(&windows, &WindowManager::windowCreated, this, &MenuBarManager::attachToWindow, Qt::UniqueConnection);
    for (ManagedWindow* window : windows.allWindows())
        attachToWindow(window);
    if (!std::exchange(watchesPictureWindows_, true))
        qApp->installEventFilter(this);
}

// The picture-in-picture window has the keys once it is up: the window keys
// (quit, preferences, the sections) work there as in the other windows.
bool MenuBarManager::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees events from objects across the application, so the cheap type test comes
    // first. Showing the same window again adds nothing twice, as attachActions skips actions it
    // already has.
    if (event->type() == QEvent::Show)
        if (auto* picture = qobject_cast<PictureInPictureWindow*>(watched))
            attachActions(picture);
    return QObject::eventFilter(watched, event);
}

void MenuBarManager::rebuildForLanguageChange() {
    Console::print(QStringLiteral("🔄 Rebuilding menu bar for language change..."));
    buildMainMenu();
}

void MenuBarManager::ensureMainMenuInstalled() {
    if (!menuBar_ || !action(QStringLiteral("openPreferences:")))
        buildMainMenu();
}

QAction* MenuBarManager::addItem(QMenu* menu, const QString& titleKey, const QString& selector,
                                 const QKeySequence& keys) {
    auto* action = menu->addAction(LocalizationManager::shared().localizedString(titleKey));
    // The selector is name, data and key at once and must be unique: inserting a second action
    // under it would replace the first in actions_.
    action->setObjectName(selector);
    action->setData(selector);
    if (!keys.isEmpty())
        action->setShortcut(keys);
    // A window shortcut fires only in a window that carries the action, which is why attachActions
    // adds it to the windows themselves.
    action->setShortcutContext(Qt::WindowShortcut);
    actions_.insert(selector, action);
    return action;
}

void MenuBarManager::triggerEdit(const char* slot) {
    // The slot is looked up by name at run time, so a focus widget that lacks it is left
    // unchanged.
    if (QWidget* focus = QApplication::focusWidget())
        QMetaObject::invokeMethod(focus, slot);
}

void MenuBarManager::buildMainMenu() {
    const LocalizationManager& l10n = LocalizationManager::shared();
    // The bar owns its menus and they own their actions, so this ends the old shortcuts too.
    // actions_ is cleared to drop the entries left behind.
    delete menuBar_.data();
    delete contextMenu_.data();
    actions_.clear();
    menuBar_ = new QMenuBar;
    menuBar_->setObjectName(QStringLiteral("mainMenu"));
    auto text = [&l10n](const char* key) { return l10n.localizedString(QString::fromLatin1(key)); };

    // Application menu (untitled on the other platform; titled with the name here).
    QMenu* app = menuBar_->addMenu(QStringLiteral("Kavio"));
    app->setObjectName(QStringLiteral("applicationMenu"));
    connect(addItem(app, QStringLiteral("menubar.app.about"), QStringLiteral("orderFrontStandardAboutPanel:"), {}),
            &QAction::triggered, this, [] {
                QMessageBox::about(nullptr, QStringLiteral("Kavio"),
                                   QStringLiteral("Kavio %1").arg(QCoreApplication::applicationVersion()));
            });
    app->addSeparator();
    connect(addItem(app, QStringLiteral("menubar.app.preferences"), QStringLiteral("openPreferences:"),
                    QKeySequence(QStringLiteral("Ctrl+,"))),
            &QAction::triggered, this, [this] {
                // target_ is read when the item is chosen, so one set or changed after the build
                // is used.
                if (target_)
                    target_->openPreferences();
            });
    app->addSeparator();
    connect(addItem(app, QStringLiteral("menubar.app.quit"), QStringLiteral("terminate:"),
                    QKeySequence(QStringLiteral("Ctrl+Q"))),
            &QAction::triggered, this, [] { WindowManager::shared().quitApplication(); });

    QMenu* edit = menuBar_->addMenu(text("menubar.edit"));
    edit->setObjectName(QStringLiteral("editMenu"));
    // A row with a null key becomes a separator, and an empty keys string gives an item without a
    // shortcut.
    const struct {
        const char* key;
        const char* selector;
        const char* keys;
        const char* slot;
    } editItems[] = {{"menubar.edit.undo", "undo", "Ctrl+Z", "undo"},
                     {"menubar.edit.redo", "redo", "Ctrl+Shift+Z", "redo"},
                     {nullptr, nullptr, nullptr, nullptr},
                     {"menubar.edit.cut", "cut:", "Ctrl+X", "cut"},
                     {"menubar.edit.copy", "copy:", "Ctrl+C", "copy"},
                     {"menubar.edit.paste", "paste:", "Ctrl+V", "paste"},
                     {"menubar.edit.delete", "delete:", "", "del"},
                     {"menubar.edit.selectAll", "selectAll:", "Ctrl+A", "selectAll"}};
    for (const auto& item : editItems) {
        if (!item.key) {
            edit->addSeparator();
            continue;
        }
        // The lambda keeps the pointer, not the row: the table ends with this function, while the
        // string literal it points to lasts.
        const char* slot = item.slot;
        connect(addItem(edit, QString::fromLatin1(item.key), QString::fromLatin1(item.selector),
                        QKeySequence(QString::fromLatin1(item.keys))),
                &QAction::triggered, this, [this, slot] { triggerEdit(slot); });
    }

    QMenu* view = menuBar_->addMenu(text("menubar.view"));
    view->setObjectName(QStringLiteral("viewMenu"));
    connect(addItem(view, QStringLiteral("menubar.view.showPlayer"), QStringLiteral("toggleMainWindow:"),
                    QKeySequence(QStringLiteral("Ctrl+1"))),
            &QAction::triggered, this, [this] {
                if (target_)
                    target_->toggleMainWindow();
            });
    int position = 0;
    for (LibrarySection section : LibrarySections::allCases()) {
        const QString raw = LibrarySections::rawValue(section);
        // Ctrl+1 is the player's and Ctrl+0 the collapse command's, so sections get 2 to 9:
        // position 0 gives Ctrl+2, position 7 gives Ctrl+9, and later ones have no shortcut.
        const QKeySequence keys =
            position <= 7 ? QKeySequence(QStringLiteral("Ctrl+%1").arg(position + 2)) : QKeySequence();
        connect(addItem(view, LibrarySections::titleKey(section), QStringLiteral("toggleLibrarySection:") + raw, keys),
                &QAction::triggered, this, [this, raw] {
                    if (target_)
                        target_->toggleLibrarySection(raw);
                });
        ++position;
    }
    view->addSeparator();
    connect(addItem(view, QStringLiteral("menubar.view.collapseDrawer"), QStringLiteral("collapseLibraryDrawer:"),
                    QKeySequence(QStringLiteral("Ctrl+0"))),
            &QAction::triggered, this, [this] {
                if (target_)
                    target_->collapseLibraryDrawer();
            });
    connect(addItem(view, QStringLiteral("menubar.view.detachSection"), QStringLiteral("detachLibrarySection:"),
                    QKeySequence(QStringLiteral("Ctrl+Shift+D"))),
            &QAction::triggered, this, [this] {
                if (target_)
                    target_->detachLibrarySection();
            });
    view->addSeparator();
    connect(addItem(view, QStringLiteral("menubar.view.enterFullScreen"), QStringLiteral("toggleFullScreen:"),
                    QKeySequence(Qt::Key_F11)),
            &QAction::triggered, this, [] {
                // The active window is asked for when the item is chosen and is null while another
                // application has the focus.
                if (QWidget* key = QApplication::activeWindow())
                    key->isFullScreen() ? key->showNormal() : key->showFullScreen();
            });

    QMenu* window = menuBar_->addMenu(text("menubar.window"));
    window->setObjectName(QStringLiteral("windowMenu"));
    connect(addItem(window, QStringLiteral("menubar.window.minimize"), QStringLiteral("miniaturize:"),
                    QKeySequence(QStringLiteral("Ctrl+M"))),
            &QAction::triggered, this, [] {
                if (QWidget* key = QApplication::activeWindow())
                    key->showMinimized();
            });
    connect(addItem(window, QStringLiteral("menubar.window.zoom"), QStringLiteral("zoom:"), {}), &QAction::triggered,
            this, [] {
                if (QWidget* key = QApplication::activeWindow())
                    key->isMaximized() ? key->showNormal() : key->showMaximized();
            });
    window->addSeparator();
    connect(addItem(window, QStringLiteral("menubar.window.bringAllToFront"), QStringLiteral("arrangeInFront:"), {}),
            &QAction::triggered, this, [] {
                for (ManagedWindow* w : WindowManager::shared().allWindows())
                    w->raise();
            });

    QMenu* help = menuBar_->addMenu(text("menubar.help"));
    help->setObjectName(QStringLiteral("helpMenu"));
    connect(addItem(help, QStringLiteral("menubar.help.corvanelHelp"), QStringLiteral("showHelp:"),
                    QKeySequence(Qt::Key_F1)),
            &QAction::triggered, this, [this] {
                if (target_)
                    target_->showHelp();
            });

    // The same menus as a context menu for desktops without a global menu.
    contextMenu_ = new QMenu;
    // addMenu with an existing menu shares it and takes no ownership, so bar and context menu show
    // the same actions and must be rebuilt together.
    for (QMenu* menu : menus())
        contextMenu_->addMenu(menu);

    // The interface is null without a session bus; then, or with no registrar running, the bar is
    // not native.
    auto* bus = QDBusConnection::sessionBus().interface();
    exported_ = bus && bus->isServiceRegistered(QStringLiteral("com.canonical.AppMenu.Registrar"));
    menuBar_->setNativeMenuBar(exported_);
    ++buildCount_;
    // Windows attached before a rebuild lost their actions with the old menus and get the new ones
    // here.
    for (const auto& w : windows_)
        if (w)
            attachActions(w);
}

QList<QMenu*> MenuBarManager::menus() const {
    QList<QMenu*> list;
    if (!menuBar_)
        return list;
    for (QAction* action : menuBar_->actions())
        if (action->menu())
            list << action->menu();
    return list;
}

QAction* MenuBarManager::action(const QString& selector) const { return actions_.value(selector); }

void MenuBarManager::attachToWindow(ManagedWindow* window) {
    // A second attach would connect the lambda again, and Qt cannot detect duplicate lambda
    // connections.
    if (!window || windows_.contains(window))
        return;
    windows_ << window;
    attachActions(window);
    connect(window, &ManagedWindow::contextMenuRequested, this, [this](ManagedWindow* w, const QPoint& pos) {
        // contextMenu_ is read at the press, so a menu rebuilt since the connection is the one
        // shown.
        if (contextMenu_ && w == WindowManager::shared().mainWindow())
            contextMenu_->popup(pos);
    });
}

void MenuBarManager::attachActions(QWidget* window) {
    // Actions of an earlier build were deleted with their menus.
    for (const auto& action : actions_)
        if (action && !window->actions().contains(action))
            window->addAction(action);
}

}  // namespace corvanel
