#pragma once

#include "app/WindowConfig.h"
#include "model/AppTheme.h"
#include "ui/kit/WindowDragGesture.h"

#include <QPointer>
#include <QWidget>

namespace corvanel {

class WindowBorderOverlay;

// A top-level window made by the window manager. Windows without the titled
// style are frameless (they still take focus, like any window); they move
// when their background is dragged (presses on controls, and on areas marked
// non-draggable, never move them) and get rounded corners: see-through when a
// compositor runs, cut by a mask otherwise, so corners are never black. It
// reports moves, resizes, activation and closing as signals; the window
// manager acts on them.
class ManagedWindow : public QWidget {
    Q_OBJECT
public:
    explicit ManagedWindow(const WindowConfig& config, QWidget* parent = nullptr);
    ~ManagedWindow() override;

    QString identifier() const { return identifier_; }
    bool isFrameless() const { return frameless_; }

    // The widget filling the window (owned).
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return content_; }

    void setMovableByBackground(bool movable) { movableByBackground_ = movable; }
    bool isMovableByBackground() const { return movableByBackground_; }

    // The content layer's look: background, a 1 px border, corner radius.
    void applyTheme(const AppTheme& theme);
    // A see-through window (the transparent lyrics window): no background.
    void setClearBackground(bool clear);
    bool hasClearBackground() const { return clearBackground_; }
    void setCornerRadius(double radius);
    double cornerRadius() const { return cornerRadius_; }
    // A plain document window: opaque, system background, shadow, no rounding.
    void makeDocumentWindow();
    // Shown, raised and key.
    void bringToFront();
    QColor backgroundColor() const { return background_; }
    QColor borderColor() const { return border_; }

    // True while a drag that moves the window is in progress (tests).
    static bool isMovePress(QWidget* window, QWidget* pressed);

Q_SIGNALS:
    void moved(corvanel::ManagedWindow* window);
    void resized(corvanel::ManagedWindow* window);
    void becameKey(corvanel::ManagedWindow* window);
    void willClose(corvanel::ManagedWindow* window);
    void fullScreenChanged(corvanel::ManagedWindow* window, bool fullScreen);
    // The background was pressed: the window starts moving with the pointer.
    void backgroundDragStarted(corvanel::ManagedWindow* window);
    // A context-menu press on the background.
    void contextMenuRequested(corvanel::ManagedWindow* window, const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void updateShape();

    WindowDragGesture backgroundDrag_;

    QString identifier_;
    bool frameless_ = true;
    bool movableByBackground_ = false;
    bool clearBackground_ = false;
    bool documentWindow_ = false;
    double cornerRadius_ = 16.0;
    QColor background_;
    QColor border_;
    QPointer<QWidget> content_;
    WindowBorderOverlay* borderOverlay_ = nullptr;
};

}  // namespace corvanel
