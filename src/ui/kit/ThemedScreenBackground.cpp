/*
 * Paints theme backgrounds with plain functions and wraps them in two small widgets.
 * paintThemedScreenBackground() either draws the ordinary background with its gradient or hands
 * over to paintThemeDecoration(), which fills the study background and adds the pattern of the
 * theme's style. The widgets keep their own copy of the theme and call these functions at each
 * paint. Separately, a list view's palette can be coloured from the same theme.
 */
#include "ui/kit/ThemedScreenBackground.h"

#include "model/ColorHex.h"
#include "ui/kit/RelativeLuminance.h"
#include "ui/kit/ThemeTokens.h"

#include <QAbstractItemView>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

namespace corvanel {
namespace {

QColor hex(const QString& text, double opacity = 1.0) { return withOpacity(colorFromHex(text), opacity); }

}  // namespace

void paintThemedScreenBackground(QPainter& p, const QRectF& r, const AppTheme& skin, bool useLearningDecoration) {
    if (useLearningDecoration) {
        paintThemeDecoration(p, r, skin);
        return;
    }
    p.fillRect(r, hex(skin.backgroundHex));
    // Runs from the top right corner to the bottom left one. The clear middle stop keeps accent
    // and surface apart, so along the diagonal the centre shows the plain background.
    QLinearGradient g(r.topRight(), r.bottomLeft());
    g.setColorAt(0.0, hex(skin.accentHex, 0.1));
    g.setColorAt(0.5, Qt::transparent);
    g.setColorAt(1.0, hex(skin.surfaceHex, 0.26));
    p.fillRect(r, g);
}

void paintThemeDecoration(QPainter& p, const QRectF& r, const AppTheme& skin) {
    // Filled for each style, so `none` still gets the study background and the patterns below only
    // add translucent layers.
    p.fillRect(r, hex(skin.learningBackgroundHex));
    switch (skin.decorationStyle) {
    case StudyDecorationStyle::none: break;
    case StudyDecorationStyle::nightDesk: {
        // The gradient ends at the centre, and past its last stop Qt repeats that stop's colour,
        // here transparent, so the glow stays in the top right part.
        QLinearGradient g(r.topRight(), r.center());
        g.setColorAt(0.0, hex(skin.accentHex, 0.22));
        g.setColorAt(1.0, Qt::transparent);
        p.fillRect(r, g);
        break;
    }
    case StudyDecorationStyle::focusField: {
        // The radius is fixed at 180 and does not grow with the rectangle; beyond it nothing is
        // added.
        QRadialGradient g(r.bottomLeft(), 180);
        // Start radius 10: the accent holds over the first 10 points.
        g.setColorAt(10.0 / 180.0, hex(skin.accentHex, 0.28));
        g.setColorAt(0.0, hex(skin.accentHex, 0.28));
        g.setColorAt(1.0, Qt::transparent);
        p.fillRect(r, g);
        break;
    }
    case StudyDecorationStyle::notebookPaper: {
        const double rules = 8, spacing = 12;
        // Eight lines of height 1 with seven gaps of 12 make 8 + 84 = 92. In a rectangle 200 high
        // the first line starts at 100 - 46 = 54 and the last, 7 * 13 further down, at 145, so the
        // block is centred.
        const double total = rules + (rules - 1) * spacing;
        double y = r.center().y() - total / 2.0;
        for (int i = 0; i < int(rules); ++i, y += 1 + spacing)
            p.fillRect(QRectF(r.left() + 18, y, r.width() - 36, 1), hex(skin.primaryTextHex, 0.12));
        break;
    }
    case StudyDecorationStyle::cityGlow: {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0.0, Qt::transparent);
        g.setColorAt(1.0, hex(skin.accentHex, 0.22));
        p.fillRect(r, g);
        break;
    }
    }
}

ThemedScreenBackground::ThemedScreenBackground(AppTheme skin, bool useLearningDecoration, QWidget* parent)
    : QWidget(parent), skin_(std::move(skin)), useLearningDecoration_(useLearningDecoration) {}

void ThemedScreenBackground::setSkin(const AppTheme& skin) {
    skin_ = skin;
    // Only schedules a repaint; the new theme shows when paintEvent() next runs.
    update();
}

void ThemedScreenBackground::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintThemedScreenBackground(p, rect(), skin_, useLearningDecoration_);
}

ThemeDecoration::ThemeDecoration(AppTheme skin, QWidget* parent) : QWidget(parent), skin_(std::move(skin)) {}

void ThemeDecoration::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintThemeDecoration(p, rect(), skin_);
}

double ThemedListRowsModifier::rowBackgroundOpacity(const AppTheme& skin) {
    // Rows let the screen behind show through; on light themes they are nearly solid.
    return relativeLuminance(skin.backgroundHex) > 0.5 ? 0.92 : 0.66;
}

void ThemedListRowsModifier::apply(QAbstractItemView* view, const AppTheme& skin) {
    // Starts from the view's own palette, so roles not set below keep their colours. setColor()
    // without a group covers the active, inactive and disabled states alike.
    QPalette palette = view->palette();
    const QColor text = hex(skin.primaryTextHex);
    const QColor row = hex(skin.surfaceHex, rowBackgroundOpacity(skin));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, row);
    // The same colour as Base, so a view with alternating rows shows no stripes.
    palette.setColor(QPalette::AlternateBase, row);
    palette.setColor(QPalette::Mid, hex(skin.secondaryTextHex, 0.2));
    view->setPalette(palette);
}

}  // namespace corvanel
