/*
 * Turns a theme's hex texts into ready colours and supplies the fonts and colour arithmetic that
 * painting code needs. current() keeps one converted set per thread and rebuilds it through from()
 * when the theme id or the accent differs. The contrast functions build on one another:
 * readableOn() compares contrastRatio() with the wanted minimum and blends the text with
 * mixColors() until it is met.
 */
#include "ui/kit/ThemeTokens.h"

#include "model/AppTheme.h"
#include "model/ColorHex.h"
#include "model/FontLoader.h"
#include "model/SettingsManager.h"
#include "ui/kit/ThemeManager.h"

#include <QFontDatabase>
#include <algorithm>
#include <cmath>
#include <optional>

namespace corvanel {

ThemeTokens ThemeTokens::current() {
    // Windows under an animation paint with these many times a second: the
    // theme is made and its colours parsed again only when the choice changes.
    SettingsManager& settings = SettingsManager::shared();
    const QString id = settings.selectedAppThemeID();
    const QString accent = settings.themeColor();
    // The id and the accent together are the cache key, since the accent can change while the
    // theme stays the same. Being thread_local, the cache needs no lock; callers get a copy, so a
    // later rebuild does not touch what they hold.
    thread_local struct {
        QString id, accent;
        std::optional<ThemeTokens> tokens;
    } made;
    if (!made.tokens || made.id != id || made.accent != accent)
        made = {id, accent, from(AppTheme::current())};
    return *made.tokens;
}

ThemeTokens ThemeTokens::from(const AppTheme& theme) {
    ThemeTokens t;
    t.accent = colorFromHex(theme.accentHex);
    // The same shift of 0.2 as in ThemeManager::updateDerivedColors(); keep the two in step.
    t.accentBright = adjustingBrightness(t.accent, 0.2);
    t.accentDark = adjustingBrightness(t.accent, -0.2);
    t.background = colorFromHex(theme.backgroundHex);
    t.surface = colorFromHex(theme.surfaceHex);
    t.buttonFill = colorFromHex(theme.buttonFillHex);
    t.buttonText = colorFromHex(theme.buttonTextHex);
    t.primaryText = colorFromHex(theme.primaryTextHex);
    t.secondaryText = colorFromHex(theme.secondaryTextHex);
    t.glassTint = colorFromHex(theme.glassTintHex);
    t.playerBackground = colorFromHex(theme.playerBackgroundHex);
    t.learningBackground = colorFromHex(theme.learningBackgroundHex);
    return t;
}

QColor ThemeTokens::success() { return colorFromHex(QStringLiteral("10B981")); }
QColor ThemeTokens::warning() { return colorFromHex(QStringLiteral("F59E0B")); }
QColor ThemeTokens::error() { return colorFromHex(QStringLiteral("EF4444")); }
QColor ThemeTokens::systemGray() { return QColor(142, 142, 147); }

QFont ThemeTokens::systemFont(double pixelSize, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // QFont accepts only pixel sizes above zero: 8.5 rounds to 9, while 0.3 rounds to 0 and is
    // raised to 1.
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

QFont ThemeTokens::sevenSegmentFont(double pixelSize) {
    const QString family = FontLoader::familyForPostScriptName(QString::fromLatin1(FontLoader::kSevenSegmentPostScriptName));
    // An empty family means the face is not registered; the fixed-width fallback still keeps
    // digits from shifting as they change.
    QFont font = family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(family);
    font.setPixelSize(std::max(1, qRound(pixelSize)));
    return font;
}

QColor mixColors(const QColor& from, const QColor& to, double t) {
    t = std::clamp(t, 0.0, 1.0);
    const QColor a = from.toRgb(), b = to.toRgb();
    // For example, 0.2 towards 0.6 at t = 0.25 gives 0.2 + 0.4 * 0.25 = 0.3.
    auto mix = [t](float x, float y) { return float(x + (y - x) * t); };
    return QColor::fromRgbF(mix(a.redF(), b.redF()), mix(a.greenF(), b.greenF()), mix(a.blueF(), b.blueF()),
                            mix(a.alphaF(), b.alphaF()));
}

namespace {
double relativeLuminance(const QColor& color) {
    // Undoes the sRGB transfer curve, because the weights below apply to linear light. Alpha plays
    // no part.
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor c = color.toRgb();
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    // The larger luminance goes on top, so the order of the arguments does not matter. White on
    // black gives 1.05 / 0.05 = 21, equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& text, const QColor& background, double minimumContrast) {
    if (contrastRatio(text, background) >= minimumContrast)
        return text;
    // Towards black on a light background, towards white on a dark one.
    const QColor pole = relativeLuminance(background) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
    // Each step blends from the original text, not from the last result, so the blend grows evenly
    // by 5% and step 20 is the pole itself. At luminance 0.18 black gives 0.23 / 0.05 = 4.6 and
    // white 1.05 / 0.23, about 4.57, so a minimum of 4.5 can be reached on any background; for a
    // higher one the result may end at the pole and still fall short.
    QColor adjusted = text;
    for (int step = 1; step <= 20 && contrastRatio(adjusted, background) < minimumContrast; ++step)
        adjusted = mixColors(text, pole, step * 0.05);
    // The pole is opaque and mixColors() blends alpha too, so a translucent text would otherwise
    // come back more opaque than it went in.
    adjusted.setAlphaF(text.alphaF());
    return adjusted;
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

}  // namespace corvanel
