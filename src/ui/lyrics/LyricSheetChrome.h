#pragma once

#include "model/AppTheme.h"

#include <QFont>
#include <QSize>
#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;
class QWidget;

namespace corvanel {

// The one look of the lyric sheets: a fixed window-modal dialog on the
// theme's background, a header row with a 16-point semibold title and a
// divider in the surface colour.
class LyricSheetChrome {
public:
    // Fixed size, theme background, closes (and deletes itself) on Escape.
    static void prepare(QDialog* sheet, const AppTheme& theme, QSize size, const QString& windowTitle);
    // The header row (padded 18 × 14) holding `title`; callers add the rest.
    static QHBoxLayout* headerRow(QWidget* parent, const AppTheme& theme, const QString& title,
                                  QLabel** titleLabel = nullptr);
    static QWidget* divider(const AppTheme& theme, QWidget* parent);
    // A plain-text label in the interface font.
    static QLabel* label(const QString& text, double size, QFont::Weight weight, const QColor& color,
                         QWidget* parent);
};

}  // namespace corvanel
