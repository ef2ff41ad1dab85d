/*
 * Draws a title on one line and lets it scroll when it is wider than the line, with an optional
 * glow and faded ends. Text, colour or size changes go through updateTextLayout(), which renders
 * the title once into a picture and starts or stops the timeline; each frame then only places that
 * picture. To make frames cheap the view also keeps an image of what lies beneath it, and with
 * that it can show them on a surface of its own. Whatever spoils that image or covers the title
 * brings it back to ordinary window painting.
 */
#include "ui/player/TrackInfoView.h"

#include "model/ColorHex.h"
#include "model/Track.h"
#include "ui/kit/DirectSurface.h"
#include "ui/kit/PlayerControlsModel.h"
#include "ui/kit/ThemeManager.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/player/PlayerControlLogic.h"

#include <QDataStream>
#include <QEvent>
#include <QIODevice>
#include <QLinearGradient>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

// Qt's own blur, exported by QtWidgets: the glow looks exactly as Qt's drop
// shadow draws it.
Q_DECL_IMPORT void qt_blurImage(QPainter* p, QImage& blurImage, qreal radius, bool quality, bool alphaOnly,
                                int transposed = 0);

namespace corvanel {
namespace {

// The gap, in logical pixels, between the end of the title and its following copy. The length
// given to the timeline and the copy's distance in placement() both use it and must agree: a title
// 300 wide runs 340 a lap, and its copy is drawn 340 away.
constexpr double kSpacing = 40.0;

QFont titleFont() { return ThemeTokens::systemFont(14, QFont::DemiBold); }

// The widgets of `view`'s window stacked below it (or above it): at each
// level up to the window, the siblings under (or raised over) the branch
// that holds it.
enum class Stacked { below, above };
QList<QWidget*> widgetsStacked(const QWidget* view, Stacked side) {
    QList<QWidget*> found;
    const QWidget* top = view->window();
    for (const QWidget* w = view; w != top; w = w->parentWidget()) {
        // Qt keeps children in stacking order, lowest first, so those before the branch lie below
        // it and those after it above. With children A, w, B the call for below finds A and the
        // one for above finds B.
        bool past = false;
        for (QObject* child : w->parentWidget()->children()) {
            if (child == w)
                past = true;
            else if (auto* sibling = qobject_cast<QWidget*>(child);
                     sibling && !sibling->isWindow() && past == (side == Stacked::above))
                found << sibling;
        }
    }
    return found;
}

// Reads the rows as 32-bit pixels, so the image must have such a format; takeBackground() passes
// ARGB32. One pixel short of full alpha is enough for false.
bool isOpaque(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        if (std::any_of(row, row + image.width(), [](QRgb c) { return qAlpha(c) != 255; }))
            return false;
    }
    return true;
}

}  // namespace

TrackInfoView::TrackInfoView(PlayerControlsModel& player, double gradientWidth, QWidget* parent)
    : QWidget(parent), player_(player), gradientWidth_(gradientWidth), timeline_(MarqueeTimeline::trackTitle()) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(lineHeight());
    connect(&player_, &PlayerControlsModel::currentTrackChanged, this, [this] { setText(displayTitle()); });
    connect(&ThemeManager::shared(), &ThemeManager::accentColorHexChanged, this,
            [this](const QString& hex) { setTextColor(colorFromHex(hex)); });
    // The colour is set before the first text, so the title is not rendered in a default colour
    // first.
    color_ = colorFromHex(ThemeManager::shared().accentColorHex());
    setText(displayTitle());
    frames_.setPresenter([this] { presentFrame(); });
}

int TrackInfoView::lineHeight() const { return QFontMetrics(titleFont()).height() + 4; }

QSize TrackInfoView::sizeHint() const { return QSize(200, lineHeight()); }

void TrackInfoView::setGlow(const Glow& glow) {
    glow_ = glow;
    updateTextLayout();
}

QRect TrackInfoView::lineRect() const { return rect(); }

QString TrackInfoView::displayTitle() const {
    const auto track = player_.currentTrack();
    if (!track)
        return trackDisplayTitle(false, std::nullopt, std::nullopt);
    // An empty title is handed on as missing, leaving the choice of a replacement to
    // trackDisplayTitle().
    return trackDisplayTitle(true, track->title().isEmpty() ? std::nullopt : std::optional<QString>(track->title()),
                             std::optional<QString>(track->artist()));
}

