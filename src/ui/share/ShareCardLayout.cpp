/*
 * Turns a share card into a flat list of positioned items (texts, fills, covers, strokes) without
 * painting anything. layout() makes one Builder, runs the method for the style's archetype and
 * adds the retro frame last. Those methods collect a column of Child entries whose heights are
 * already known, then layoutColumn gives them their y and calls their placers, which append to the
 * shared `out`. Append order is paint order, so the order of children and of later additions
 * decides what lies on top. Shadows sit in a second list of `out`, and items refer to them by
 * index.
 */
#include "ui/share/ShareCardLayout.h"

#include "ui/share/ShareCardFonts.h"
#include "ui/share/StoreQRCode.h"
#include "ui/stage/FittedText.h"

#include <QFontMetricsF>
#include <algorithm>
#include <functional>

namespace corvanel {

namespace {

using Item = ShareCardItem;
using Kind = ShareCardItem::Kind;
using Align = LyricPosterStyle::Alignment;

// Held as doubles, so centring sums such as (H - 360) / 2 keep their fraction.
constexpr double W = LyricShareCard::kWidth;
constexpr double H = LyricShareCard::kHeight;

QColor withAlpha(QColor c, double opacity) {
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0) * c.alphaF()));
    return c;
}
QColor white(double opacity) { return withAlpha(QColor(Qt::white), opacity); }
QColor black(double opacity) { return withAlpha(QColor(Qt::black), opacity); }

// x of a box of `width` aligned in [x, x + available].
double aligned(Align a, double x, double available, double width) {
    // A 540 box in 900 of room from x = 84 lands at 264 when centred (84 + 360 / 2) and at 444
    // when trailing. Nothing is clamped: a box wider than the room sticks out on the right when
    // leading, on the left when trailing and on both sides when centred.
    switch (a) {
    case Align::center:
        return x + (available - width) / 2;
    case Align::trailing:
        return x + available - width;
    case Align::leading:
        break;
    }
    return x;
}

// The card is one picture in every language: its leading edge is the left
// one, for right-to-left text too, which keeps its lines beside the accent
// bar and the cover. Within a line the text keeps its own reading order.
Qt::Alignment qtAlignment(Align a) {
    switch (a) {
    case Align::center:
        return Qt::AlignHCenter;
    case Align::trailing:
        return Qt::AlignRight;
    case Align::leading:
        break;
    }
    return Qt::AlignLeft;
}

// One child of a vertical stack: fixed height, or a spacer that grows.
struct Child {
    // For a spacer this is its minimum. For other children it is the exact room reserved in the
    // column; a placer may draw more than that, as the shortened footer row of techo() does.
    double height = 0;
    bool spacer = false;
    // Empty for spacers. A placer gets the final y and appends its items there. The placers made
    // by Builder capture its `this`, so they must run while that Builder is alive.
    std::function<void(double y, double height)> place;
};

Child spacer(double minimum) { return {minimum, true, {}}; }

// Lays `children` out between `top` and `bottom` with `spacing` between
// neighbours. Spacers share what is left, each keeping its minimum; a column
// taller than the room overflows equally at both ends.
void layoutColumn(const QList<Child>& children, double top, double bottom, double spacing) {
    // The part of the column that does not stretch: heights of the non-spacers plus the gaps. Gaps
    // count between all neighbours, spacers included, so three children at spacing 40 use up 80.
    double fixed = 0;
    QList<double> minimums;
    for (const Child& c : children) {
        if (c.spacer)
            minimums << c.height;
        else
            fixed += c.height;
    }
    // Without the check an empty list would count minus one gap.
    if (!children.isEmpty())
        fixed += spacing * double(children.size() - 1);
    // Negative when the fixed part alone is taller than the room; the spacers then stay at their
    // minimums.
    const double room = bottom - top - fixed;
    // Water-fill the spacers: each gets max(minimum, level).
    QList<double> sizes = minimums;
    double sumMin = 0;
    for (double m : minimums)
        sumMin += m;
    if (!minimums.isEmpty() && room > sumMin) {
        QList<double> sorted = minimums;
        std::sort(sorted.begin(), sorted.end());
        double level = room / double(sorted.size());
        double remaining = room;
        qsizetype count = sorted.size();
        for (double m : sorted) {
            level = remaining / double(count);
            if (m <= level)
                break;
            remaining -= m;
            --count;
        }
        for (double& s : sizes)
            s = std::max(s, level);
    }
    double total = fixed;
    for (double s : sizes)
        total += s;
    // An overflowing column is centred on the room. With top 86, bottom 986 and a total of 1000,
    // the excess is 100, so it starts at 36 and ends at 1036.
    double y = top;
    if (total > bottom - top)
        y = top - (total - (bottom - top)) / 2;
    // `sizes` has entries for spacers only, in child order, so it needs an index of its own that
    // moves on at spacers and not at other children.
    qsizetype spacerIndex = 0;
    for (qsizetype i = 0; i < children.size(); ++i) {
        const Child& c = children[i];
        const double h = c.spacer ? sizes[spacerIndex++] : c.height;
        if (c.place)
            c.place(y, h);
        y += h + spacing;
    }
}

