#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

namespace corvanel {

// A soft shadow (or glow) of a group of items: their coverage blurred by
// `radius`, tinted and moved by `offset`.
struct ShareCardShadow {
    QColor color;
    double radius = 0;
    QPointF offset;
};

// One thing the card draws, in card points. `rotation` turns it clockwise by
// degrees about `pivot`. `role` names it for tests ("line.0.text", "tape").
struct ShareCardItem {
    enum class Kind {
        fill,          // rect filled with `color`; `radius` rounds its corners
        stroke,        // rect outlined inside its border with `lineWidth`
        ellipse,       // filled
        ellipseStroke, // outlined inside
        capsule,       // filled, fully rounded ends
        text,          // `lines` in `font`, each aligned in `rect` by `alignment`
        cover,         // the cover filling `rect`, or the brand thumbnail in `color`
        brand,         // the brand thumbnail in `color`
        qrCode,        // the store code in `color`, nearest-neighbour
        star,          // a filled five-pointed star
    };
    enum class Clip { none, rounded, ellipse };

    QString role;
    Kind kind = Kind::fill;
    QRectF rect;
    double rotation = 0;
    QPointF pivot;
    double radius = 0;
    QColor color;
    double lineWidth = 0;
    Clip clip = Clip::none;
    // text
    QStringList lines;
    QFont font;
    Qt::Alignment alignment = Qt::AlignLeft;
    bool rightToLeft = false;
    double lineHeight = 0;
    double fontScale = 1;  // how far the fitted text shrank
    int maximumLines = 0;
    // Items sharing an effect index get its shadows as one layer; -1: none.
    int effect = -1;
};

struct ShareCardDrawList {
    QList<ShareCardItem> items;
    QList<QList<ShareCardShadow>> effects;

    // Items whose role is `role` or starts with `role` and a dot.
    QList<ShareCardItem> find(const QString& role) const;
    const ShareCardItem* first(const QString& role) const;
};

}  // namespace corvanel
