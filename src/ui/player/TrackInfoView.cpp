#include "ui/player/TrackInfoView.h"

#include "model/ColorHex.h"
#include "model/Track.h"
#include "ui/kit/PlayerControlsModel.h"
#include "ui/kit/ThemeManager.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/player/PlayerControlLogic.h"

#include <QDataStream>
#include <QIODevice>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

constexpr double kSpacing = 40.0;

QFont titleFont() { return ThemeTokens::systemFont(14, QFont::DemiBold); }

}  // namespace

TrackInfoView::TrackInfoView(PlayerControlsModel& player, double gradientWidth, QWidget* parent)
    : QWidget(parent), player_(player), gradientWidth_(gradientWidth), timeline_(MarqueeTimeline::trackTitle()) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(QFontMetrics(titleFont()).height() + 4);
    connect(&player_, &PlayerControlsModel::currentTrackChanged, this, [this] { setText(displayTitle()); });
    connect(&ThemeManager::shared(), &ThemeManager::accentColorHexChanged, this,
            [this](const QString& hex) { setTextColor(colorFromHex(hex)); });
    color_ = colorFromHex(ThemeManager::shared().accentColorHex());
    setText(displayTitle());
}

QSize TrackInfoView::sizeHint() const { return QSize(200, QFontMetrics(titleFont()).height() + 4); }

QString TrackInfoView::displayTitle() const {
    const auto track = player_.currentTrack();
    if (!track)
        return trackDisplayTitle(false, std::nullopt, std::nullopt);
    return trackDisplayTitle(true, track->title().isEmpty() ? std::nullopt : std::optional<QString>(track->title()),
                             std::optional<QString>(track->artist()));
}

MarqueeTimeline::Frame TrackInfoView::frameNow() const {
    return MarqueeFrames::snapped(timeline_, FrameTicker::shared().now(), devicePixelRatioF());
}

QByteArray TrackInfoView::pictureKey() const {
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    out << image_.pixmap().cacheKey() << size() << devicePixelRatioF() << int(layoutDirection())
        << timeline_.isScrolling();
    if (timeline_.isScrolling()) {
        const Placement placed = placement(frameNow());
        out << placed.at << placed.copyStep;
    }
    return key;
}

void TrackInfoView::setText(const QString& text) {
    if (text == text_)
        return;  // the same title: the marquee goes on undisturbed
    text_ = text;
    setAccessibleName(text);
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
    timeline_.stop();
    frames_.schedule();
    update();
}

void TrackInfoView::updateTextLayout() {
    image_.set(text_, titleFont(), readableOn(color_, ThemeTokens::current().playerBackground), devicePixelRatioF());
    const double tw = image_.size().width();
    // A title exactly as wide as the view stays still.
    if (width() > 0 && width() < tw) {
        if (!timeline_.isScrolling())
            timeline_.start(FrameTicker::shared().now(), tw + kSpacing);
    } else {
        timeline_.stop();
    }
    frames_.schedule();
    update();
}

void TrackInfoView::resizeEvent(QResizeEvent*) { updateTextLayout(); }
void TrackInfoView::showEvent(QShowEvent*) { updateTextLayout(); }

void TrackInfoView::hideEvent(QHideEvent*) { frames_.stop(); }

TrackInfoView::Placement TrackInfoView::placement(const MarqueeTimeline::Frame& frame) const {
    const double dpr = devicePixelRatioF();
    const int w = image_.deviceImage().width();
    const int step = w + int(std::lround(kSpacing * dpr));
    Placement placed;
    placed.offset = std::lround(frame.offset * dpr);
    const int y = int(std::lround((height() - image_.size().height()) / 2.0 * dpr));
    // Right to left the title sits at the right edge and scrolls rightwards.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    const int x = mirrored ? int(std::lround(width() * dpr)) - w - int(placed.offset) : int(placed.offset);
    placed.at = QPoint(x, y);
    if (frame.copyVisible)
        placed.copyStep = mirrored ? -step : step;
    return placed;
}

const QImage& TrackInfoView::fadeMask() const {
    const double dpr = devicePixelRatioF();
    const QSize size = (QSizeF(this->size()) * dpr).toSize();
    if (fade_.size() == size)
        return fade_;
    fade_ = QImage(size, QImage::Format_ARGB32_Premultiplied);
    fade_.fill(0);
    const double g = width() > 0 ? std::clamp(gradientWidth_ / width(), 0.0, 0.5) : 0.0;
    QLinearGradient mask(0, 0, size.width(), 0);
    mask.setColorAt(0.0, Qt::transparent);
    mask.setColorAt(g, Qt::black);
    mask.setColorAt(1.0 - g, Qt::black);
    mask.setColorAt(1.0, Qt::transparent);
    QPainter p(&fade_);
    p.fillRect(fade_.rect(), mask);
    return fade_;
}

std::optional<CachedDropShadowEffect::SlidingPicture> TrackInfoView::slidingPicture() const {
    if (!timeline_.isScrolling() || image_.deviceImage().isNull() || width() <= 0 || height() <= 0)
        return std::nullopt;
    const Placement placed = placement(frameNow());
    return CachedDropShadowEffect::SlidingPicture{image_.deviceImage(), placed.at, placed.copyStep, fadeMask()};
}

void TrackInfoView::paintEvent(QPaintEvent*) {
    const double dpr = devicePixelRatioF();
    if (!timeline_.isScrolling()) {
        const bool mirrored = layoutDirection() == Qt::RightToLeft;
        const double y = (height() - image_.size().height()) / 2.0;
        QPainter p(this);
        p.drawPixmap(QPointF(mirrored ? width() - image_.size().width() : 0.0, y), image_.pixmap());
        return;
    }
    // The text and its copy laid into a kept layer, faded at both ends; a
    // repaint of the same frame only draws the layer.
    const Placement placed = placement(frameNow());
    const QImage& text = image_.deviceImage();
    const QImage& fade = fadeMask();
    QByteArray key;
    {
        QDataStream out(&key, QIODevice::WriteOnly);
        out << text.cacheKey() << fade.cacheKey() << placed.at << placed.copyStep;
    }
    if (key != layerKey_ || layer_.isNull()) {
        if (layer_.size() != fade.size())
            layer_ = QImage(fade.size(), QImage::Format_ARGB32_Premultiplied);
        layer_.setDevicePixelRatio(1.0);
        layer_.fill(0);
        CachedDropShadowEffect::SlidingPicture::lay(layer_, text, placed.at, placed.copyStep, fade);
        layer_.setDevicePixelRatio(dpr);
        layerKey_ = key;
    }
    QPainter p(this);
    p.drawImage(0, 0, layer_);
}

}  // namespace corvanel