// Holds what the layouts share: the card, a copy of its style, the capped line count and the list
// being filled. Methods that return a Child measure at once but append nothing until the placer
// runs; disc() and retroFrame() append directly. One Builder serves one layout, because `out` is
// not reset.
struct Builder {
    // A reference, so the card has to outlive the builder and its placers.
    const LyricShareCard& card;
    LyricPosterStyle style;
    // Loops over the lines must stop here and not at card.lines.size(): font size, spacing and
    // line limits are all chosen from this capped count.
    qsizetype n;
    ShareCardDrawList out;

    // A card carries at most the selection limit of lines.
    explicit Builder(const LyricShareCard& c)
        : card(c), style(c.style()), n(std::min<qsizetype>(c.lines.size(), LyricShareLine::kSelectionLimit)) {}

    Align align() const { return style.hAlignment; }
    QColor ink() const { return style.lightText ? ShareCardLayout::darkInk() : white(1); }

    // Returns the index of the new effect, which items store in `effect`. Items with the same
    // index get one common shadow, painted beneath the whole group; -1 means no shadow. Effects
    // are only appended, so indexes handed out earlier stay valid.
    int addEffect(QList<ShareCardShadow> shadows) {
        out.effects << shadows;
        return int(out.effects.size() - 1);
    }

    // A fitted text item; its height is lines x line height. `tracking` is
    // added after every letter and counts in the fit.
    Item text(const QString& role, const QString& s, QFont::Weight weight, double size, const QColor& color,
              double width, int maxLines, double minScale, Align a,
              LyricPosterStyle::Design design, double tracking = 0) const {
        QFont font = ShareCardFonts::font(design, weight, size, s, card.languageCode);
        if (tracking != 0)
            font.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
        // Fitted after the letter spacing is set, so the measured widths include it. The item must
        // take the fitted font together with the fitted lines, since the breaks and the line
        // height belong to that font.
        const FittedText fitted = FittedText::fit(s, font, width, maxLines, minScale);
        Item item;
        item.role = role;
        item.kind = Kind::text;
        item.lines = fitted.lines;
        item.font = fitted.font;
        item.lineHeight = fitted.lineHeight;
        item.fontScale = fitted.scale;
        item.maximumLines = maxLines;
        item.color = color;
        // Taken from the text itself and not from the card's language, so a right-to-left title on
        // a left-to-right card still reads properly. It does not affect the alignment.
        item.rightToLeft = s.isRightToLeft();
        item.alignment = qtAlignment(a);
        // Placed at the origin; the caller moves it once y is known. The rect has the full width
        // offered and not that of the text, which is what the alignment works within.
        item.rect = QRectF(0, 0, width, fitted.height());
        return item;
    }

    double lyricSize() const { return ShareCardLayout::baseLyricSize(n) * style.fontScale; }

