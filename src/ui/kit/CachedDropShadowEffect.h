#pragma once

#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QTransform>
#include <functional>

namespace corvanel {

// Qt's drop shadow, kept between paints: the blur is made again only when
// the widget's own picture or the shadow's settings change. A widget that
// lies under an animated one is repainted with it at every frame, and Qt's
// effect blurs afresh each time.
class CachedDropShadowEffect : public QGraphicsDropShadowEffect {
    Q_OBJECT
public:
    explicit CachedDropShadowEffect(QObject* parent = nullptr);

    // What the widget's picture depends on, when the widget can tell: while
    // it stays the same and the widget has not moved, the kept shadow and
    // picture are drawn without painting the widget again. Without it, the
    // widget is painted at every draw and its picture compared.
    void setPictureKey(std::function<QByteArray()> key) { pictureKey_ = std::move(key); }

    // How many times the shadow has been made, and the widget painted for it
    // (tests and benchmarks).
    int shadowsMade() const { return shadowsMade_; }
    int picturesTaken() const { return picturesTaken_; }

protected:
    void draw(QPainter* painter) override;

private:
    bool madeWithSettings() const;

    std::function<QByteArray()> pictureKey_;
    QByteArray madeKey_;
    QTransform madeTransform_;
    QPoint madeAt_;
    QImage source_;    // the widget's picture the shadow was made from
    QImage composed_;  // the shadow with the picture over it
    QColor madeColor_;
    double madeRadius_ = -1;
    QPointF madeOffset_;
    int shadowsMade_ = 0;
    int picturesTaken_ = 0;
};

}  // namespace corvanel
