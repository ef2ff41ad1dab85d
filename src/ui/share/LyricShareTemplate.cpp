/*
 * Describes the share card looks as data: a table with each template's stored name, title and
 * caption, and a switch that builds its style. The table also supplies the list of templates, so
 * the carousel's order comes from it. Text lookups index the table by enum value, while styles
 * start from a common builder and then turn on the decorations of their own. The accent is settled
 * last, from the finished style and the cover image.
 */
#include "ui/share/LyricShareTemplate.h"

namespace corvanel {

namespace {

using Style = LyricPosterStyle;
using A = LyricPosterStyle::Archetype;
using B = LyricPosterStyle::Background;
using S = LyricPosterStyle::Scrim;
using H = LyricPosterStyle::Alignment;
using D = LyricPosterStyle::Design;

// Channels run from 0 to 1, and the colour is fully opaque.
QColor rgb(double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b), 1.0f); }

// One table entry per template. row() uses the enum's integer value as the index, so the entries
// must stand in the enum's order; a swapped or missing one would give a template another's texts.
// A new template needs its enum value, its entry here at the same position and its case in
// style().
struct Row {
    LyricShareTemplate t;
    const char* raw;
    const char* title;
    const char* caption;
};

// clang-format off
const Row kRows[] = {
    {LyricShareTemplate::posterClassic, "posterClassic", "Poster", "封面铺满 · cover fills the frame"},
    {LyricShareTemplate::spotlight, "spotlight", "Spotlight", "毛玻璃聚光 · lyric in soft glass"},
    {LyricShareTemplate::duotone, "duotone", "Duotone", "双色调海报 · one bold color"},
    {LyricShareTemplate::jpCityPop, "jpCityPop", "City Pop", "日系 · 80s 和制 retro"},
    {LyricShareTemplate::jpTecho, "jpTecho", "Techo", "日系手帐 · paper & tape"},
    {LyricShareTemplate::jpMincho, "jpMincho", "Mincho", "日系和风 · quiet space"},
    {LyricShareTemplate::nowPlaying, "nowPlaying", "Now Playing", "欧美 · streaming card"},
    {LyricShareTemplate::editorial, "editorial", "Editorial", "欧美 · magazine mono"},
    {LyricShareTemplate::vinyl, "vinyl", "Vinyl", "欧美 · record on stage"},
    {LyricShareTemplate::neon, "neon", "Neon", "霓虹渐变 · glow"},
    {LyricShareTemplate::sticky, "sticky", "Sticky", "贴纸便签 · cute note"},
    {LyricShareTemplate::paper, "paper", "Paper", "极简纸感 · clean"},
};
// clang-format on

const Row& row(LyricShareTemplate t) { return kRows[int(t)]; }

// Sets the fields that every template decides; decorations such as tape or glow keep the struct's
// defaults until a case switches them on. The arguments are positional, with two alignments and
// several numbers and flags side by side, so a swap would still compile. Note that lightText is
// true for the templates with pale fallback colours and false for the dark ones. Only jpTecho and
// sticky pass their own paper colour.
Style base(A archetype, B background, S scrim, H h, H text, D design, QFont::Weight weight, bool lightText,
           double coverBlur, double fontScale, bool useCoverAccent, QColor accent, QList<QColor> fallback,
           QColor paper = rgb(0.98, 0.96, 0.91)) {
    Style s;
    s.archetype = archetype;
    s.background = background;
    s.scrim = scrim;
    s.hAlignment = h;
    s.textAlignment = text;
    s.typeDesign = design;
    s.typeWeight = weight;
    s.lightText = lightText;
    s.coverBlur = coverBlur;
    s.fontScale = fontScale;
    s.useCoverAccent = useCoverAccent;
    s.accent = accent;
    s.fallbackColors = std::move(fallback);
    s.paperColor = paper;
    return s;
}

}  // namespace

