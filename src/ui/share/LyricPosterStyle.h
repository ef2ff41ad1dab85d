#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <optional>

namespace corvanel {

// How one share-card template looks: which layout draws it, its ground, type,
// colours and decorations. `lightText` is set for the light grounds, on which
// the layouts write in dark ink.
struct LyricPosterStyle {
    enum class Archetype : quint8 { poster, panel, card, techo, editorial };
    enum class Background : quint8 { blurFill, colorBlock, paper, lightFrost };
    enum class Scrim : quint8 { bottom, center, top, none };
    enum class Alignment : quint8 { leading, center, trailing };
    enum class Design : quint8 { standard, serif, rounded, monospaced };

    Archetype archetype = Archetype::poster;
    Background background = Background::blurFill;
    Scrim scrim = Scrim::none;
    Alignment hAlignment = Alignment::leading;
    Alignment textAlignment = Alignment::leading;
    Design typeDesign = Design::rounded;
    QFont::Weight typeWeight = QFont::Bold;
    bool lightText = false;
    QColor accent;
    QList<QColor> fallbackColors;
    QColor paperColor;
    double coverBlur = 24;
    double fontScale = 1.0;
    bool accentBar = false;
    bool duotone = false;
    bool vignette = false;
    bool glow = false;
    bool coverDisc = false;
    bool polaroid = false;
    bool tape = false;
    bool doodles = false;
    bool waveform = false;
    bool panel = false;
    bool masthead = false;
    bool verticalRule = false;
    bool warmWash = false;
    bool retroFrame = false;
    bool editorialFrame = false;
    bool seal = false;
    bool hairline = false;
    bool useCoverAccent = false;

    struct HSB {
        double hue = 0;
        double saturation = 0;
        double brightness = 0;
    };
    // Hue, saturation and brightness (0...1) of r, g, b in 0...1.
    static HSB hsbComponents(double r, double g, double b);
    // The cover's colour as a card accent: a 12 x 12 sample, colourful pixels
    // weighing more, saturation and brightness held in a readable range.
    // None for an empty image.
    static std::optional<QColor> coverAccentColor(const QImage& cover);
};

}  // namespace corvanel
