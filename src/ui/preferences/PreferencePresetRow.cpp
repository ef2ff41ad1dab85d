/*
 * Paints a selectable row with a title, a hint and a check symbol, and reports clicks without
 * changing its own checked state. A click reaches nextCheckState, which only emits chosen; the
 * owner then calls setChecked, and the resulting repaint shows the new state. The tint and focus
 * outline come from a shared pixmap cache, while the text and symbol are drawn at each paint.
 */
#include "ui/preferences/PreferencePresetRow.h"

#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"

#include <QPainter>
#include <QStyle>
#include <QPixmapCache>

namespace corvanel {

PreferencePresetRow::PreferencePresetRow(const QString& title, const QString& hint, QWidget* parent)
    : QAbstractButton(parent), hint_(hint) {
    setText(title);
    setCheckable(true);
    setAutoExclusive(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(title);
    setAccessibleDescription(hint);
}

QSize PreferencePresetRow::sizeHint() const { return {240, 56}; }

// QAbstractButton calls this during a click, and its default version would toggle a checkable
// button. Emitting chosen instead leaves the mark unchanged until the owner sets it.
void PreferencePresetRow::nextCheckState() { Q_EMIT chosen(); }

// The cache key must name everything that affects the drawing. A new input left out of it would
// make rows show a pixmap drawn for another look.
QPixmap PreferencePresetRow::backdrop(const QSize& size, qreal dpr, const QColor& accent, bool checked, bool focused) {
    // Antialiased rounded rectangles cost more than the rest of the row: each
    // look is drawn once and the press and release repaints blit it.
    const QString key = QStringLiteral("preferencePresetRow|%1x%2@%3|%4|%5%6")
                            .arg(size.width())
                            .arg(size.height())
                            .arg(dpr)
                            .arg(accent.rgba(), 0, 16)
                            .arg(int(checked))
                            .arg(int(focused));
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    // The pixmap is sized in device pixels, so a 240x56 row at ratio 2 gets 480x112. Setting the
    // ratio afterwards lets the drawing below keep to logical coordinates.
    pixmap = QPixmap((QSizeF(size) * dpr).toSize());
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);
    if (checked) {
        QColor tint = accent;
        tint.setAlphaF(0.10);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(box, 12, 12);
    }
    if (focused) {
        painter.setPen(QPen(accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box, 12, 12);
    }
    // QPixmap shares its data between copies, so painting has to end before the cache takes one.
    painter.end();
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void PreferencePresetRow::paintEvent(QPaintEvent*) {
    const ThemeTokens tokens = ThemeTokens::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A row neither checked nor focused has no backdrop, so it skips the cache altogether.
    if (isChecked() || hasFocus())
        painter.drawPixmap(0, 0, backdrop(size(), devicePixelRatioF(), tokens.accent, isChecked(), hasFocus()));
    const QRect inner = rect().adjusted(10, 10, -10, -10);
    const int symbol = 18;
    painter.setFont(ThemeTokens::systemFont(13, QFont::Medium));
    painter.setPen(tokens.primaryText);
    // Laid out left to right; mirrored where the interface reads right to left.
    const auto visual = [this](const QRect& logical) { return QStyle::visualRect(layoutDirection(), rect(), logical); };
    // Keeps the symbol's width and a gap of 12 free at the trailing edge: a row 240 wide leaves
    // 220 inside the margins and 190 for text.
    const QRect textArea = inner.adjusted(0, 0, -(symbol + 12), 0);
    const QFontMetrics titleMetrics(painter.font());
    painter.drawText(visual(QRect(textArea.left(), textArea.top(), textArea.width(), titleMetrics.height())),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(text(), Qt::ElideRight, textArea.width()));
    painter.setFont(ThemeTokens::systemFont(10));
    painter.setPen(tokens.secondaryText);
    const QFontMetrics hintMetrics(painter.font());
    painter.drawText(visual(QRect(textArea.left(), textArea.top() + titleMetrics.height() + 2, textArea.width(),
                                  hintMetrics.height())),
                     Qt::AlignLeft | Qt::AlignVCenter, hintMetrics.elidedText(hint_, Qt::ElideRight, textArea.width()));
    const QString name = isChecked() ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
    const QPixmap pixmap = SymbolIcons::pixmap(name, QSize(symbol, symbol),
                                               isChecked() ? tokens.accent : tokens.secondaryText, devicePixelRatioF());
    // QRect::right() is left + width - 1, hence the + 1. In a row 240 wide inner.right() is 229,
    // so the symbol starts at 212 and ends on 229; mirrored, it spans 10 to 27.
    painter.drawPixmap(visual(QRect(inner.right() - symbol + 1, inner.center().y() - symbol / 2, symbol, symbol)),
                       pixmap);
}

}  // namespace corvanel
