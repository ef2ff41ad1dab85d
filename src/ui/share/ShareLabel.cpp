/*
 * Builds a label carrying its own font and colour, owned by `parent` if given.
 */
#include "ui/share/ShareLabel.h"

#include "ui/kit/ThemeTokens.h"

#include <QLabel>

namespace corvanel {

QLabel* ShareLabel::make(const QString& text, double size, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    // QLabel's default would detect and interpret markup in `text`.
    l->setTextFormat(Qt::PlainText);
    l->setFont(ThemeTokens::systemFont(size, weight));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

}  // namespace corvanel
