/*
 * Gives the lyric dialogs a common look: window settings and palette, a title row, a thin divider
 * and plain labels. It keeps no state; colours are taken from the arguments at the time of the
 * call, so a widget must be styled again to follow a new theme.
 */
#include "ui/lyrics/LyricSheetChrome.h"

#include "ui/kit/ThemeTokens.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>

namespace corvanel {

void LyricSheetChrome::prepare(QDialog* sheet, const AppTheme& theme, QSize size, const QString& windowTitle) {
    const ThemeTokens tokens = ThemeTokens::from(theme);
    sheet->setWindowTitle(windowTitle);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setFixedSize(size);
    sheet->setAutoFillBackground(true);
    QPalette p = sheet->palette();
    p.setColor(QPalette::Window, tokens.background);
    p.setColor(QPalette::WindowText, tokens.primaryText);
    // QColor::lighter takes a percentage: 103 lifts a light background by 3%, and 130 lifts a dark
    // one by 30%, where a small factor would hardly show.
    p.setColor(QPalette::Base, tokens.background.lighter(tokens.background.lightness() > 128 ? 103 : 130));
    p.setColor(QPalette::Text, tokens.primaryText);
    p.setColor(QPalette::PlaceholderText, withOpacity(tokens.secondaryText, 0.8));
    p.setColor(QPalette::Button, tokens.surface);
    p.setColor(QPalette::ButtonText, tokens.primaryText);
    p.setColor(QPalette::Highlight, tokens.accent);
    p.setColor(QPalette::HighlightedText, tokens.buttonText);
    sheet->setPalette(p);
}

QHBoxLayout* LyricSheetChrome::headerRow(QWidget* parent, const AppTheme& theme, const QString& title,
                                         QLabel** titleLabel) {
    const ThemeTokens tokens = ThemeTokens::from(theme);
    // The row has no parent yet; the caller must put it into a layout, which then owns it. The
    // label already belongs to the given parent.
    auto* row = new QHBoxLayout();
    row->setContentsMargins(18, 14, 18, 14);
    row->setSpacing(8);
    QLabel* label = LyricSheetChrome::label(title, 16, QFont::DemiBold, tokens.primaryText, parent);
    label->setObjectName(QStringLiteral("sheetTitle"));
    row->addWidget(label);
    if (titleLabel)
        *titleLabel = label;
    return row;
}

QWidget* LyricSheetChrome::divider(const AppTheme& theme, QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain QWidget paints its Window colour only with this on.
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, ThemeTokens::from(theme).surface);
    line->setPalette(p);
    return line;
}

QLabel* LyricSheetChrome::label(const QString& text, double size, QFont::Weight weight, const QColor& color,
                                QWidget* parent) {
    auto* label = new QLabel(text, parent);
    // Otherwise QLabel guesses the format and could render markup found in a title.
    label->setTextFormat(Qt::PlainText);
    label->setFont(ThemeTokens::systemFont(size, weight));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    return label;
}

}  // namespace corvanel
