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

MarqueeTimeline::Frame TrackInfoView::frameNow() const { return timeline_.sample(FrameTicker::shared().now()); }

QByteArray TrackInfoView::pictureKey() const {
    QByteArray key;
    QDataStream out(&key, QIODevice::WriteOnly);
    out << image_.pixmap().cacheKey() << size() << devicePixelRatioF() << int(layoutDirection())
        << timeline_.isScrolling();
    if (timeline_.isScrolling()) {
        const auto frame = frameNow();
        out << frame.offset << frame.copyVisible;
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

void TrackInfoView::paintEvent(QPaintEvent*) {
    const auto frame = timeline_.sample(FrameTicker::shared().now());
    const double y = (height() - image_.size().height()) / 2.0;
    // Right to left the title sits at the right edge and scrolls rightwards.
    const bool mirrored = layoutDirection() == Qt::RightToLeft;
    const double w = image_.size().width();
    const double x = mirrored ? width() - w - frame.offset : frame.offset;
    if (!timeline_.isScrolling()) {
        QPainter p(this);
        p.drawPixmap(QPointF(mirrored ? width() - w : 0.0, y), image_.pixmap());
        return;
    }
    // Drawn into a layer, then faded at both ends by a DestinationIn gradient.
    const double dpr = devicePixelRatioF();
    QImage layer(size() * dpr, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter l(&layer);
        l.drawPixmap(QPointF(x, y), image_.pixmap());
        if (frame.copyVisible)
            l.drawPixmap(QPointF(mirrored ? x - w - kSpacing : x + w + kSpacing, y), image_.pixmap());
        const double g = width() > 0 ? std::clamp(gradientWidth_ / width(), 0.0, 0.5) : 0.0;
        QLinearGradient mask(0, 0, width(), 0);
        mask.setColorAt(0.0, Qt::transparent);
        mask.setColorAt(g, Qt::black);
        mask.setColorAt(1.0 - g, Qt::black);
        mask.setColorAt(1.0, Qt::transparent);
        l.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        l.fillRect(rect(), mask);
    }
    QPainter p(this);
    p.drawImage(0, 0, layer);
}

}  // namespace corvanel
