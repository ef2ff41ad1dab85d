#pragma once

#include <QGraphicsDropShadowEffect>
#include <QImage>

namespace corvanel {

// Qt's drop shadow, kept between paints: the blur is made again only when
// the widget's own picture or the shadow's settings change. A widget that
// lies under an animated one is repainted with it at every frame, and Qt's
// effect blurs afresh each time.
class CachedDropShadowEffect : public QGraphicsDropShadowEffect {
    Q_OBJECT
public:
    explicit CachedDropShadowEffect(QObject* parent = nullptr);

    // How many times the shadow has been made (tests and benchmarks).
    int shadowsMade() const { return shadowsMade_; }

protected:
    void draw(QPainter* painter) override;

private:
    QImage source_;    // the widget's picture the shadow was made from
    QImage composed_;  // the shadow with the picture over it
    QColor madeColor_;
    double madeRadius_ = -1;
    QPointF madeOffset_;
    int shadowsMade_ = 0;
};

}  // namespace corvanel
