#pragma once

#include "ui/share/LyricShareCard.h"

#include <QColor>
#include <QTransform>
#include <QWidget>
#include <functional>

namespace corvanel {

// One card preview: the card scaled by s = min(w / 1080, h / 1350), at most
// 1, at the top, centred, so the whole card shows however small the frame;
// clipped to a rounded frame when `radius` > 0.
class ShareCardPreview : public QWidget {
    Q_OBJECT
public:
    using CardSource = std::function<LyricShareCard()>;
    ShareCardPreview(CardSource source, double radius, QWidget* parent = nullptr);
    void setOutline(const QColor& color, double width);
    double scale() const;
    // Card points to this widget's coordinates, as painted.
    QTransform cardTransform() const;
    int paintCount() const { return paints_; }
    Q_SIGNAL void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CardSource source_;
    double radius_ = 0;
    QColor outline_;
    double outlineWidth_ = 0;
    int paints_ = 0;
};

}  // namespace corvanel
