#pragma once

#include "app/SectionHosts.h"
#include "ui/kit/AppContext.h"

#include <QPointer>
#include <QWidget>

namespace corvanel {

class LibraryDrawerHost;
class WindowBottomResizeHandle;
class SectionToggleStrip;
class PlayerKeyboardShortcutLayer;
class ToastContainerView;

// The main window's content: the player area (169 px) with the window's
// keyboard shortcuts, the section strip (28 px) and, below them, the drawer
// with the stored section (radio/TV and podcasts with a bottom resize
// handle). Media files dropped on it are opened and played; shared toasts
// show over its bottom.
class MainWindowShell : public QWidget {
    Q_OBJECT
public:
    static constexpr double kResizableDrawerMinimumWindowHeight = 437.0;

    explicit MainWindowShell(const AppContext& context, QWidget* parent = nullptr);

    QWidget* playerArea() const { return playerArea_; }
    SectionToggleStrip* strip() const { return strip_; }
    LibraryDrawerHost* drawerHost() const { return drawerHost_; }
    WindowBottomResizeHandle* resizeHandle() const { return resizeHandle_; }
    PlayerKeyboardShortcutLayer* shortcuts() const { return shortcuts_; }
    ToastContainerView* toasts() const { return toasts_; }
    bool isMediaDropTargeted() const { return isMediaDropTargeted_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildDrawer();
    void setDropTargeted(bool targeted);

    AppContext context_;
    QWidget* playerArea_ = nullptr;
    SectionToggleStrip* strip_ = nullptr;
    PlayerKeyboardShortcutLayer* shortcuts_ = nullptr;
    QPointer<LibraryDrawerHost> drawerHost_;
    // Where the key being delivered was aimed: a Return that a text field
    // passed on after its own action moved the focus presses nothing.
    QPointer<QWidget> keyFocus_;
    WindowBottomResizeHandle* resizeHandle_ = nullptr;
    ToastContainerView* toasts_ = nullptr;
    QWidget* dropOverlay_ = nullptr;
    bool isMediaDropTargeted_ = false;
};

}  // namespace corvanel
