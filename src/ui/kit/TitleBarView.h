#pragma once

#include "ui/kit/AnimatedValue.h"
#include "ui/kit/LibrarySection.h"

#include <QWidget>
#include <functional>

class QLabel;
class QHBoxLayout;

namespace corvanel {

class GlowIconButton;

// The custom title bar of a window's content: the title at the leading edge,
// optional host content, and the pin, minimise and close buttons. It acts on
// the window it sits in (QWidget::window()), never on another one. Pinning
// belongs to the host: the bar shows `isPinned` and reports clicks. Absent in
// the drawer and in detached section windows.
class TitleBarView : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QWidget* trailingContent = nullptr;  // taken over
        bool showMinimizeButton = false;
        bool showPinButton = false;
        bool isPinned = false;
        std::function<void(bool)> onPinToggle;  // called with the requested state
        LibrarySectionPresentation presentation;
    };

    explicit TitleBarView(Options options, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setPinned(bool pinned);
    bool isPinned() const { return options_.isPinned; }
    void togglePin();
    void minimizeWindow();
    void closeWindow();

    GlowIconButton* pinButton() const { return pin_; }
    GlowIconButton* minimizeButton() const { return minimize_; }
    GlowIconButton* closeButton() const { return close_; }
    // The pin symbol's angle now (radians).
    double pinRotation() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyPinLook(bool animate);
    void applyButtonTexts();
    void applyTitleColor();

    Options options_;
    QLabel* titleLabel_ = nullptr;
    GlowIconButton* pin_ = nullptr;
    GlowIconButton* minimize_ = nullptr;
    GlowIconButton* close_ = nullptr;
    SpringValue rotation_{0.35, 0.8};
    SpringValue iconSize_{0.35, 0.8};
    int frameId_ = 0;
};

}  // namespace corvanel
