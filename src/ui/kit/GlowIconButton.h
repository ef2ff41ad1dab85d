#pragma once

#include "ui/kit/GlowFeedback.h"

#include <QAbstractButton>
#include <optional>

namespace corvanel {

// A square button showing one symbol in the theme's accent: brighter on
// hover, darker while pressed, shrinking to 0.9 for a click, glowing while
// hovered, focused or active. The whole square is the click area.
class GlowIconButton : public QAbstractButton {
    Q_OBJECT
public:
    GlowIconButton(const QString& icon, double size, double iconSize, QWidget* parent = nullptr);

    void setIcon(const QString& icon);
    QString iconName() const { return icon_; }
    void setIconSize(double iconSize);
    double iconPointSize() const { return iconSize_; }
    // A fixed symbol colour; none follows the accent.
    void setIconColor(std::optional<QColor> color);
    const std::optional<QColor>& iconColor() const { return iconColor_; }
    // For a button on the player's ground: its symbol is darkened (light
    // theme) or lightened (dark theme) until it stands out from that ground.
    void setReadableOnPlayerGround(bool readable);
    // The colour the symbol is drawn in.
    QColor symbolColor() const;
    void setActive(bool active);
    bool isActive() const { return active_; }
    // The glow's colour; none glows in the accent.
    void setGlowColor(std::optional<QColor> color);
    void setGlowOpacity(double opacity);
    void setGlowRadius(double radius);
    // Turns the symbol about its centre (radians, y-down: positive is clockwise).
    void setSymbolRotation(double radians);
    // Opacity of the whole button (a dimmed hint; input still works).
    void setContentOpacity(double opacity);
    double contentOpacity() const { return contentOpacity_; }
    // The tooltip, also the accessible name.
    void setLabel(const QString& text);

    QSize sizeHint() const override;
    const GlowFeedback& feedback() const { return feedback_; }
    // The symbol colour of the current state (for tests and hosts).
    QColor foregroundColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString icon_;
    double size_;
    double iconSize_;
    std::optional<QColor> iconColor_;
    bool readableOnPlayerGround_ = false;
    bool active_ = false;
    std::optional<QColor> glowColor_;
    double glowOpacity_ = 0.9;
    double glowRadius_ = 8.0;
    double rotation_ = 0.0;
    double contentOpacity_ = 1.0;
    bool pointerInside_ = false;
    GlowFeedback feedback_;
};

}  // namespace corvanel
