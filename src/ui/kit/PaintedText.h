#pragma once

#include <QFont>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace corvanel {

// A text a widget draws by hand and the room it gives it: what its painter
// is handed, so that whether the text shows whole can be asked of it.
struct PaintedText {
    QString text;
    QFont font;
    QRectF room;    // in the widget's coordinates
    int flags = 0;  // alignment and text flags, as QPainter::drawText takes them

    // The size the text takes when laid out at the room's width.
    QSizeF neededSize() const { return neededSize(text, font, room.width(), flags); }
    static QSizeF neededSize(const QString& text, const QFont& font, double width, int flags);
    // The room holds the whole text.
    bool fits() const;
    void draw(QPainter& painter) const;
};

// A widget that paints texts of its own tells which, where and how.
class PaintedTextSource {
public:
    virtual ~PaintedTextSource() = default;
    virtual QList<PaintedText> paintedTexts() const = 0;
};

}  // namespace corvanel
