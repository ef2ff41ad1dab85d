#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPointF>
#include <list>

class QPainter;

namespace corvanel {

// Pre-drawn discs for scenes that draw a hundred circles or more a frame: a
// core disc in a colour with a soft ring around it, drawn once per colour,
// quarter-pixel radius and pixel ratio and then blitted at any opacity. The
// newest 256 looks are kept. Main thread.
class StageSprites {
public:
    static constexpr int kCapacity = 256;
    static constexpr double kMaximumRadius = 512;

    // A disc of `coreRadius` over a ring of `glowRadius` at `glowAlpha` of the
    // core's opacity, centred on `centre`, all at `opacity`. The drawn square
    // is `glowRadius` + 1 px either side of the centre.
    void draw(QPainter& painter, const QPointF& centre, double coreRadius, double glowRadius, double glowAlpha,
              const QColor& colour, double opacity, double devicePixelRatio);
    // The sprite for a look (made on a miss).
    QImage sprite(double coreRadius, double glowRadius, double glowAlpha, const QColor& colour,
                  double devicePixelRatio);
    int size() const { return int(order_.size()); }
    void clear();

private:
    struct Key {
        QRgb colour;
        int core, glow, alpha, ratio;
        bool operator==(const Key&) const = default;
    };
    friend size_t qHash(const Key& key, size_t seed) {
        return qHashMulti(seed, key.colour, key.core, key.glow, key.alpha, key.ratio);
    }
    struct Item {
        Key key;
        QImage image;
    };
    std::list<Item> order_;  // most recent first
    QHash<Key, std::list<Item>::iterator> index_;
};

// A soft halo over a finished frame: the frame at a quarter of its size,
// blurred by three box passes, to be drawn back scaled up and added.
struct StageBloom {
    // `radius` in quarter-size pixels (clamped to 1...16).
    static QImage quarter(const QImage& frame, int radius);
    // Adds the bloom of `frame` onto the painter's target over `target` at `strength`.
    static void apply(QPainter& painter, const QImage& frame, const QRectF& target, int radius, double strength);
};

}  // namespace corvanel
