// The share cards' rules without pixels: templates and their styles, the
// cover accent, share lines and selection, and each layout's draw list.
#include "ui/lyrics/LyricSharePayload.h"
#include "ui/share/LyricShareCard.h"
#include "ui/share/LyricShareSelection.h"
#include "ui/share/ShareCardFonts.h"
#include "ui/share/ShareCardLayout.h"
#include "ui/share/StoreQRCode.h"

#include <QFontMetricsF>
#include <QImage>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>

namespace corvanel {
namespace {

using T = LyricShareTemplate;
using A = LyricPosterStyle::Archetype;
using B = LyricPosterStyle::Background;
using S = LyricPosterStyle::Scrim;
using H = LyricPosterStyle::Alignment;
using D = LyricPosterStyle::Design;

// Stands for a broken time or colour component. NaN compares unequal even to itself, so results
// are checked by what they fall back to.
const double nan = std::numeric_limits<double>::quiet_NaN();

// A cover of one flat colour gives the accent sampling a single possible source, so the expected
// result can be stated exactly.
QImage uniform(QColor c, QSize size = QSize(40, 30)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

// Line i lasts from second i to i + 1, and its id is "l" followed by the index, the form the
// selection tests use.
LyricShareLine shareLine(int i, const QString& text, std::optional<QString> translation = std::nullopt) {
    return LyricShareLine{QStringLiteral("l%1").arg(i), text, std::move(translation), double(i), double(i) + 1};
}

// Without translations each line takes up less of the card. The word can be replaced by a very
// long one to force wrapping.
QList<LyricShareLine> lines(int n, bool translated = true, const QString& word = QStringLiteral("Hold the light")) {
    QList<LyricShareLine> out;
    for (int i = 0; i < n; ++i)
        out << shareLine(i, word + QStringLiteral(" %1").arg(i),
                         translated ? std::optional<QString>(QStringLiteral("translation %1").arg(i)) : std::nullopt);
    return out;
}

// The title, artist and album are fixed because later tests expect them in the draw list, such as
// "BLUE HOUR" in the masthead. Leaving the cover out passes a null image, which counts as no
// cover.
LyricShareCard card(T t, QList<LyricShareLine> l, const QImage& cover = {}) {
    return LyricShareCard::make(t, QStringLiteral("Blue Hour"), QStringLiteral("Mira"), QStringLiteral("Tides"), l,
                                cover, QStringLiteral("Made with Kavio"), QStringLiteral("en"));
}

// The tolerances leave room for channels stored in 8 bits: half a step is 1/510, about 0.00196,
// and a whole step is 1/255, about 0.0039.
void expectColor(const QColor& c, double r, double g, double b, double a = 1.0) {
    EXPECT_NEAR(c.redF(), r, 0.002);
    EXPECT_NEAR(c.greenF(), g, 0.002);
    EXPECT_NEAR(c.blueF(), b, 0.002);
    EXPECT_NEAR(c.alphaF(), a, 0.004);
}

// ------------------------------------------------------------ templates

TEST(ShareTemplates, OrderRawValuesAndParsing) {
    const QStringList raws{"posterClassic", "spotlight", "duotone", "jpCityPop", "jpTecho", "jpMincho",
                           "nowPlaying",    "editorial", "vinyl",   "neon",      "sticky",  "paper"};
    ASSERT_EQ(LyricShareTemplates::allCases().size(), 12);
    // The numeric value, the place in the list and the raw text are tied together, so inserting or
    // moving a template breaks this loop at the first one that shifted.
    for (int i = 0; i < 12; ++i) {
        const T t = LyricShareTemplates::allCases()[i];
        EXPECT_EQ(int(t), i);
        EXPECT_EQ(LyricShareTemplates::rawValue(t), raws[i]);
        EXPECT_EQ(LyricShareTemplates::fromRawValue(raws[i]), t);
    }
    // Parsing takes only the exact text: other capitals, a missing last letter, a bare prefix, an
    // empty text or a leading space give no template.
    for (const char* bad : {"PosterClassic", "", "posterClassi", "poster", "PAPER", " paper"})
        EXPECT_EQ(LyricShareTemplates::fromRawValue(QString::fromUtf8(bad)), std::nullopt) << bad;
    EXPECT_EQ(LyricShareTemplates::title(T::jpCityPop), QStringLiteral("City Pop"));
    EXPECT_EQ(LyricShareTemplates::caption(T::paper), QStringLiteral("极简纸感 \u00B7 clean"));
    EXPECT_EQ(LyricShareTemplates::caption(T::jpCityPop), QStringLiteral("日系 \u00B7 80s 和制 retro"));
}

TEST(ShareTemplates, StyleTable) {
    // One row holds the full style of a template. The alignment h is compared with both the
    // block's and the text's alignment, and flags names the decorations that are on, separated by
    // spaces.
    struct Row {
        T t;
        A archetype;
        B background;
        S scrim;
        H h;
        D design;
        QFont::Weight weight;
        bool light;
        double blur, scale;
        bool coverAccent;
        double r, g, b;
        int fallbacks;
        const char* flags;
    };
    // clang-format off
    const Row rows[] = {
        {T::posterClassic, A::poster, B::blurFill, S::bottom, H::leading, D::rounded, QFont::Bold, false, 22, 1.0, true, 0.99, 0.52, 0.45, 2, "accentBar"},
        {T::spotlight, A::panel, B::blurFill, S::center, H::center, D::rounded, QFont::Bold, false, 36, 1.0, true, 0.64, 0.72, 0.98, 2, "panel"},
        {T::duotone, A::poster, B::blurFill, S::bottom, H::leading, D::rounded, QFont::ExtraBold, false, 16, 1.0, false, 0.96, 0.30, 0.46, 2, "accentBar duotone"},
        {T::jpCityPop, A::poster, B::blurFill, S::bottom, H::leading, D::rounded, QFont::Bold, false, 20, 1.0, false, 0.99, 0.63, 0.26, 3, "accentBar vignette warmWash retroFrame"},
        {T::jpTecho, A::techo, B::paper, S::none, H::leading, D::rounded, QFont::Bold, true, 24, 1.0, false, 0.85, 0.42, 0.52, 1, "polaroid tape"},
        {T::jpMincho, A::editorial, B::lightFrost, S::none, H::leading, D::serif, QFont::Normal, true, 24, 0.82, false, 0.74, 0.26, 0.24, 2, "verticalRule seal"},
        {T::nowPlaying, A::card, B::colorBlock, S::none, H::leading, D::rounded, QFont::ExtraBold, false, 24, 1.0, true, 0.36, 0.85, 0.55, 2, "accentBar waveform"},
        {T::editorial, A::editorial, B::lightFrost, S::none, H::leading, D::serif, QFont::Bold, true, 24, 1.0, false, 0.10, 0.10, 0.11, 2, "masthead editorialFrame"},
        {T::vinyl, A::poster, B::colorBlock, S::center, H::center, D::rounded, QFont::Bold, false, 24, 1.0, true, 0.95, 0.78, 0.36, 2, "coverDisc"},
        {T::neon, A::poster, B::colorBlock, S::center, H::center, D::rounded, QFont::ExtraBold, false, 24, 1.0, false, 0.96, 0.32, 0.78, 3, "glow"},
        {T::sticky, A::techo, B::colorBlock, S::none, H::leading, D::rounded, QFont::Bold, true, 24, 1.0, false, 0.96, 0.46, 0.30, 2, "polaroid tape doodles"},
        {T::paper, A::editorial, B::lightFrost, S::none, H::center, D::rounded, QFont::DemiBold, true, 24, 0.98, false, 0.42, 0.48, 0.54, 2, "hairline"},
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(LyricShareTemplates::rawValue(row.t).toStdString());
        const LyricPosterStyle s = LyricShareTemplates::style(row.t);
        EXPECT_EQ(s.archetype, row.archetype);
        EXPECT_EQ(s.background, row.background);
        EXPECT_EQ(s.scrim, row.scrim);
        EXPECT_EQ(s.hAlignment, row.h);
        EXPECT_EQ(s.textAlignment, row.h);
        EXPECT_EQ(s.typeDesign, row.design);
        EXPECT_EQ(s.typeWeight, row.weight);
        EXPECT_EQ(s.lightText, row.light);
        EXPECT_EQ(s.coverBlur, row.blur);
        EXPECT_EQ(s.fontScale, row.scale);
        EXPECT_EQ(s.useCoverAccent, row.coverAccent);
        expectColor(s.accent, row.r, row.g, row.b);
        EXPECT_EQ(s.fallbackColors.size(), row.fallbacks);
        // Each decoration is looked up in the row's list, so one that is on without being listed
        // fails just as one that is listed but off.
        const QStringList on = QString::fromLatin1(row.flags).split(u' ');
        const std::pair<const char*, bool> flags[] = {
            {"accentBar", s.accentBar}, {"duotone", s.duotone},   {"vignette", s.vignette},
            {"glow", s.glow},           {"coverDisc", s.coverDisc}, {"polaroid", s.polaroid},
            {"tape", s.tape},           {"doodles", s.doodles},   {"waveform", s.waveform},
            {"panel", s.panel},         {"masthead", s.masthead}, {"verticalRule", s.verticalRule},
            {"warmWash", s.warmWash},   {"retroFrame", s.retroFrame}, {"editorialFrame", s.editorialFrame},
            {"seal", s.seal},           {"hairline", s.hairline}};
        for (const auto& [name, value] : flags)
            EXPECT_EQ(value, on.contains(QString::fromLatin1(name))) << name;
        // The tape holds the polaroid, so neither may be switched on without the other.
        EXPECT_EQ(s.polaroid, s.tape);
        if (row.t == T::sticky)
            EXPECT_EQ(s.paperColor, QColor(Qt::white));
        else
            EXPECT_NE(s.paperColor, QColor(Qt::white));
    }
    // The third entry exists because this template has three fallback colours; an index of 2 would
    // be out of range for most of the others.
    expectColor(LyricShareTemplates::style(T::jpCityPop).fallbackColors[2], 0.70, 0.42, 0.24);
}

// ------------------------------------------------------------ cover accent

TEST(ShareAccent, HueSaturationBrightness) {
    struct Case {
        double r, g, b, h, s, v;
    };
    // Hue is a fraction of a full turn, so green is 1/3 and magenta 5/6. For 0.5, 0.25, 0.25 the
    // spread of 0.25 over the maximum of 0.5 gives saturation 0.5. Greys have no hue and report 0.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},       {1, 1, 1, 0, 0, 1},       {1, 0, 0, 0, 1, 1},
        {0, 1, 0, 1.0 / 3, 1, 1}, {0, 0, 1, 2.0 / 3, 1, 1}, {1, 0, 1, 5.0 / 6, 1, 1},
        {1, 1, 0, 1.0 / 6, 1, 1}, {0.5, 0.25, 0.25, 0, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        const auto hsb = LyricPosterStyle::hsbComponents(c.r, c.g, c.b);
        EXPECT_NEAR(hsb.hue, c.h, 1e-9);
        EXPECT_NEAR(hsb.saturation, c.s, 1e-9);
        EXPECT_NEAR(hsb.brightness, c.v, 1e-9);
    }
    // A NaN component must not spread into the result; the brightness comes out as 0.
    const auto bad = LyricPosterStyle::hsbComponents(nan, 0.5, 0.5);
    EXPECT_EQ(bad.brightness, 0);
}

TEST(ShareAccent, UniformCoversAndResolution) {
    struct Case {
        QColor cover;
        double h, s, v;
    };
    // Black and white have no saturation of their own, yet both are raised to 0.45. Black is
    // lifted to brightness 0.55, while white and red are held down to 0.92, so the accent stays
    // readable on the card.
    const Case cases[] = {{Qt::black, 0, 0.45, 0.55}, {Qt::white, 0, 0.45, 0.92}, {QColor(255, 0, 0), 0, 1.0, 0.92}};
    for (const Case& c : cases) {
        const auto accent = LyricPosterStyle::coverAccentColor(uniform(c.cover));
        ASSERT_TRUE(accent);
        // The accent is taken apart again into hue, saturation and brightness because the limits
        // apply to those and not to red, green and blue.
        const auto hsb = LyricPosterStyle::hsbComponents(accent->redF(), accent->greenF(), accent->blueF());
        EXPECT_NEAR(hsb.hue, c.h, 0.003);
        EXPECT_NEAR(hsb.saturation, c.s, 0.003);
        EXPECT_NEAR(hsb.brightness, c.v, 0.003);
        EXPECT_EQ(accent->alphaF(), 1.0f);
    }
    // A null image yields no colour at all, which leaves the choice of a fallback to the caller.
    EXPECT_FALSE(LyricPosterStyle::coverAccentColor(QImage()));
    // A very wide, 7-pixel-high cover checks that scaling it down for sampling does not lose the
    // picture.
    const QImage red = uniform(QColor(255, 0, 0), QSize(3000, 7));
    // Flag on with a cover: the sampled colour; flag off, no cover or an
    // undecodable one (a null image): the style's own.
    const QColor sampled = LyricShareTemplates::resolvedAccent(T::posterClassic, red);
    // Pure red comes out with its brightness lowered from 1 to 0.92, which tells the sampled
    // colour from the cover's own.
    EXPECT_NEAR(sampled.redF(), 0.92, 0.003);
    EXPECT_NEAR(sampled.greenF(), 0, 0.003);
    expectColor(LyricShareTemplates::resolvedAccent(T::vinyl, QImage()), 0.95, 0.78, 0.36);
    expectColor(LyricShareTemplates::resolvedAccent(T::duotone, red), 0.96, 0.30, 0.46);
    expectColor(LyricShareTemplates::resolvedAccent(T::neon, red), 0.96, 0.32, 0.78);
    expectColor(LyricShareTemplates::resolvedAccent(T::posterClassic, QImage::fromData(QByteArray("not a picture"))),
                0.99, 0.52, 0.45);
}

// ------------------------------------------------------------ lines and selection

TEST(ShareLines, IdentifiersAndTrimming) {
    using Src = TimedSubtitleLine::Source;
    struct Case {
        qsizetype index;
        Src source;
        double start, end;
        const char* id;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // An id joins the index, the source and both times in milliseconds. Halves round away from
    // zero: 0.0625 s is 62.5 ms and gives 63, and -0.0625 s gives -63, hence the double dash. NaN
    // is written as text, and minus infinity becomes the smallest 64-bit integer.
    const Case cases[] = {
        {3, Src::transcript, 0.0625, 1, "share-3-transcript-63-1000"},
        {0, Src::lyrics, 12.0625, 15, "share-0-lyrics-12063-15000"},
        {1, Src::sidecar, -0.0625, -1.5, "share-1-sidecar--63--1500"},
        {2, Src::embeddedTrack, nan, 2, "share-2-embeddedTrack-nan-2000"},
        {4, Src::embedded, 1, -inf, "share-4-embedded-1000--9223372036854775808"},
        {5, Src::embeddedPlain, 0.0004, 2.5, "share-5-embeddedPlain-0-2500"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LyricShareLine::makeID(TimedSubtitleLine{c.start, c.end, QStringLiteral("x"), {}, c.source}, c.index),
                  QString::fromLatin1(c.id));
    // The lines agree in times and text, as a repeated lyric might, so the index is what keeps
    // their ids apart. Equal ids would make ticking one line tick both.
    const QList<TimedSubtitleLine> timed{
        {1, 2, QStringLiteral("  same  "), QStringLiteral(" \n "), Src::lyrics},
        {1, 2, QStringLiteral("  same  "), QStringLiteral("  word  "), Src::lyrics},
    };
    const auto share = LyricShareLine::makeLines(timed);
    ASSERT_EQ(share.size(), 2);
    EXPECT_NE(share[0].id, share[1].id);
    // The lyric keeps its outer spaces, while the translation is trimmed and a blank one counts as
    // no translation.
    EXPECT_EQ(share[0].text, QStringLiteral("  same  "));
    EXPECT_EQ(share[0].translatedText, std::nullopt);
    EXPECT_EQ(share[1].translatedText, QStringLiteral("word"));
    EXPECT_TRUE(LyricShareLine::makeLines({}).isEmpty());
}

TEST(ShareLines, ResolvedTitle) {
    const QString unknown = QStringLiteral("Unknown");
    struct Case {
        const char* title;
        const char* expected;
    };
    // Trimming comes first, so "Unknown Title " with a space at the end is recognised as the
    // placeholder. The comparison respects case, so "unknown title" is kept as a real title.
    const Case cases[] = {{"", "Unknown"},           {"   ", "Unknown"},        {"Unknown Title", "Unknown"},
                          {"unknown title", "unknown title"}, {" Blue \n", "Blue"}, {"Unknown Title ", "Unknown"}};
    for (const Case& c : cases)
        EXPECT_EQ(LyricSharePayload::resolvedTitle(QString::fromUtf8(c.title), unknown), QString::fromUtf8(c.expected));
    // Resolving the title does not shorten it; fitting it to the card is left to the layout.
    const QString huge(10000, u'x');
    EXPECT_EQ(LyricSharePayload::resolvedTitle(huge, unknown), huge);
}

TEST(ShareSelection, Toggle) {
    QSet<QString> ten;
    for (int i = 0; i < 10; ++i)
        ten.insert(QStringLiteral("l%1").arg(i));
    // The function takes the set before the toggle and returns the new one with a flag, so a
    // refused toggle shows as an unchanged set with the flag on.
    struct Case {
        QSet<QString> before;
        QString id;
        QSet<QString> after;
        bool limit;
    };
    QSet<QString> nine = ten;
    nine.remove(QStringLiteral("l4"));
    // The limit concerns adding alone: at ten lines a new one is refused, while l4 can still be
    // removed. Removing the last line is refused too, but without the flag, because no limit was
    // reached.
    const Case cases[] = {
        {ten, QStringLiteral("l10"), ten, true},
        {ten, QStringLiteral("l4"), nine, false},
        {{QStringLiteral("a")}, QStringLiteral("a"), {QStringLiteral("a")}, false},
        {{QStringLiteral("a")}, QStringLiteral("b"), {QStringLiteral("a"), QStringLiteral("b")}, false},
        {{}, QStringLiteral("a"), {QStringLiteral("a")}, false},
        {nine, QStringLiteral("l4"), ten, false},
    };
    for (const Case& c : cases) {
        const auto r = LyricShareLine::toggledSelection(c.id, c.before);
        EXPECT_EQ(r.selection, c.after) << c.id.toStdString();
        EXPECT_EQ(r.limitReached, c.limit) << c.id.toStdString();
    }
}

TEST(ShareSelection, InitialSelectionAndOrder) {
    // Builds lines from start and end pairs, with ids following the position, so a case can name
    // the expected line as l0 or l1.
    auto make = [](QList<std::pair<double, double>> times) {
        QList<LyricShareLine> out;
        for (int i = 0; i < times.size(); ++i)
            out << LyricShareLine{QStringLiteral("l%1").arg(i), QStringLiteral("t"), {}, times[i].first,
                                  times[i].second};
        return out;
    };
    struct Case {
        QList<std::pair<double, double>> times;
        double t;
        QString expected;
    };
    // A line whose time window holds t wins, and otherwise the nearest start decides. At 13.5 both
    // windows fit and the later line is taken; at 15 both starts are 5 seconds away and the
    // earlier one is.
    const Case cases[] = {
        {{{10, 14}, {13, 20}}, 13.5, QStringLiteral("l1")},   // both windows hold it: the later
        {{{12, 15}, {16, 18}}, 0, QStringLiteral("l0")},      // nearest start
        {{{10, 11}, {20, 21}}, 15, QStringLiteral("l0")},     // a tie: the earlier
        {{{10, 11}, {20, 21}}, 9.86, QStringLiteral("l0")},   // 0.15 s early
        {{{10, 11}, {20, 21}}, 11.34, QStringLiteral("l0")},  // 0.35 s late
        {{{1, 2}, {5, 6}}, nan, QStringLiteral("l0")},        // NaN counts as 0
        {{{nan, nan}, {5, 6}}, 0, QStringLiteral("l1")},      // a NaN line is never nearest
    };
    for (const Case& c : cases)
        EXPECT_EQ(LyricShareSelection::initial(make(c.times), c.t), QSet<QString>{c.expected}) << c.t;
    // Without lines there is nothing to preselect, so the empty set is a valid result and callers
    // cannot count on one entry.
    EXPECT_TRUE(LyricShareSelection::initial({}, 3).isEmpty());

    const auto all = lines(10, false);
    // A QSet has no order of its own, so the result has to take its order from the list of lines:
    // l2, l5, l8.
    const QSet<QString> picked{QStringLiteral("l5"), QStringLiteral("l2"), QStringLiteral("l8")};
    const auto ordered = LyricShareSelection::selectedLines(all, picked);
    ASSERT_EQ(ordered.size(), 3);
    EXPECT_EQ(ordered[0].id, QStringLiteral("l2"));
    EXPECT_EQ(ordered[1].id, QStringLiteral("l5"));
    EXPECT_EQ(ordered[2].id, QStringLiteral("l8"));
}

TEST(ShareSelection, CollapseRule) {
    struct Case {
        bool collapsed;
        double from, to;
        bool collapses;
    };
    // Collapsing needs a downward scroll that ends beyond 40: 30 to 41 does it, 0 to 40 stops
    // exactly at the edge and does not. The small step from 40.5 to 41 is ignored, as is a header
    // already collapsed. NaN on either side gives false.
    const Case cases[] = {{false, 0, 30, false},  {false, 30, 41, true},  {false, 40.5, 41, false},
                          {false, 60, 50, false}, {true, 30, 41, false},  {false, 0, 40, false},
                          {false, nan, 50, false}, {false, 0, nan, false}};
    for (const Case& c : cases)
        EXPECT_EQ(LyricShareSelection::shouldCollapse(c.collapsed, c.from, c.to), c.collapses)
            << c.from << "->" << c.to;
}

// ------------------------------------------------------------ draw lists

TEST(ShareLayout, SizeAndSpacingTables) {
    // Spacing and letter size shrink as lines are added, in steps: the counts 4 and 5 share one
    // pair, and so do 8 and 10.
    const std::pair<int, std::pair<double, double>> table[] = {
        {0, {24, 94}}, {1, {24, 94}}, {2, {18, 82}}, {3, {18, 70}}, {4, {13, 56}}, {5, {13, 56}},
        {6, {9, 46}},  {7, {9, 46}},  {8, {6, 38}},  {10, {6, 38}}};
    for (const auto& [n, expect] : table) {
        EXPECT_EQ(ShareCardLayout::linesSpacing(n), expect.first) << n;
        EXPECT_EQ(ShareCardLayout::baseLyricSize(n), expect.second) << n;
    }
    // n = 6 keeps three lines a lyric, two a translation and 6 inside a
    // block; n = 7 two, one and 3.
    struct Case {
        int n;
        int textLines, translationLines;
        double blockGap;
    };
    // Six and seven lines have the same letter size, so the step between them shows in the line
    // limits and in the gap inside a block.
    for (const Case& c : {Case{6, 3, 2, 6}, Case{7, 2, 1, 3}}) {
        const auto list = ShareCardLayout::layout(card(T::posterClassic, lines(c.n)));
        const auto* text = list.first(QStringLiteral("line.0.text"));
        const auto* translation = list.first(QStringLiteral("line.0.translation"));
        ASSERT_TRUE(text && translation);
        EXPECT_EQ(text->maximumLines, c.textLines);
        EXPECT_EQ(translation->maximumLines, c.translationLines);
        EXPECT_NEAR(translation->rect.top() - text->rect.bottom(), c.blockGap, 1e-6);
        EXPECT_EQ(text->font.pixelSize(), 46);
        const auto* next = list.first(QStringLiteral("line.1.text"));
        // The distance to the next block is the spacing from the table above, 9 for both counts.
        EXPECT_NEAR(next->rect.top() - translation->rect.bottom(), 9, 1e-6);
    }
    // The translation is half the lyric size, never under 23.
    struct SizeCase {
        T t;
        int n;
        int text, translation;
    };
    // One line gives 94 and half of it, 47; ten lines give 38, whose half of 19 is raised to 23.
    // The style's font scale applies first: 94 times 0.82 is 77.08, drawn at 77, and half of the
    // unrounded size, 38.54, becomes 39.
    for (const SizeCase& c : {SizeCase{T::posterClassic, 1, 94, 47}, SizeCase{T::posterClassic, 10, 38, 23},
                              SizeCase{T::jpMincho, 1, 77, 39}, SizeCase{T::paper, 2, 80, 40}}) {
        const auto list = ShareCardLayout::layout(card(c.t, lines(c.n)));
        EXPECT_EQ(list.first(QStringLiteral("line.0.text"))->font.pixelSize(), c.text);
        EXPECT_EQ(list.first(QStringLiteral("line.0.translation"))->font.pixelSize(), c.translation);
    }
    // Ten lines at most on a card.
    const auto many = ShareCardLayout::layout(card(T::posterClassic, lines(10000, false)));
    EXPECT_TRUE(many.first(QStringLiteral("line.9.text")));
    EXPECT_FALSE(many.first(QStringLiteral("line.10.text")));
}

TEST(ShareLayout, LineWidthsAndAlignment) {
    struct Case {
        T t;
        double width;
        double left;
    };
    // The card is 1080 wide, so a centred stack of 860 starts at 110 and one of 760 at 160. The
    // leading poster, card and editorial layouts start at their own margins of 84, 86 and 88.
    const Case cases[] = {{T::posterClassic, 880, 84}, {T::vinyl, 860, 110},    {T::neon, 860, 110},
                          {T::spotlight, 760, 160},    {T::nowPlaying, 880, 86}, {T::jpTecho, 760, 160},
                          {T::editorial, 860, 88},     {T::paper, 860, 110}};
    for (const Case& c : cases) {
        const auto list = ShareCardLayout::layout(card(c.t, lines(2)));
        const auto* stack = list.first(QStringLiteral("linesStack"));
        ASSERT_TRUE(stack) << int(c.t);
        EXPECT_EQ(stack->rect.width(), c.width) << int(c.t);
        EXPECT_EQ(stack->rect.left(), c.left) << int(c.t);
        const auto* text = list.first(QStringLiteral("line.0.text"));
        // The expected alignment follows the style, so the text has to line up inside the stack
        // the same way as the stack's template does.
        const bool centred = LyricShareTemplates::style(c.t).hAlignment == H::center;
        EXPECT_EQ(text->alignment, centred ? Qt::AlignHCenter : Qt::AlignLeft) << int(c.t);
    }
    // The card is not mirrored for right-to-left text: on a leading card its
    // lines and titles stand at the left edge with the accent bar and the
    // cover, each line keeping its own reading order.
    QList<LyricShareLine> rtl{shareLine(0, QStringLiteral("مرحبا بالعالم")), shareLine(1, QStringLiteral("שלום עולם")),
                              shareLine(2, QStringLiteral("Hello \u05E9\u05DC\u05D5\u05DD"))};
    // The title is replaced after the card was made, so the layout must work from the card's
    // current fields.
    LyricShareCard arabic = card(T::posterClassic, rtl);
    arabic.title = QStringLiteral("أغنية البحر");
    const auto list = ShareCardLayout::layout(arabic);
    EXPECT_EQ(list.first(QStringLiteral("line.0.text"))->alignment, Qt::AlignLeft);
    // Reading order is a flag of its own beside the alignment. Tying the two together would move
    // Arabic and Hebrew lines to the right edge, away from the bar and the cover.
    EXPECT_TRUE(list.first(QStringLiteral("line.0.text"))->rightToLeft);
    EXPECT_TRUE(list.first(QStringLiteral("line.1.text"))->rightToLeft);
    EXPECT_EQ(list.first(QStringLiteral("line.2.text"))->alignment, Qt::AlignLeft);
    EXPECT_EQ(list.first(QStringLiteral("footer.title"))->alignment, Qt::AlignLeft);
    EXPECT_EQ(list.first(QStringLiteral("accentBar"))->rect.left(), 84);
    EXPECT_EQ(list.first(QStringLiteral("footer.thumb"))->rect.left(), 84);
}

TEST(ShareLayout, SpacerMinimumsHold) {
    // However full the card, the spacers keep their minimum lengths.
    const QString longLine(400, u'w');
    // No lines, one line and the maximum of ten cover both ends. A 400-letter word has no place to
    // break, so every lyric fills as many rows as it may.
    for (int n : {0, 1, 10}) {
        QList<LyricShareLine> l = lines(n, true, longLine);
        const auto poster = ShareCardLayout::layout(card(T::posterClassic, l));
        const auto* bar = poster.first(QStringLiteral("accentBar"));
        const auto* stack = poster.first(QStringLiteral("linesStack"));
        const auto* thumb = poster.first(QStringLiteral("footer.thumb"));
        if (n <= 1) {
            EXPECT_GE(bar->rect.top() - 86, 120 - 1e-6);
        }
        // The distance from the accent bar to the lines is fixed, unlike the spacers, which may
        // grow beyond their minimum.
        EXPECT_NEAR(stack->rect.top() - bar->rect.top(), 29, 1e-6);
        EXPECT_GE(thumb->rect.top() - stack->rect.bottom(), 54 - 1e-6) << n;

        const auto vinyl = ShareCardLayout::layout(card(T::vinyl, l));
        const auto* disc = vinyl.first(QStringLiteral("disc.face"));
        // The disc keeps its full size however many lines there are, and its centre at 540 is the
        // middle of the card.
        EXPECT_EQ(disc->rect.size(), QSizeF(540, 540));
        EXPECT_EQ(disc->rect.center().x(), 540);
        EXPECT_GE(vinyl.first(QStringLiteral("linesStack"))->rect.top() - disc->rect.bottom(), 56 - 1e-6);

        // On this template the footer row stands above the lines, so the spacer runs from the
        // thumbnail down to the accent bar, and the waveform comes last.
        const auto now = ShareCardLayout::layout(card(T::nowPlaying, l));
        const auto* footer = now.first(QStringLiteral("footer.thumb"));
        EXPECT_GE(now.first(QStringLiteral("accentBar"))->rect.top() - footer->rect.bottom(), 70 - 1e-6);
        // The bars share one centre line and the tallest is 96 high, so the centre minus 48 is the
        // top of the waveform row. The first bar's own top would be lower if that bar is shorter.
        EXPECT_GE(now.first(QStringLiteral("waveform.0"))->rect.center().y() - 48 -
                      now.first(QStringLiteral("linesStack"))->rect.bottom(),
                  70 - 1e-6);

        const auto panel = ShareCardLayout::layout(card(T::spotlight, l));
        const auto* box = panel.first(QStringLiteral("panel.box"));
        EXPECT_GE(panel.first(QStringLiteral("footer.thumb"))->rect.top() - box->rect.bottom(), 80 - 1e-6);
        EXPECT_FALSE(panel.first(QStringLiteral("accentBar")));
        // With no lines the panel is still drawn, 128 high, and keeps its distance from the top.
        if (n == 0) {
            EXPECT_EQ(box->rect.height(), 128);
            EXPECT_GE(box->rect.top(), 86 + 90);
        }
    }
}

TEST(ShareLayout, WaveformInResolvedAccent) {
    const QImage red = uniform(QColor(255, 0, 0));
    const LyricShareCard c = card(T::nowPlaying, lines(3), red);
    const auto list = ShareCardLayout::layout(c);
    // find() gathers the whole group under its prefix, while first() with "waveform.0" names a
    // single bar.
    const auto bars = list.find(QStringLiteral("waveform"));
    ASSERT_EQ(bars.size(), 20);
    // Twenty bars of 9 take 180 of the 332, which leaves 152 for the 19 gaps, or 8 each on
    // average.
    EXPECT_EQ(bars.last().rect.right() - bars.first().rect.left(), 332);
    EXPECT_EQ(bars.first().rect.left(), 86);
    double tallest = 0;
    for (const auto& bar : bars) {
        EXPECT_EQ(bar.rect.width(), 9);
        EXPECT_NEAR(bar.rect.center().y(), bars.first().rect.center().y(), 1e-9);
        // QColor::rgb() leaves the transparency out, so the colours can be compared although the
        // bars are drawn at 0.9. The alpha is checked on its own.
        EXPECT_EQ(bar.color.rgb(), c.resolvedAccent.rgb());
        EXPECT_NEAR(bar.color.alphaF(), 0.9, 0.004);
        tallest = std::max(tallest, bar.rect.height());
    }
    EXPECT_EQ(tallest, 96);
    // The style's own accent is green and the cover is red. If the two were equal, the checks
    // above could not tell which one had been used.
    EXPECT_NE(c.resolvedAccent.rgb(), LyricShareTemplates::style(T::nowPlaying).accent.rgb());
    EXPECT_EQ(list.first(QStringLiteral("accentBar"))->color.rgb(), c.resolvedAccent.rgb());
    // Emphasized footer texts.
    EXPECT_EQ(list.first(QStringLiteral("footer.title"))->font.pixelSize(), 34);
    EXPECT_EQ(list.first(QStringLiteral("footer.artist"))->font.pixelSize(), 24);
    EXPECT_EQ(ShareCardLayout::layout(card(T::posterClassic, lines(1))).first(QStringLiteral("footer.title"))->font.pixelSize(), 28);
}

TEST(ShareLayout, TechoTiltsAndPapers) {
    const QImage red = uniform(QColor(255, 0, 0));
    // Both templates share the same arrangement and differ in the paper's opacity and in the
    // doodles.
    for (T t : {T::jpTecho, T::sticky}) {
        const auto list = ShareCardLayout::layout(card(t, lines(2), red));
        const LyricPosterStyle s = LyricShareTemplates::style(t);
        EXPECT_EQ(list.first(QStringLiteral("polaroid.frame"))->rotation, -3);
        EXPECT_EQ(list.first(QStringLiteral("polaroid.photo"))->rect.size(), QSizeF(372, 372));
        const auto* tape = list.first(QStringLiteral("tape"));
        EXPECT_EQ(tape->rotation, -6);
        EXPECT_EQ(tape->rect.size(), QSizeF(160, 46));
        EXPECT_EQ(tape->color.rgb(), s.accent.rgb());
        const auto* paper = list.first(QStringLiteral("techo.card"));
        EXPECT_EQ(paper->rotation, 1.2);
        EXPECT_NEAR(paper->color.alphaF(), t == T::jpTecho ? 0.72 : 0.92, 0.004);
        // The text turns by the same 1.2 degrees as the paper it stands on; a different angle
        // would make the lines drift off the sheet's edges.
        EXPECT_EQ(list.first(QStringLiteral("line.0.text"))->rotation, 1.2);
        EXPECT_EQ(list.first(QStringLiteral("line.0.text"))->color.rgb(), ShareCardLayout::darkInk().rgb());
        EXPECT_EQ(list.first(QStringLiteral("techo.margin"))->rect.width(), 6);
        // first() returns a null pointer for an item that was not laid out, so the cast tells
        // whether the doodle exists.
        EXPECT_EQ(bool(list.first(QStringLiteral("doodle.star"))), t == T::sticky);
        EXPECT_EQ(bool(list.first(QStringLiteral("doodle.note"))), t == T::sticky);
    }
    // Without a cover the photo is the brand thumbnail in the style's accent.
    const auto bare = ShareCardLayout::layout(card(T::jpTecho, {}));
    const auto* photo = bare.first(QStringLiteral("polaroid.photo"));
    EXPECT_EQ(photo->kind, ShareCardItem::Kind::brand);
    EXPECT_EQ(photo->color.rgb(), LyricShareTemplates::style(T::jpTecho).accent.rgb());
    // With no lines the margin rule does not vanish but keeps a height of 16.
    EXPECT_EQ(bare.first(QStringLiteral("techo.margin"))->rect.height(), 16);
}

TEST(ShareLayout, EditorialDecorations) {
    struct Case {
        T t;
        bool masthead, hairline, bands, rule, seal;
    };
    // The three templates share one archetype, so each decoration must follow its own style flag.
    // An item drawn on the wrong template fails here just as a missing one does.
    for (const Case& c : {Case{T::paper, false, true, false, false, false},
                          Case{T::editorial, true, false, true, false, false},
                          Case{T::jpMincho, false, false, false, true, true}}) {
        const auto list = ShareCardLayout::layout(card(c.t, lines(2)));
        EXPECT_EQ(bool(list.first(QStringLiteral("masthead.title"))), c.masthead);
        EXPECT_EQ(bool(list.first(QStringLiteral("hairline"))), c.hairline);
        EXPECT_EQ(bool(list.first(QStringLiteral("band.top"))), c.bands);
        EXPECT_EQ(bool(list.first(QStringLiteral("verticalRule"))), c.rule);
        EXPECT_EQ(bool(list.first(QStringLiteral("seal.circle"))), c.seal);
        // The footer row starts at the left even on a centred card.
        EXPECT_EQ(list.first(QStringLiteral("footer.thumb"))->rect.left(), 88);
    }
    const auto editorial = ShareCardLayout::layout(card(T::editorial, lines(1)));
    // The masthead changes the title to capitals itself; the card still holds "Blue Hour".
    EXPECT_EQ(editorial.first(QStringLiteral("masthead.title"))->lines.value(0), QStringLiteral("BLUE HOUR"));
    EXPECT_EQ(editorial.first(QStringLiteral("band.top"))->rect, QRectF(0, 0, 1080, 18));
    // The band ends at 1343 + 7 = 1350, the lower edge of the card, and spans its full width of
    // 1080.
    EXPECT_EQ(editorial.first(QStringLiteral("band.bottom"))->rect, QRectF(0, 1343, 1080, 7));
    const auto mincho = ShareCardLayout::layout(card(T::jpMincho, lines(1)));
    // Starting at 495 with a height of 360, the rule has its middle at 675, half the card's height
    // of 1350.
    EXPECT_EQ(mincho.first(QStringLiteral("verticalRule"))->rect, QRectF(1010, 495, 4, 360));
    EXPECT_EQ(mincho.first(QStringLiteral("seal.circle"))->rect, QRectF(902, 92, 86, 86));
    const auto paper = ShareCardLayout::layout(card(T::paper, lines(1)));
    EXPECT_EQ(paper.first(QStringLiteral("hairline"))->rect.width(), 130);
    // A width of 130 around 540 puts the line between 475 and 605.
    EXPECT_EQ(paper.first(QStringLiteral("hairline"))->rect.center().x(), 540);
}

TEST(ShareLayout, MastheadTitleFitsWithItsTracking) {
    // The 3-point tracking after every letter is part of the width the title
    // must fit in: long titles shrink, then are cut, but never run past the column.
    enum class Shown { whole, cut, either };
    // Shown tells how a title must come out. Widths depend on the fonts found for a script, so
    // titles near the edge are marked either and have to meet just the limits on width and scale.
    struct Case {
        const char* name;
        QString title;
        Shown shown;
    };
    const Case cases[] = {
        {"short", QStringLiteral("Blue Hour"), Shown::whole},
        {"latin", QStringLiteral("The Longest Night Of The Year Is Over"), Shown::whole},
        {"latin, very long",
         QStringLiteral("Everything I Ever Wanted To Tell You But Never Found The Words For On Those Long Summer Evenings"),
         Shown::cut},
        {"one long word", QString(90, u'w'), Shown::cut},
        {"german", QStringLiteral("Donaudampfschifffahrtsgesellschaftskapitänswitwenrentenversicherungsbeitrag"),
         Shown::cut},
        {"cyrillic", QStringLiteral("Пусть всегда будет солнце над рекой"), Shown::either},
        {"greek",
         QStringLiteral("Τα παιδιά του Πειραιά τραγουδούν κάτω από τον ήλιο του καλοκαιριού μέχρι να έρθει η νύχτα"),
         Shown::cut},
        {"japanese", QStringLiteral("夜に駆ける青い光"), Shown::whole},
        {"japanese, long", QStringLiteral("夜に駆ける青い光の中で君を探し続けている長い長い物語の終わりまでずっと歌い続ける"),
         Shown::either},
        {"korean", QStringLiteral("너의 의미를 찾아서 떠나는 아주 길고 긴 여름밤의 노래를 부르며 끝까지 걸어가는 이야기"),
         Shown::either},
        {"arabic", QStringLiteral("أغنية طويلة جدا عن الليل والقمر والبحر والحب الذي لا ينتهي أبدا مهما طال الزمان"),
         Shown::either},
        {"hebrew", QStringLiteral("שיר ארוך מאוד על הלילה והירח והים והאהבה שלא נגמרת לעולם גם אחרי שנים רבות"),
         Shown::either},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The card is built directly because the title changes with each case, while the card()
        // helper fixes it.
        const LyricShareCard made = LyricShareCard::make(T::editorial, c.title, QStringLiteral("Mira"),
                                                         QStringLiteral("Tides"), lines(2), {},
                                                         QStringLiteral("Made with Kavio"), QStringLiteral("en"));
        const auto list = ShareCardLayout::layout(made);
        const auto* title = list.first(QStringLiteral("masthead.title"));
        ASSERT_TRUE(title);
        ASSERT_EQ(title->lines.size(), 1);
        EXPECT_EQ(title->font.letterSpacingType(), QFont::AbsoluteSpacing);
        EXPECT_EQ(title->font.letterSpacing(), 3);
        // Shrinking stops at 0.6 of the full size. A title that is still too wide there gets cut
        // instead of becoming unreadably small.
        EXPECT_GE(title->fontScale, 0.6 - 1e-9);
        // Measured as the painter draws it: the item's font, tracking included.
        const double drawn = QFontMetricsF(title->font).horizontalAdvance(title->lines.first());
        // The column runs from 88 to 992, so there are 904 points for the text; half a point is
        // left for rounding in the font metrics.
        EXPECT_LE(drawn, title->rect.width() + 0.5) << title->lines.first().toStdString();
        EXPECT_EQ(title->rect.left(), 88);
        EXPECT_EQ(title->rect.right(), 1080 - 88);
        // The title is drawn in capitals, so the full text has to be changed the same way before
        // comparing. Scripts without capitals stay as they are.
        const bool whole = title->lines.first() == c.title.toUpper();
        if (c.shown == Shown::whole) {
            EXPECT_TRUE(whole) << title->lines.first().toStdString();
        }
        if (c.shown == Shown::cut) {
            EXPECT_FALSE(whole);
            EXPECT_DOUBLE_EQ(title->fontScale, 0.6);  // shrunk as far as allowed before the cut
        }
    }
}

TEST(ShareLayout, InkAndFooterOnLightAndDarkGrounds) {
    const auto light = ShareCardLayout::layout(card(T::paper, lines(1)));
    // Light grounds take the dark inks for the footer, dark ones white, with the less important
    // texts made fainter through their alpha.
    EXPECT_EQ(light.first(QStringLiteral("footer.title"))->color.rgb(), ShareCardLayout::darkInk().rgb());
    EXPECT_EQ(light.first(QStringLiteral("footer.artist"))->color.rgb(), ShareCardLayout::secondaryInk().rgb());
    EXPECT_NEAR(light.first(QStringLiteral("appStoreFooter"))->color.alphaF(), 0.78, 0.004);
    EXPECT_EQ(light.first(QStringLiteral("appStoreFooter"))->alignment, Qt::AlignHCenter);
    EXPECT_EQ(light.effects.size(), 1);  // the thumbnail's shadow alone: light grounds have no text shadow
    EXPECT_NEAR(light.effects[0][0].color.alphaF(), 0.12, 0.004);
    const auto dark = ShareCardLayout::layout(card(T::posterClassic, lines(1)));
    EXPECT_EQ(dark.first(QStringLiteral("footer.title"))->color, QColor(Qt::white));
    EXPECT_NEAR(dark.first(QStringLiteral("footer.artist"))->color.alphaF(), 0.78, 0.004);
    EXPECT_NEAR(dark.first(QStringLiteral("appStoreFooter"))->color.alphaF(), 0.62, 0.004);
    // The middle dot joins artist and album into one line, so the album has no footer item of its
    // own to look for.
    EXPECT_EQ(dark.first(QStringLiteral("footer.artist"))->lines.value(0), QStringLiteral("Mira \u00B7 Tides"));
    const auto neon = ShareCardLayout::layout(card(T::neon, lines(1)));
    const int effect = neon.first(QStringLiteral("line.0.text"))->effect;
    // An item refers to its shadows by an index into the list's effects. The index and the group's
    // size are asserted first, since the lines below would otherwise read out of range.
    ASSERT_GE(effect, 0);
    ASSERT_EQ(neon.effects[effect].size(), 3);
    // The glow is made of several layers, and the last one spreads twice as far as the one before
    // it.
    EXPECT_EQ(neon.effects[effect][1].radius, 16);
    EXPECT_EQ(neon.effects[effect][2].radius, 32);
}

TEST(ShareLayout, ArtistLineAndFonts) {
    LyricShareCard c = card(T::posterClassic, {});
    c.album = std::nullopt;
    EXPECT_EQ(c.artistAlbumLine(), QStringLiteral("Mira"));
    // An album that is present but empty counts like a missing one, so no dot is left at the end.
    // An empty artist is treated differently: the dot stays in front of the album.
    c.album = QString();
    EXPECT_EQ(c.artistAlbumLine(), QStringLiteral("Mira"));
    c.artist.clear();
    c.album = QStringLiteral("Tides");
    EXPECT_EQ(c.artistAlbumLine(), QStringLiteral(" \u00B7 Tides"));
    struct Case {
        const char* text;
        const char* language;
        const char* region;
    };
    // Kana and Hangul settle the region whatever the language says: Korean text gives KR even
    // under "ja". Ideographs alone are shared between the regions, so there the language decides,
    // and one that gives no hint, such as "en", leads to SC.
    for (const Case& k : {Case{"こんにちは", "en", "JP"}, Case{"사랑해", "ja", "KR"}, Case{"爱你", "ja", "JP"},
                          Case{"爱你", "zh-Hant", "TC"}, Case{"爱你", "en", "SC"}, Case{"愛", "ko", "KR"}})
        EXPECT_EQ(ShareCardFonts::cjkRegion(QString::fromUtf8(k.text), QString::fromLatin1(k.language)),
                  QString::fromLatin1(k.region))
            << k.text;
}

TEST(ShareQRCode, ModulesAndFailure) {
    const QImage code = StoreQRCode::make("https://kavio.invalid/share");
    ASSERT_FALSE(code.isNull());
    // Each module is a whole number of pixels wide, so the code has sharp edges; a remainder would
    // mean that it was scaled.
    EXPECT_EQ(code.width() % StoreQRCode::kModulePixels, 0);
    EXPECT_EQ(code.width(), code.height());
    // The top-left finder: a dark module, 12 px square, then light inside.
    EXPECT_EQ(qAlpha(code.pixel(0, 0)), 255);
    // Pixel 11 is the last one of the first module. Pixel 13 in both directions lies in the next
    // module, the light ring inside the finder, and light modules are transparent instead of
    // white.
    EXPECT_EQ(qAlpha(code.pixel(11, 11)), 255);
    EXPECT_EQ(qAlpha(code.pixel(12 + 1, 12 + 1)), 0);
    EXPECT_EQ(qRed(code.pixel(0, 0)), 0);
    // Empty input gives a null image and not a code for an empty text, so callers can test for it.
    EXPECT_TRUE(StoreQRCode::make({}).isNull());
    EXPECT_TRUE(StoreQRCode::pageAddress().isEmpty());  // no page by default
    // With no page address the shared code is null, and the layout then leaves its item out
    // instead of reserving a place for it.
    EXPECT_TRUE(StoreQRCode::shared().isNull());
    EXPECT_FALSE(ShareCardLayout::layout(card(T::posterClassic, lines(1))).first(QStringLiteral("footer.qrCode")));
}

}  // namespace
}  // namespace corvanel