MarqueeTimeline::Frame TrackInfoView::frameNow() const {
    return MarqueeFrames::snapped(timeline_, FrameTicker::shared().now(), devicePixelRatioF());
}

void TrackInfoView::setText(const QString& text) {
    if (text == text_)
        return;  // the same title: the marquee goes on undisturbed
    text_ = text;
    setAccessibleName(text);
    // The old run has to stop first: updateTextLayout() leaves a running timeline alone, and the
    // new title would otherwise go on with the old one's position and lap length.
    stopScrolling();
    updateTextLayout();
}

void TrackInfoView::setTextColor(const QColor& color) {
    if (color == color_)
        return;
    color_ = color;
    updateTextLayout();
}

void TrackInfoView::stopScrolling() {
    leaveOwnSurface();
    timeline_.stop();
    frames_.schedule();
    update();
}

// Renders the text again where needed and decides whether it moves. In a line of 200 a title of
// 260 starts a lap of 300. A run already under way is not restarted, so a change of colour does
// not throw the title back to its beginning.
void TrackInfoView::updateTextLayout() {
    image_.set(text_, titleFont(), readableOn(color_, ThemeTokens::current().playerBackground), devicePixelRatioF());
    makePicture();
    const double tw = image_.size().width();
    const int room = lineRect().width();
    // A title exactly as wide as its line stays still.
    if (room > 0 && room < tw) {
        if (!timeline_.isScrolling())
            timeline_.start(FrameTicker::shared().now(), tw + kSpacing);
    } else {
        leaveOwnSurface();
        timeline_.stop();
    }
    frames_.schedule();
    update();
}

void TrackInfoView::makePicture() {
    const QImage& text = image_.deviceImage();
    const bool glows = glow_.color.isValid() && glow_.blurRadius > 0;
    const double dpr = devicePixelRatioF();
    // All that the finished picture depends on goes into the key; if it is unchanged the blur, the
    // costly step, is skipped.
    QByteArray key;
    {
        QDataStream out(&key, QIODevice::WriteOnly);
        out << text.cacheKey() << glows << glow_.color.rgba() << glow_.blurRadius << dpr;
    }
    if (key == pictureKey_)
        return;
    pictureKey_ = key;
    // Without a glow the text image serves as it is, and no padding is left around it.
    if (text.isNull() || !glows) {
        picture_ = text;
        pad_ = 0;
        ++picturesMade_;
        return;
    }
    // The steps of Qt's drop shadow filter, once for the whole text: its
    // alpha blurred, tinted, and the text over it.
    pad_ = int(std::ceil(glow_.blurRadius * dpr));
    QImage shifted(text.size() + QSize(2 * pad_, 2 * pad_), QImage::Format_ARGB32_Premultiplied);
    shifted.fill(0);
    {
        QPainter p(&shifted);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(pad_, pad_, text);
    }
    QImage glow(shifted.size(), QImage::Format_ARGB32_Premultiplied);
    glow.fill(0);
    {
        QPainter p(&glow);
        qt_blurImage(&p, shifted, glow_.blurRadius, false, true);
    }
    QPainter p(&glow);
    // SourceIn keeps the blurred alpha and replaces the colour by the glow's; the sharp text then
    // goes on top.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(glow.rect(), glow_.color);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawImage(pad_, pad_, text);
    p.end();
    picture_ = std::move(glow);
    ++picturesMade_;
}

void TrackInfoView::resizeEvent(QResizeEvent*) {
    forgetBackground();
    updateTextLayout();
}

void TrackInfoView::moveEvent(QMoveEvent*) { forgetBackground(); }

void TrackInfoView::showEvent(QShowEvent*) {
    // Taking a background is skipped while the view is hidden, so showing it has to ask again.
    // updateTextLayout() also schedules the frames that hideEvent() stopped.
    forgetBackground();
    updateTextLayout();
}

void TrackInfoView::hideEvent(QHideEvent*) { frames_.stop(); }

