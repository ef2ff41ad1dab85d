#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
class QWidget;

namespace corvanel {

class ManagedWindow;

// What the program's own menu items ask for; the application delegate answers.
class MenuActionTarget {
public:
    virtual ~MenuActionTarget() = default;
    virtual void openPreferences() = 0;
    virtual void toggleMainWindow() = 0;
    virtual void toggleLibrarySection(const QString& rawSection) = 0;
    virtual void collapseLibraryDrawer() = 0;
    virtual void detachLibrarySection() = 0;
    virtual void showHelp() = 0;
};

// The main menu, built from the "menubar." texts in the interface language
// and rebuilt whenever the language changes. Shortcuts use Ctrl where the
// other platform used Command; full screen is F11 and help F1; there are no
// Services or Hide items. Where a global-menu registrar runs the menu bar is
// exported to it; otherwise it is not drawn: its actions are shortcuts of
// every managed window and it opens as the main window's context menu. A
// focused text field keeps its own editing keys. Main thread only.
class MenuBarManager : public QObject {
    Q_OBJECT
public:
    explicit MenuBarManager(QObject* parent = nullptr);
    ~MenuBarManager() override;
    static MenuBarManager& shared();

    void setTarget(MenuActionTarget* target) { target_ = target; }

    // Launch set-up: language subscription, first build, window hooks.
    void setupMenuBar();
    void buildMainMenu();
    void rebuildForLanguageChange();
    // Rebuilds only when the menu is missing or lacks the preferences item.
    void ensureMainMenuInstalled();

    QMenuBar* menuBar() const { return menuBar_; }
    // The five top-level menus, in order: application, edit, view, window, help.
    QList<QMenu*> menus() const;
    // The action of an item by its selector name ("openPreferences:",
    // "toggleLibrarySection:playlist", "copy:" ...); null when absent.
    QAction* action(const QString& selector) const;
    int buildCount() const { return buildCount_; }
    // The menu bar is exported to a global-menu registrar.
    bool isExported() const { return exported_; }

    // Gives a window the menu's shortcuts (and, for the main window, the
    // context menu) while the menu bar is not drawn.
    void attachToWindow(ManagedWindow* window);
    QMenu* contextMenu() const { return contextMenu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* addItem(QMenu* menu, const QString& titleKey, const QString& selector, const QKeySequence& keys);
    void triggerEdit(const char* slot);
    void attachActions(QWidget* window);

    MenuActionTarget* target_ = nullptr;
    QPointer<QMenuBar> menuBar_;
    QPointer<QMenu> contextMenu_;
    QHash<QString, QPointer<QAction>> actions_;
    QList<QPointer<ManagedWindow>> windows_;
    int buildCount_ = 0;
    bool exported_ = false;
    bool languageSubscribed_ = false;
    bool watchesPictureWindows_ = false;
};

}  // namespace corvanel