namespace LyricShareTemplates {

// Built on the first call and kept for the life of the program, so callers may hold the reference.
const QList<LyricShareTemplate>& allCases() {
    static const QList<LyricShareTemplate> cases = [] {
        QList<LyricShareTemplate> all;
        for (const Row& r : kRows)
            all << r.t;
        return all;
    }();
    return cases;
}

// The raw names are plain ASCII, and fromRawValue() reads them back, so changing one breaks the
// round trip for any value already stored.
QString rawValue(LyricShareTemplate t) { return QString::fromLatin1(row(t).raw); }

// The comparison is exact and case-sensitive: "vinyl" is found, "Vinyl" is not.
std::optional<LyricShareTemplate> fromRawValue(const QString& raw) {
    for (const Row& r : kRows)
        if (raw == QLatin1String(r.raw))
            return r.t;
    return std::nullopt;
}

// Titles and captions are decoded as UTF-8 because the captions mix Chinese and English; Latin-1
// would garble them.
QString title(LyricShareTemplate t) { return QString::fromUtf8(row(t).title); }
QString caption(LyricShareTemplate t) { return QString::fromUtf8(row(t).caption); }

// Each enum value has a case that returns. The call after the switch serves only a value outside
// the enum, and it ends after one step because posterClassic has its own case.
LyricPosterStyle style(LyricShareTemplate t) {
    // clang-format off
    switch (t) {
    case LyricShareTemplate::posterClassic: {
        // The cover accent is on, so the coral given here is used only when no colour can be taken
        // from the cover.
        Style s = base(A::poster, B::blurFill, S::bottom, H::leading, H::leading, D::rounded, QFont::Bold, false, 22, 1.0, true,
                       rgb(0.99, 0.52, 0.45), {rgb(0.13, 0.13, 0.17), rgb(0.24, 0.18, 0.26)});
        s.accentBar = true;
        return s;
    }
    case LyricShareTemplate::spotlight: {
        Style s = base(A::panel, B::blurFill, S::center, H::center, H::center, D::rounded, QFont::Bold, false, 36, 1.0, true,
                       rgb(0.64, 0.72, 0.98), {rgb(0.10, 0.12, 0.22), rgb(0.20, 0.22, 0.36)});
        s.panel = true;
        return s;
    }
    case LyricShareTemplate::duotone: {
        // The cover accent is off, so the pink stays the same whatever the cover looks like.
        Style s = base(A::poster, B::blurFill, S::bottom, H::leading, H::leading, D::rounded, QFont::ExtraBold, false, 16, 1.0, false,
                       rgb(0.96, 0.30, 0.46), {rgb(0.10, 0.05, 0.13), rgb(0.32, 0.08, 0.22)});
        s.accentBar = s.duotone = true;
        return s;
    }
    case LyricShareTemplate::jpCityPop: {
        // Three fallback colours here and in neon; the other templates give one or two.
        Style s = base(A::poster, B::blurFill, S::bottom, H::leading, H::leading, D::rounded, QFont::Bold, false, 20, 1.0, false,
                       rgb(0.99, 0.63, 0.26), {rgb(0.16, 0.10, 0.20), rgb(0.44, 0.20, 0.24), rgb(0.70, 0.42, 0.24)});
        s.accentBar = s.vignette = s.warmWash = s.retroFrame = true;
        return s;
    }
    case LyricShareTemplate::jpTecho: {
        // The paper colour repeats the single fallback colour, so change the two together to keep
        // them equal.
        Style s = base(A::techo, B::paper, S::none, H::leading, H::leading, D::rounded, QFont::Bold, true, 24, 1.0, false,
                       rgb(0.85, 0.42, 0.52), {rgb(0.99, 0.97, 0.92)}, rgb(0.99, 0.97, 0.92));
        s.polaroid = s.tape = true;
        return s;
    }
    case LyricShareTemplate::jpMincho: {
        // The font scale of 0.82 is the smallest of all; paper uses 0.98 and the rest 1.0.
        Style s = base(A::editorial, B::lightFrost, S::none, H::leading, H::leading, D::serif, QFont::Normal, true, 24, 0.82, false,
                       rgb(0.74, 0.26, 0.24), {rgb(0.98, 0.97, 0.95), rgb(0.94, 0.93, 0.90)});
        s.verticalRule = s.seal = true;
        return s;
    }
    case LyricShareTemplate::nowPlaying: {
        Style s = base(A::card, B::colorBlock, S::none, H::leading, H::leading, D::rounded, QFont::ExtraBold, false, 24, 1.0, true,
                       rgb(0.36, 0.85, 0.55), {rgb(0.11, 0.13, 0.16), rgb(0.18, 0.21, 0.25)});
        s.accentBar = s.waveform = true;
        return s;
    }
    case LyricShareTemplate::editorial: {
        Style s = base(A::editorial, B::lightFrost, S::none, H::leading, H::leading, D::serif, QFont::Bold, true, 24, 1.0, false,
                       rgb(0.10, 0.10, 0.11), {rgb(0.99, 0.99, 0.98), rgb(0.95, 0.95, 0.93)});
        s.masthead = s.editorialFrame = true;
        return s;
    }
    case LyricShareTemplate::vinyl: {
        // Uses the cover accent too, as do posterClassic, spotlight and nowPlaying.
        Style s = base(A::poster, B::colorBlock, S::center, H::center, H::center, D::rounded, QFont::Bold, false, 24, 1.0, true,
                       rgb(0.95, 0.78, 0.36), {rgb(0.04, 0.04, 0.06), rgb(0.11, 0.10, 0.14)});
        s.coverDisc = true;
        return s;
    }
    case LyricShareTemplate::neon: {
        Style s = base(A::poster, B::colorBlock, S::center, H::center, H::center, D::rounded, QFont::ExtraBold, false, 24, 1.0, false,
                       rgb(0.96, 0.32, 0.78), {rgb(0.10, 0.05, 0.30), rgb(0.36, 0.10, 0.48), rgb(0.66, 0.18, 0.46)});
        s.glow = true;
        return s;
    }
    case LyricShareTemplate::sticky: {
        // White paper replaces the cream default, against orange fallback colours.
        Style s = base(A::techo, B::colorBlock, S::none, H::leading, H::leading, D::rounded, QFont::Bold, true, 24, 1.0, false,
                       rgb(0.96, 0.46, 0.30), {rgb(1.00, 0.86, 0.55), rgb(0.99, 0.72, 0.52)}, QColor(Qt::white));
        s.polaroid = s.tape = s.doodles = true;
        return s;
    }
    case LyricShareTemplate::paper: {
        Style s = base(A::editorial, B::lightFrost, S::none, H::center, H::center, D::rounded, QFont::DemiBold, true, 24, 0.98, false,
                       rgb(0.42, 0.48, 0.54), {rgb(0.99, 0.99, 0.99), rgb(0.95, 0.96, 0.96)});
        s.hairline = true;
        return s;
    }
    }
    // clang-format on
    return style(LyricShareTemplate::posterClassic);
}

// Three cases end at the style's own accent: the template does not use the cover's colour, the
// cover is null, or sampling finds none. For neon the cover is therefore not even sampled.
QColor resolvedAccent(LyricShareTemplate t, const QImage& cover) {
    const LyricPosterStyle s = style(t);
    if (s.useCoverAccent && !cover.isNull())
        if (auto sampled = LyricPosterStyle::coverAccentColor(cover))
            return *sampled;
    return s.accent;
}

}  // namespace LyricShareTemplates

}  // namespace corvanel
