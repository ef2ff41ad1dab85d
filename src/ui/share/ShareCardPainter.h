#pragma once

#include "ui/share/LyricShareCard.h"
#include "ui/share/ShareCardDrawList.h"

#include <QImage>

class QPainter;

namespace corvanel {

// Paints a card: its ground (cached per template, cover, accent and scale, so
// a change of lines repaints only the layout), then the layout's draw list.
// The painter's transform maps card points to the device; `deviceScale` is
// its pixels per point (1 for the exported image). Main thread.
class ShareCardPainter {
public:
    static void paint(QPainter& painter, const LyricShareCard& card, double deviceScale);
    static void paint(QPainter& painter, const LyricShareCard& card, const ShareCardDrawList& list,
                      double deviceScale);
    // The exported picture: 1080 x 1350, ARGB32 premultiplied, device pixel
    // ratio 1 whatever the screen.
    static QImage render(const LyricShareCard& card);

    // The ground alone at `deviceScale` pixels per point.
    static QImage ground(const LyricShareCard& card, double deviceScale);
    static int cachedGroundCount();
    static void clearCaches();
    // The grounds and sized covers only; a prepared cover stays.
    static void clearGrounds();
    // Makes `cover`'s reduced copies, which every ground and cover picture of
    // a card is scaled from (done on first use otherwise): once per sheet.
    static void prepareCover(const QImage& cover);
    // The duotone "color" blend of `accent` at `opacity` over an opaque ground:
    // the result depends only on the ground's luminosity (0...255).
    static QRgb colorBlend(QRgb backdrop, const QColor& accent, double opacity);
};

}  // namespace corvanel
