#pragma once

#include "ui/kit/GlowFeedback.h"
#include "ui/kit/PaintedText.h"

#include <QAbstractButton>

namespace corvanel {

// A button showing a short text (12 px, bold) in the accent, with the shared
// glow, hover and press feedback; an active one shows the brightened accent.
class GlowTextButton : public QAbstractButton, public PaintedTextSource {
    Q_OBJECT
public:
    explicit GlowTextButton(const QString& title, QWidget* parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return active_; }
    void setGlowOpacity(double opacity) { glowOpacity_ = opacity; }
    void setGlowRadius(double radius) { glowRadius_ = radius; }
    QSize sizeHint() const override;
    QList<PaintedText> paintedTexts() const override;
    QColor foregroundColor() const;
    // The colour the label is drawn in: the foreground, made readable on the
    // ground as the button's own glow tints it.
    QColor labelColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    double glowStrength() const;

    bool active_ = false;
    double glowOpacity_ = 0.8;
    double glowRadius_ = 6.0;
    GlowFeedback feedback_;
};

}  // namespace corvanel
