#pragma once

#include <QColor>
#include <QFont>

namespace corvanel {

struct AppTheme;

// The one place views take their colours and fonts from: the active theme's
// hex texts turned into colours, the accent variants, and the fixed status
// colours. Read afresh at every paint.
struct ThemeTokens {
    QColor accent;
    QColor accentBright;  // accent + 0.2
    QColor accentDark;    // accent - 0.2
    QColor background;
    QColor surface;
    QColor buttonFill;
    QColor buttonText;
    QColor primaryText;
    QColor secondaryText;
    QColor glassTint;
    QColor playerBackground;
    QColor learningBackground;

    // AppTheme::current() with the accent of the theme manager.
    static ThemeTokens current();
    static ThemeTokens from(const AppTheme& theme);

    // Fixed status colours: "10B981", "F59E0B", "EF4444".
    static QColor success();
    static QColor warning();
    static QColor error();
    // The platform's standard grey (tracks, disabled thumbs).
    static QColor systemGray();

    // The interface font at `pixelSize` logical pixels (the design's points).
    static QFont systemFont(double pixelSize, QFont::Weight weight = QFont::Normal);
    // The seven-segment face when registered, else the monospaced system font.
    static QFont sevenSegmentFont(double pixelSize);
};

// Linear mix of two colours, alpha included (t limited to 0...1).
QColor mixColors(const QColor& from, const QColor& to, double t);

// WCAG contrast of two opaque colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);
// `text`, darkened on a light background or lightened on a dark one just
// enough to reach `minimumContrast` (3:1 suits large or bold text). An accent
// chosen for dark themes stays readable on the light ones.
QColor readableOn(const QColor& text, const QColor& background, double minimumContrast = 3.0);

// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);

}  // namespace corvanel