    // The lines stack of `width`: its height, and a placer at (x, y).
    Child linesStack(double x, double width, int effect, double rotation = 0, QPointF pivot = {}) {
        // A lyric line with its optional translation. `height` covers both and the gap between
        // them, so the placer can step from block to block without measuring again.
        struct Block {
            Item text;
            std::optional<Item> translation;
            double height = 0;
        };
        // Shared, because the placer lives in a std::function that is copied along with its Child.
        // Copies then refer to the same fitted blocks instead of duplicating them.
        auto blocks = std::make_shared<QList<Block>>();
        const double size = lyricSize();
        // The gap between a line and its own translation. It stays below linesSpacing() for the
        // same count (6 against 9 at six lines, 3 against 6 at eight), so a translation reads as
        // part of the line above it.
        const double blockSpacing = n <= 6 ? 6 : 3;
        const QColor mainColor = style.lightText ? ShareCardLayout::darkInk() : white(1);
        const QColor translationColor = style.lightText ? ShareCardLayout::secondaryInk() : white(0.78);
        double total = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const LyricShareLine& line = card.lines[i];
            Block b;
            // Up to six lines may wrap to three rows each; longer selections get two, and their
            // translations one, to keep the stack's height in bounds.
            b.text = text(QStringLiteral("line.%1.text").arg(i), line.text, style.typeWeight, size, mainColor, width,
                          n <= 6 ? 3 : 2, 0.5, style.textAlignment, style.typeDesign);
            b.height = b.text.rect.height();
            if (line.translatedText) {
                // Half the lyric size, but at least 23. A single line at style scale 1 gives 94 /
                // 2 = 47, while eight lines give 38 / 2 = 19, which is raised to 23.
                b.translation = text(QStringLiteral("line.%1.translation").arg(i), *line.translatedText,
                                     QFont::Medium, std::max(size * 0.5, 23.0), translationColor, width,
                                     n <= 6 ? 2 : 1, 0.55, style.textAlignment, style.typeDesign);
                b.height += blockSpacing + b.translation->rect.height();
            }
            total += b.height;
            blocks->append(b);
        }
        // Gaps lie between blocks only, so a single line adds none to the height, although
        // linesSpacing() returns 24 for it.
        const double spacing = ShareCardLayout::linesSpacing(n);
        if (n > 1)
            total += spacing * double(n - 1);
        // The height is final here, before any y is known, which lets callers size a box around
        // the stack first. The placer ignores the height it is passed and uses the measured
        // blocks.
        return {total, false, [this, blocks, x, width, spacing, blockSpacing, effect, rotation, pivot](double y, double) {
                    // A transparent item that records the bounds of the stack under a role of its
                    // own. The painter skips fills with zero alpha, so it leaves no mark on the
                    // card.
                    Item stack;
                    stack.role = QStringLiteral("linesStack");
                    stack.kind = Kind::fill;
                    stack.color = Qt::transparent;
                    double yy = y;
                    for (Block& b : *blocks) {
                        b.text.rect.moveTopLeft(QPointF(x, yy));
                        // All blocks turn about the one pivot given, so a tilted stack stays
                        // rigid. Turning each text about its own centre would stagger the lines.
                        b.text.effect = effect;
                        b.text.rotation = rotation;
                        b.text.pivot = pivot;
                        out.items << b.text;
                        if (b.translation) {
                            b.translation->rect.moveTopLeft(QPointF(x, yy + b.text.rect.height() + blockSpacing));
                            b.translation->effect = effect;
                            b.translation->rotation = rotation;
                            b.translation->pivot = pivot;
                            out.items << *b.translation;
                        }
                        yy += b.height + spacing;
                    }
                    // The loop adds a gap after the last block too, so one is taken off again.
                    // With no lines that would give a negative height, hence the floor at 0.
                    stack.rect = QRectF(x, y, width, std::max(0.0, yy - spacing - y));
                    out.items << stack;
                }};
    }

    // The lines' shadow: dark grounds only, and the glow where asked.
    int linesEffect() {
        // Dark text on a light ground gets no shadow and yields -1. Each call on a dark ground
        // appends a new effect, so call it once per stack and pass the index on.
        QList<ShareCardShadow> shadows;
        if (!style.lightText)
            shadows << ShareCardShadow{black(0.32), 8, QPointF(0, 2)};
        return shadows.isEmpty() ? -1 : addEffect(shadows);
    }

    Child accentBar(double x, double width) {
        // 29 is the 7 high bar plus 22 of space below it. Callers need no spacer between the bar
        // and the lines.
        return {29, false, [this, x, width](double y, double) {
                    Item bar;
                    bar.role = QStringLiteral("accentBar");
                    bar.kind = Kind::fill;
                    bar.radius = 3;
                    bar.color = card.resolvedAccent;
                    bar.rect = QRectF(aligned(align(), x, width, 72), y, 72, 7);
                    out.items << bar;
                }};
    }

    Child appStoreFooter(double x, double width) {
        const QColor color = style.lightText ? withAlpha(card.resolvedAccent, 0.78) : white(0.62);
        Item t = text(QStringLiteral("appStoreFooter"), card.footerText, QFont::DemiBold, 21, color, width, 1, 0.65,
                      align(), LyricPosterStyle::Design::rounded);
        // 24 of space above the text, then at least one line of the fitted font, so the row keeps
        // its height even if the fitted text is lower than that.
        const double h = 24 + std::max(t.rect.height(), QFontMetricsF(t.font).height());
        return {h, false, [this, t, x](double y, double) mutable {
                    t.rect.moveTopLeft(QPointF(x, y + 24));
                    out.items << t;
                }};
    }

    // Cover thumbnail, titles, spacer, code: 96 high.
    Child footerRow(double x, double width, bool emphasized, double extraBottom = 0) {
        // The reserved height can differ from the drawn one: `extraBottom` moves what follows,
        // while the content stays 96 high. Titles can be fitted inside the placer because the
        // row's height does not depend on them.
        return {96 + extraBottom, false, [this, x, width, emphasized](double y, double) {
                    const double size = 96;
                    Item thumb;
                    thumb.role = QStringLiteral("footer.thumb");
                    thumb.kind = Kind::cover;
                    thumb.rect = QRectF(x, y, size, size);
                    thumb.clip = Item::Clip::rounded;
                    thumb.radius = 0.22 * size;
                    thumb.color = card.resolvedAccent;
                    // The effect is added when the row is placed, so its index comes after those
                    // made while the column was collected.
                    thumb.effect = addEffect({ShareCardShadow{black(style.lightText ? 0.12 : 0.28), 14, QPointF(0, 8)}});
                    out.items << thumb;
                    const bool code = !StoreQRCode::shared().isNull();
                    const double codeWidth = code ? size - 8 : 0;
                    // What is left after the thumbnail, the gaps and the code. For a row 900 wide
                    // with a code: 900 - 96 - 18 - 24 - 18 - 106 = 638, so the titles end 60
                    // before the code. Without one they get 744. The floor of 1 keeps the fit from
                    // getting a zero or negative width.
                    const double titleWidth =
                        std::max(1.0, width - size - 18 - 24 - 18 - (code ? codeWidth + 18 : 0));
                    Item t = text(QStringLiteral("footer.title"), card.title, QFont::Bold, emphasized ? 34 : 28, ink(),
                                  titleWidth, 1, 0.7, Align::leading, style.typeDesign);
                    Item a = text(QStringLiteral("footer.artist"), card.artistAlbumLine(), QFont::Medium,
                                  emphasized ? 24 : 22,
                                  style.lightText ? ShareCardLayout::secondaryInk() : white(0.78), titleWidth, 1, 0.7,
                                  Align::leading, style.typeDesign);
                    // Title, 5 of space and artist are centred as one block on the thumbnail.
                    // Heights of 40 and 30 make 75, so the block starts 10.5 below the top of the
                    // row.
                    const double stack = t.rect.height() + 5 + a.rect.height();
                    const double top = y + (size - stack) / 2;
                    t.rect.moveTopLeft(QPointF(x + size + 18, top));
                    a.rect.moveTopLeft(QPointF(x + size + 18, top + t.rect.height() + 5));
                    out.items << t << a;
                    if (code) {
                        Item qr;
                        qr.role = QStringLiteral("footer.qrCode");
                        qr.kind = Kind::qrCode;
                        qr.color = ink();
                        qr.rect = QRectF(x + width - codeWidth, y + (size - codeWidth) / 2, codeWidth, codeWidth);
                        out.items << qr;
                    }
                }};
    }

    // Draws a record 540 across from its top left corner. The order matters: the label goes over
    // the grooves, the hole over the label, and the rim last, on the edge of the face.
    void disc(double x, double y) {
        const QRectF r(x, y, 540, 540);
        Item face;
        face.role = QStringLiteral("disc.face");
        face.kind = Kind::ellipse;
        face.rect = r;
        face.color = QColor::fromRgbF(0.05f, 0.05f, 0.05f);
        face.effect = addEffect({ShareCardShadow{black(0.5), 30, QPointF(0, 18)}});
        out.items << face;
        for (int i = 0; i < 4; ++i) {
            Item groove;
            groove.role = QStringLiteral("disc.groove.%1").arg(i);
            groove.kind = Kind::ellipseStroke;
            // Insets of 38, 72, 106 and 140 from the edge of the face; the outermost ring is thus
            // 540 - 76 = 464 across.
            const double inset = 38 + 34 * i;
            groove.rect = r.adjusted(inset, inset, -inset, -inset);
            groove.color = white(0.06);
            groove.lineWidth = 2;
            out.items << groove;
        }
        Item label;
        label.role = QStringLiteral("disc.label");
        label.kind = Kind::cover;
        label.rect = QRectF(r.center() - QPointF(150, 150), QSizeF(300, 300));
        label.clip = Item::Clip::ellipse;
        label.color = card.resolvedAccent;
        out.items << label;
        // Copied from the face for its shape and colour. The effect has to be reset, or the hole
        // would join the face's shadow group.
        Item hole = face;
        hole.role = QStringLiteral("disc.hole");
        hole.effect = -1;
        hole.rect = QRectF(r.center() - QPointF(20, 20), QSizeF(40, 40));
        out.items << hole;
        Item rim;
        rim.role = QStringLiteral("disc.rim");
        rim.kind = Kind::ellipseStroke;
        rim.rect = r;
        rim.color = withAlpha(card.resolvedAccent, 0.6);
        rim.lineWidth = 6;
        out.items << rim;
    }

    // One column: optional disc, optional accent bar, lines, footer. It has no gaps of its own
    // (spacing 0), so the distances come from the spacers and from the space built into the
    // children.
    void poster() {
        const double x = 84, width = W - 168;
        QList<Child> c;
        if (style.coverDisc) {
            c << spacer(40);
            c << Child{540, false, [this, x, width](double y, double) { disc(aligned(align(), x, width, 540), y); }};
            c << spacer(56);
        } else {
            c << spacer(120);
        }
        if (style.accentBar)
            c << accentBar(x, width);
        // Centred stacks are 20 narrower than the others, and neither is wider than the column.
        const double stackWidth = std::min(align() == Align::center ? 860.0 : 880.0, width);
        int effect = linesEffect();
        if (style.glow) {
            // The glow extends a copy of the lines' shadow and becomes a new effect, since items
            // hold a single index. On dark grounds the dark shadow comes first in the list, so it
            // is painted below the two accent glows. With dark text there is no shadow to copy and
            // the glows stand alone.
            QList<ShareCardShadow> shadows = effect >= 0 ? out.effects[effect] : QList<ShareCardShadow>{};
            shadows << ShareCardShadow{withAlpha(card.resolvedAccent, 0.9), 16, {}}
                    << ShareCardShadow{withAlpha(card.resolvedAccent, 0.5), 32, {}};
            effect = addEffect(shadows);
        }
        c << linesStack(aligned(align(), x, width, stackWidth), stackWidth, effect);
        c << spacer(54);
        c << footerRow(x, width, false);
        c << appStoreFooter(x, width);
        layoutColumn(c, 86, H - 70, 0);
    }

    void panelLayout() {
        // The box adds 56 of padding on each side of the stack: 112 is taken off before the
        // stack's width is chosen and put back for the box.
        const double x = 84, width = W - 168;
        const double stackWidth = std::min(760.0, width - 112);
        const double boxWidth = stackWidth + 112;
        const double boxX = x + (width - boxWidth) / 2;
        const int effect = linesEffect();
        // Measured before the box, whose height depends on it. The placer below captures this
        // Child and runs it inside the box; it is not added to the column itself.
        Child lines = linesStack(boxX + 56, stackWidth, effect);
        const double barHeight = style.accentBar ? 29 + 22 : 0;
        const double boxHeight = 128 + barHeight + lines.height;
        QList<Child> c;
        c << spacer(90);
        c << Child{boxHeight, false, [this, boxX, boxWidth, boxHeight, stackWidth, lines](double y, double) {
                       Item fill;
                       fill.role = QStringLiteral("panel.box");
                       fill.kind = Kind::fill;
                       fill.rect = QRectF(boxX, y, boxWidth, boxHeight);
                       fill.radius = 40;
                       fill.color = white(0.12);
                       out.items << fill;
                       // Takes the rect and radius of the fill, so both follow the same corners,
                       // and is appended after it so that the fill does not cover the line.
                       Item border = fill;
                       border.role = QStringLiteral("panel.border");
                       border.kind = Kind::stroke;
                       border.color = white(0.28);
                       border.lineWidth = 1.5;
                       out.items << border;
                       double yy = y + 64;
                       if (style.accentBar) {
                           // Placed by hand, because the bar lies inside the box and not in the
                           // column. Its alignment works within the stack's width here.
                           accentBar(boxX + 56, stackWidth).place(yy, 29);
                           yy += 29 + 22;
                       }
                       lines.place(yy, lines.height);
                   }};
        c << spacer(80);
        c << footerRow(x, width, false);
        c << appStoreFooter(x, width);
        layoutColumn(c, 86, H - 70, 0);
    }

    // The one layout with the cover row at the top, with larger titles; the lines and the optional
    // waveform follow, and the store line closes the column.
    void cardLayout() {
        const double x = 86, width = W - 172;
        QList<Child> c;
        c << footerRow(x, width, true);
        c << spacer(70);
        if (style.accentBar)
            c << accentBar(x, width);
        const double stackWidth = std::min(880.0, width);
        c << linesStack(aligned(align(), x, width, stackWidth), stackWidth, linesEffect());
        c << spacer(70);
        if (style.waveform) {
            // 96 for the tallest bar and 26 of space below. Bars are centred on y + 48, so the
            // height of 96 fills the band exactly and one of 22 runs from y + 37 to y + 59. Twenty
            // bars 9 wide at steps of 17 take 332 in all.
            c << Child{96 + 26, false, [this, x](double y, double) {
                           const QList<double>& heights = ShareCardLayout::waveformHeights();
                           for (qsizetype i = 0; i < heights.size(); ++i) {
                               Item bar;
                               bar.role = QStringLiteral("waveform.%1").arg(i);
                               bar.kind = Kind::capsule;
                               bar.color = withAlpha(card.resolvedAccent, 0.9);
                               bar.rect = QRectF(x + double(i) * 17, y + 48 - heights[i] / 2, 9, heights[i]);
                               out.items << bar;
                           }
                       }};
        }
        c << appStoreFooter(x, width);
        layoutColumn(c, 92, H - 72, 0);
    }

    // A slightly tilted card holds the lines, below an optional photo with tape. Tilting does not
    // enter the column's sums: room is reserved for the upright boxes.
    void techo() {
        const double x = 92, width = W - 184;
        const QColor accent = style.accent;
        QList<Child> c;
        c << spacer(24);
        if (style.polaroid) {
            // The frame is 404 x 482: 16 of border at the top and sides and 94 below the 372
            // square photo.
            const double pw = 372 + 32, ph = 372 + 78 + 32;
            c << Child{ph, false, [this, x, width, pw, ph, accent](double y, double) {
                           const QRectF frame(x + (width - pw) / 2, y, pw, ph);
                           // Frame and photo both turn by -3 degrees about the frame's centre, so
                           // the photo stays put within its border. The tape has its own pivot and
                           // angle.
                           const QPointF pivot = frame.center();
                           Item paper;
                           paper.role = QStringLiteral("polaroid.frame");
                           paper.kind = Kind::fill;
                           paper.color = Qt::white;
                           paper.rect = frame;
                           paper.rotation = -3;
                           paper.pivot = pivot;
                           paper.effect = addEffect({ShareCardShadow{black(0.18), 22, QPointF(0, 14)}});
                           out.items << paper;
                           Item photo;
                           photo.role = QStringLiteral("polaroid.photo");
                           // Without a cover the photo becomes the brand tile, coloured with the
                           // style's accent.
                           photo.kind = card.cover.isNull() ? Kind::brand : Kind::cover;
                           photo.color = accent;
                           photo.rect = QRectF(frame.left() + 16, frame.top() + 16, 372, 372);
                           photo.rotation = -3;
                           photo.pivot = pivot;
                           out.items << photo;
                           Item tape;
                           tape.role = QStringLiteral("tape");
                           tape.kind = Kind::fill;
                           tape.color = withAlpha(accent, 0.42);
                           tape.rect = QRectF(frame.center().x() - 80, frame.top() - 16, 160, 46);
                           tape.rotation = -6;
                           tape.pivot = tape.rect.center();
                           out.items << tape;
                       }};
        }
        const double stackWidth = std::min(760.0, width - 88);
        const double cardWidth = stackWidth + 88;
        const double cardX = x + (width - cardWidth) / 2;
        // The stack's height is known before its place: measure with a dummy pivot first.
        Child measured = linesStack(cardX + 44, stackWidth, -1);
        // 38 above and below the lines. This and the 38 used in the placer belong together.
        const double cardHeight = measured.height + 76;
        // The pivot is the centre of the box and so depends on y. The lines are therefore built a
        // second time in here, with the real pivot; the first stack served for its height alone
        // and is not placed.
        c << Child{cardHeight, false, [this, cardX, cardWidth, cardHeight, stackWidth, accent](double y, double) {
                       const QRectF box(cardX, y, cardWidth, cardHeight);
                       const QPointF pivot = box.center();
                       Item fill;
                       fill.role = QStringLiteral("techo.card");
                       fill.kind = Kind::fill;
                       fill.radius = 24;
                       fill.rect = box;
                       fill.color = white(style.background == LyricPosterStyle::Background::paper ? 0.72 : 0.92);
                       fill.rotation = 1.2;
                       fill.pivot = pivot;
                       out.items << fill;
                       Item strip;
                       strip.role = QStringLiteral("techo.margin");
                       strip.kind = Kind::fill;
                       strip.radius = 3;
                       strip.color = withAlpha(accent, 0.7);
                       // Runs along the left edge and stops 30 short of both ends. It shares the
                       // card's angle and pivot so that it stays on that edge.
                       strip.rect = QRectF(box.left(), box.top() + 30, 6, std::max(0.0, box.height() - 60));
                       strip.rotation = 1.2;
                       strip.pivot = pivot;
                       out.items << strip;
                       Child lines = linesStack(cardX + 44, stackWidth, -1, 1.2, pivot);
                       lines.place(y + 38, lines.height);
                   }};
        c << spacer(12);
        // Reserves 66 for a row drawn 96 high. With the spacing of 40, the store line's box starts
        // 10 below the thumbnail instead of 40.
        c << footerRow(x, width, false, -30);
        c << appStoreFooter(x, width);
        // The spacing applies around spacers too: the spacer of 12 between the card and the footer
        // makes a gap of at least 40 + 12 + 40 = 92.
        layoutColumn(c, 76, H - 70, 40);
        // Added after the column is placed, so the doodles lie over it, at fixed places that take
        // no room from it.
        if (style.doodles) {
            Item note = text(QStringLiteral("doodle.note"), QStringLiteral("\u266A"), QFont::Black, 84,
                             withAlpha(accent, 0.5), 200, 1, 1, Align::leading, LyricPosterStyle::Design::rounded);
            const QFontMetricsF m(note.font);
            // The rect is narrowed from 200 to the width of the glyph before the pivot is read
            // from it; otherwise the note would swing about a point far to its right.
            note.rect = QRectF(70, 40, m.horizontalAdvance(note.lines.value(0)), note.rect.height());
            note.rotation = -12;
            note.pivot = note.rect.center();
            out.items << note;
            Item star;
            star.role = QStringLiteral("doodle.star");
            star.kind = Kind::star;
            star.color = withAlpha(accent, 0.55);
            star.rect = QRectF(W - 84 - 56, 64, 56, 56);
            out.items << star;
        }
    }

    // The column runs as in the other layouts; the bands, the side rule and the seal come after it
    // at fixed places on the card and are painted over it.
    void editorial() {
        const double x = 88, width = W - 176;
        const QColor dark = ShareCardLayout::darkInk();
        QList<Child> c;
        if (style.editorialFrame)
            c << spacer(40);
        if (style.masthead) {
            Item title = text(QStringLiteral("masthead.title"), card.title.toUpper(), QFont::ExtraBold, 30,
                              style.lightText ? dark : white(1), width, 1, 0.6, Align::leading, style.typeDesign, 3);
            // Title, 16 of space and the rule of 3. The placer puts the rule at the same offset,
            // so it ends exactly at the bottom of the reserved room.
            const double h = title.rect.height() + 16 + 3;
            c << Child{h, false, [this, title, x, width](double y, double) mutable {
                           title.rect.moveTopLeft(QPointF(x, y));
                           out.items << title;
                           Item rule;
                           rule.role = QStringLiteral("masthead.rule");
                           rule.kind = Kind::fill;
                           rule.color = withAlpha(card.resolvedAccent, style.lightText ? 0.8 : 0.7);
                           rule.rect = QRectF(x, y + title.rect.height() + 16, width, 3);
                           out.items << rule;
                       }};
            c << spacer(66);
        } else {
            c << spacer(96);
        }
        if (style.accentBar)
            c << accentBar(x, width);
        const double stackWidth = std::min(860.0, width);
        c << linesStack(aligned(align(), x, width, stackWidth), stackWidth, linesEffect());
        if (style.hairline) {
            c << spacer(42);
            c << Child{2, false, [this, x, width](double y, double) {
                           Item hair;
                           hair.role = QStringLiteral("hairline");
                           hair.kind = Kind::fill;
                           hair.color = withAlpha(card.resolvedAccent, 0.5);
                           hair.rect = QRectF(aligned(align(), x, width, 130), y, 130, 2);
                           out.items << hair;
                       }};
        }
        c << spacer(74);
        c << footerRow(x, width, false);
        c << appStoreFooter(x, width);
        layoutColumn(c, 92, H - 74, 0);
        if (style.editorialFrame) {
            Item top;
            top.role = QStringLiteral("band.top");
            top.kind = Kind::fill;
            top.color = style.lightText ? dark : white(1);
            top.rect = QRectF(0, 0, W, 18);
            out.items << top;
            // Copied for its kind and colour; only the role, the opacity and the place differ.
            Item bottom = top;
            bottom.role = QStringLiteral("band.bottom");
            bottom.color = withAlpha(top.color, 0.9);
            bottom.rect = QRectF(0, H - 7, W, 7);
            out.items << bottom;
        }
        if (style.verticalRule) {
            Item rule;
            rule.role = QStringLiteral("verticalRule");
            rule.kind = Kind::fill;
            rule.color = withAlpha(card.resolvedAccent, 0.55);
            rule.rect = QRectF(W - 66 - 4, (H - 360) / 2, 4, 360);
            out.items << rule;
        }
        if (style.seal) {
            Item circle;
            circle.role = QStringLiteral("seal.circle");
            circle.kind = Kind::ellipse;
            circle.color = card.resolvedAccent;
            circle.rect = QRectF(W - 92 - 86, 92, 86, 86);
            out.items << circle;
            Item mark = text(QStringLiteral("seal.text"), QStringLiteral("\u97F3"), QFont::Bold, 38, white(1), 86, 1, 1,
                             Align::center, LyricPosterStyle::Design::serif);
            mark.alignment = Qt::AlignHCenter;
            // The text's own height is centred on the circle, and its box is as wide as the
            // circle, so the horizontal alignment centres it the other way.
            mark.rect = QRectF(circle.rect.left(), circle.rect.center().y() - mark.rect.height() / 2, 86,
                               mark.rect.height());
            out.items << mark;
        }
    }

    void retroFrame() {
        // The painter draws a stroke inside its rect, so the outer line covers 38 to 41 from the
        // edge and the inner one 48 to 49.5, which leaves 7 between them.
        Item outer;
        outer.role = QStringLiteral("retroFrame.outer");
        outer.kind = Kind::stroke;
        outer.color = white(0.85);
        outer.lineWidth = 3;
        outer.rect = QRectF(38, 38, W - 76, H - 76);
        out.items << outer;
        Item inner = outer;
        inner.role = QStringLiteral("retroFrame.inner");
        inner.color = withAlpha(card.resolvedAccent, 0.8);
        inner.lineWidth = 1.5;
        inner.rect = QRectF(48, 48, W - 96, H - 96);
        out.items << inner;
    }
};

}  // namespace