void TrackInfoView::changeEvent(QEvent* event) {
    switch (event->type()) {
    // These changes can alter what the ancestors paint beneath the title, or which ancestors there
    // are.
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ParentChange:
    case QEvent::LayoutDirectionChange:
        forgetBackground();
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

// Discards the kept image and goes back to ordinary painting, where Qt draws the ancestors behind
// the title. A new image is taken once the event loop runs; the flag turns several moves and
// resizes in a row into a single attempt.
void TrackInfoView::forgetBackground() {
    leaveOwnSurface();
    background_ = QImage();
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    update();
    if (backgroundQueued_ || !isVisible())
        return;
    backgroundQueued_ = true;
    QTimer::singleShot(0, this, [this] { takeBackground(); });
}

// Tries to picture what is behind the title. If a condition fails it returns with no background
// set, and the title is simply painted over the window as usual.
void TrackInfoView::takeBackground() {
    backgroundQueued_ = false;
    if (!isVisible() || width() <= 0 || height() <= 0)
        return;
    QWidget* top = window();
    // Only the window and the view's ancestors may lie beneath it, each
    // painted without effects, for one picture to stand for them.
    for (QWidget* w = parentWidget(); w; w = w == top ? nullptr : w->parentWidget())
        if (w->graphicsEffect())
            return;
    // A visible widget lower in the stack that touches the title would be missing from the image,
    // because just the ancestors are rendered.
    for (const QWidget* sibling : widgetsStacked(this, Stacked::below))
        if (sibling->isVisible() && sibling->geometry().intersects(placeIn(sibling->parentWidget())))
            return;
    const double dpr = devicePixelRatioF();
    QImage beneath((QSizeF(size()) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    beneath.setDevicePixelRatio(dpr);
    beneath.fill(0);
    QList<QWidget*> ancestors;
    // Collected outermost first, so that each ancestor paints over the one that contains it. They
    // are rendered without their children, which keeps the title itself and its siblings out of
    // the image.
    for (QWidget* w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
        ancestors.prepend(w);
    for (QWidget* ancestor : ancestors)
        ancestor->render(&beneath, QPoint(), QRegion(placeIn(ancestor)),
                         ancestor == top ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
    if (!isOpaque(beneath))
        return;  // see-through: the window's own painting stays the truth
    // compose() works in device pixels, so the image must count one to one: at a ratio of 2 it
    // would otherwise be drawn at half its size.
    beneath.setDevicePixelRatio(1.0);
    background_ = std::move(beneath);
    // Remembered because a parent can move and carry the view along without a move event here;
    // backgroundIsElsewhere() compares against it.
    backgroundAt_ = mapTo(top, QPoint(0, 0));
    ++backgroundsTaken_;
    // Set only now that the image covers the whole view: from here on Qt stops painting behind it,
    // and compose() must fill each pixel.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    update();
}

// Turns a frame of the timeline into whole device pixels. At a ratio of 2, a text 520 wide has a
// step of 600; an offset of -50 puts it at -100 with the copy at 500. Mirrored in a line of 400 it
// is at 400 - 520 + 100 = -20, with the copy at -620.
TrackInfoView::Placement TrackInfoView::placement(const MarqueeTimeline::Frame& frame) const {
    const double dpr = devicePixelRatioF();
    const QRect line = lineRect();
    const int left = int(std::lround(line.left() * dpr));
    const int right = int(std::lround((line.left() + line.width()) * dpr));
    const int w = image_.deviceImage().width();
    const int step = w + int(std::lround(kSpacing * dpr));
    const int offset = timeline_.isScrolling() ? int(std::lround(frame.offset * dpr)) : 0;
    const int y = int(std::lround((line.height() - image_.size().height()) / 2.0 * dpr));
    // Right to left the title sits at the right end and scrolls rightwards.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    const int x = mirrored ? right - w - offset : left + offset;
    Placement placed;
    // The picture is larger than the text by the glow's padding, so it starts that much earlier
    // for the letters to land at x and y.
    placed.at = QPoint(x - pad_, y - pad_);
    if (timeline_.isScrolling() && frame.copyVisible)
        placed.copyStep = mirrored ? -step : step;
    return placed;
}

// Its alpha is 0 at both ends of the line and full in the middle, at the view's size in device
// pixels. It is made again only when that size changes.
const QImage& TrackInfoView::fadeMask() {
    const double dpr = devicePixelRatioF();
    const QSize size = (QSizeF(this->size()) * dpr).toSize();
    if (fade_.size() == size)
        return fade_;
    fade_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    fade_.fill(0);
    // Across the line only: beyond its ends the glow shows nothing either.
    const QRect line = lineRect();
    const double left = line.left() * dpr, right = (line.left() + line.width()) * dpr;
    // The share of the line taken by one fade, at most half so that the colour stops stay in
    // order: 20 on a line of 200 gives 0.1, with full strength from 0.1 to 0.9.
    const double g = line.width() > 0 ? std::clamp(gradientWidth_ / line.width(), 0.0, 0.5) : 0.0;
    QLinearGradient mask(left, 0, right, 0);
    mask.setColorAt(0.0, Qt::transparent);
    mask.setColorAt(g, Qt::black);
    mask.setColorAt(1.0 - g, Qt::black);
    mask.setColorAt(1.0, Qt::transparent);
    QPainter p(&fade_);
    p.fillRect(QRectF(left, 0, right - left, size.height()), mask);
    return fade_;
}

const QImage& TrackInfoView::fadedBackground() {
    // The cache key changes with each new background, so a stale copy is not reused after the
    // ground was taken again.
    if (fadedBackgroundKey_ == background_.cacheKey() && fadedBackground_.size() == background_.size())
        return fadedBackground_;
    fadedBackground_ = background_.copy();
    QPainter p(&fadedBackground_);
    // The mask is cut out of the ground: where its alpha is 0, at the edges, the ground stays
    // whole, and in the middle it vanishes.
    p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    p.drawImage(0, 0, fadeMask());
    p.end();
    fadedBackgroundKey_ = background_.cacheKey();
    return fadedBackground_;
}

void TrackInfoView::paintEvent(QPaintEvent*) {
    const double dpr = devicePixelRatioF();
    QPainter p(this);
    // Everything below in device pixels: the pictures are laid, never scaled.
    if (dpr != 1.0)
        p.scale(1.0 / dpr, 1.0 / dpr);
    compose(p);
    // This catches a move that came without a move event. The frame just painted may still show
    // the old ground, but forgetBackground() asks for another painting without it.
    if (backgroundIsElsewhere())
        forgetBackground();
}

QRect TrackInfoView::placeIn(const QWidget* ancestor) const { return QRect(mapTo(ancestor, QPoint(0, 0)), size()); }

bool TrackInfoView::backgroundIsElsewhere() const {
    return coversWhatLiesBeneath() && mapTo(window(), QPoint(0, 0)) != backgroundAt_;
}

// Draws one complete frame, for the window as well as for the separate surface. The painter must
// work in device pixels, which is why paintEvent() undoes the scale first.
void TrackInfoView::compose(QPainter& p) {
    const double dpr = devicePixelRatioF();
    if (coversWhatLiesBeneath())
        p.drawImage(0, 0, background_);
    if (picture_.isNull())
        return;
    const Placement placed = placement(frameNow());
    // A still title fits its line, so it needs neither copy nor fade.
    if (!timeline_.isScrolling()) {
        p.drawImage(placed.at, picture_);
        return;
    }
    const auto lay = [&](QPainter& painter, QPoint shift) {
        painter.drawImage(placed.at + shift, picture_);
        if (placed.copyStep != 0)
            painter.drawImage(placed.at + shift + QPoint(placed.copyStep, 0), picture_);
    };
    // The middle of the line as it is; only its two fading ends are composed.
    const QRect line(int(std::lround(lineRect().left() * dpr)), 0, int(std::lround(lineRect().width() * dpr)),
                     int(std::lround(height() * dpr)));
    // Width of one fading end, limited to half the line so that the two ends do not overlap: 20 at
    // a ratio of 2 gives 40 pixels.
    const int band = std::min(int(std::ceil(gradientWidth_ * dpr)), line.width() / 2);
    if (coversWhatLiesBeneath() && band > 0) {
        // Over an opaque ground a faded end is the line laid whole with the
        // ground laid back over it, ever more opaque towards the edge: the
        // same pixels as fading the text itself, for two plain copies.
        p.save();
        p.setClipRect(line);
        lay(p, QPoint());
        p.restore();
        const QImage& ground = fadedBackground();
        for (const int x : {line.left(), line.left() + line.width() - band})
            p.drawImage(x, 0, ground, x, 0, band, line.height());
        return;
    }
    p.save();
    // Without a known ground the middle is drawn directly and the ends are left out here; drawn
    // twice, they would show the unfaded text under the faded one.
    p.setClipRect(line.adjusted(band, 0, -band, 0));
    lay(p, QPoint());
    p.restore();
    if (band <= 0)
        return;
    const QImage& fade = fadeMask();
    // The ends are put together in a separate buffer because DestinationIn on the target itself
    // would also fade what the window has already painted there. The buffer is kept between
    // frames.
    if (band_.size() != QSize(band, line.height()))
        band_ = QImage(band, line.height(), QImage::Format_ARGB32_Premultiplied);
    for (const int x : {line.left(), line.left() + line.width() - band}) {
        band_.fill(0);
        QPainter b(&band_);
        // Shifted so that the column x of the line falls on column 0 of the buffer: for the right
        // end of a 400 line with a band of 40, x is 360 and a title at -100 is drawn at -460.
        lay(b, QPoint(-x, 0));
        b.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        b.drawImage(0, 0, fade, x, 0, band, line.height());
        b.end();
        p.drawImage(x, 0, band_);
    }
}

const QWidget* TrackInfoView::widgetAbove() const {
    for (const QWidget* sibling : widgetsStacked(this, Stacked::above)) {
        if (!sibling->isVisible())
            continue;
        // A masked layer covers only its mask.
        const QRegion covers =
            sibling->mask().isEmpty() ? QRegion(sibling->geometry()) : sibling->mask().translated(sibling->pos());
        if (covers.intersects(placeIn(sibling->parentWidget())))
            return sibling;
    }
    return nullptr;
}

// The full test for moving onto the separate surface, including a walk through the widgets above.
// The surface is filled by compose() alone, so a known ground is required.
bool TrackInfoView::wantsOwnSurface() const {
    return timeline_.isScrolling() && coversWhatLiesBeneath() && !surfaceRefused_ && isVisible() &&
           DirectSurface::isAvailable() && !widgetAbove();
}

bool TrackInfoView::keepsOwnSurface() const {
    // Once on it, what could end it (the text, the ground, a layer shown
    // over it) takes the surface down itself: nothing is looked up per frame.
    return showsOnOwnSurface() && timeline_.isScrolling() && coversWhatLiesBeneath();
}

void TrackInfoView::presentFrame() {
    // Moved within its window along with a parent, painted or not.
    if (backgroundIsElsewhere())
        forgetBackground();
    // The cheap test comes first, so the search through the widgets above is skipped while the
    // surface is in use.
    if (keepsOwnSurface() || wantsOwnSurface()) {
        if (!surface_) {
            surface_ = new DirectSurface(
                [this](QImage& frame) {
                    QPainter p(&frame);
                    compose(p);
                },
                this);
        }
        if (surface_->isHidden()) {
            // Whatever is shown over the title from now on takes it back.
            for (QWidget* sibling : widgetsStacked(this, Stacked::above))
                sibling->installEventFilter(this);
            surface_->setGeometry(rect());
            surface_->show();
        }
        if (surface_->present())
            return;
        // A failed frame rules the surface out through wantsOwnSurface(), and this same frame is
        // painted into the window below, so it is not lost.
        surfaceRefused_ = true;
    }
    leaveOwnSurface();
    repaint();
}

bool TrackInfoView::showsOnOwnSurface() const { return surface_ && surface_->isVisible(); }

bool TrackInfoView::eventFilter(QObject* watched, QEvent* event) {
    // A layer shown over the title takes it back into the window's painting,
    // which alone can stack that layer above it.
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
        // The filter only takes the surface away; it returns, if it may, with a later
        // presentFrame(). The event itself goes on to the sibling unless the base class stops it.
        if (showsOnOwnSurface() && !wantsOwnSurface())
            leaveOwnSurface();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

int TrackInfoView::framesOnOwnSurface() const { return surface_ ? surface_->framesPresented() : 0; }

void TrackInfoView::leaveOwnSurface() {
    // isHidden() tells whether the surface itself was hidden, so this also works while the view or
    // its window is not visible.
    if (!surface_ || surface_->isHidden())
        return;
    surface_->hide();
    // The window has not been showing the title's latest frames, so it needs a fresh painting. The
    // surface object is kept for the next run.
    update();
}

}  // namespace corvanel
