#pragma once

#include "platform/dispatch/Clock.h"
#include "ui/kit/PaintedText.h"

#include <QString>
#include <QWidget>

namespace corvanel {

// The drop zone drawn over the playlist column while files are dragged over
// it: a dark veil, a breathing accent glow, a bobbing "new folder" symbol, the
// two texts and an accent frame. It takes no events, so the drop lands on the
// column beneath. Made afresh for each drag: it starts pulsing as it appears
// and floats 0.3 s later. The texts wrap between words and shrink a little
// where a word is wider than the column (German compounds); only a word too
// wide even then breaks inside.
class DropTargetOverlayView : public QWidget, public PaintedTextSource {
    Q_OBJECT
    Q_PROPERTY(bool pulsing READ isPulsing)
    Q_PROPERTY(bool floating READ isFloating)
public:
    DropTargetOverlayView(const QString& title, const QString& subtitle, QWidget* parent = nullptr);
    ~DropTargetOverlayView() override;

    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    bool isPulsing() const { return pulsing_; }
    bool isFloating() const { return floating_; }
    // The glow's breath at `now`: 0 at rest, 1 at its fullest.
    double glowPhase(double now) const;
    // The symbol group's vertical shift at `now`, in logical pixels.
    double iconOffset(double now) const;
    QList<PaintedText> paintedTexts() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Layout;
    Layout layout() const;
    void startAnimations();
    void stopAnimations();
    void frame();

    QString title_;
    QString subtitle_;
    bool pulsing_ = false;
    bool floating_ = false;
    bool still_ = false;  // reduce motion: the active look without movement
    double pulseStart_ = 0;
    double floatStart_ = 0;
    int ticker_ = 0;
    TimerHandle floatTimer_;
};

}  // namespace corvanel