ShareCardDrawList ShareCardLayout::layout(const LyricShareCard& card) {
    Builder b(card);
    switch (b.style.archetype) {
    case LyricPosterStyle::Archetype::poster:
        b.poster();
        break;
    case LyricPosterStyle::Archetype::panel:
        b.panelLayout();
        break;
    case LyricPosterStyle::Archetype::card:
        b.cardLayout();
        break;
    case LyricPosterStyle::Archetype::techo:
        b.techo();
        break;
    case LyricPosterStyle::Archetype::editorial:
        b.editorial();
        break;
    }
    // Independent of the archetype and appended last, so the frame lies over everything else.
    if (b.style.retroFrame)
        b.retroFrame();
    return b.out;
}

double ShareCardLayout::linesSpacing(qsizetype n) {
    // Gaps shrink as lines are added: 18 for two or three lines, 13 for four or five, 9 for six or
    // seven, 6 from eight on.
    if (n < 2)
        return 24;
    if (n < 4)
        return 18;
    if (n < 6)
        return 13;
    if (n < 8)
        return 9;
    return 6;
}

double ShareCardLayout::baseLyricSize(qsizetype n) {
    // Sizes fall in steps with the count: four and five lines share 56, six and seven share 46,
    // and eight or more get 38. The fit may still reduce a line that does not go into its rows at
    // this size.
    if (n < 2)
        return 94;
    if (n == 2)
        return 82;
    if (n == 3)
        return 70;
    if (n < 6)
        return 56;
    if (n < 8)
        return 46;
    return 38;
}

const QList<double>& ShareCardLayout::waveformHeights() {
    // The pattern is fixed and does not come from the song. Heights must not exceed 96, the band
    // cardLayout() reserves for them.
    static const QList<double> heights{22, 40, 64, 36, 80, 52, 96, 60, 34, 70,
                                       46, 88, 58, 30, 66, 42, 78, 50, 26, 54};
    return heights;
}

QColor ShareCardLayout::darkInk() { return QColor::fromRgbF(0.10f, 0.11f, 0.13f); }
QColor ShareCardLayout::secondaryInk() { return QColor::fromRgbF(0.31f, 0.32f, 0.35f); }

}  // namespace corvanel
