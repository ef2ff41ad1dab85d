#include "ui/lyrics/LyricLayerHostView.h"

#include "ui/kit/FrameTicker.h"
#include "ui/kit/ThemeTokens.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace corvanel {

LyricLayerHostView::LyricLayerHostView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    highlightColor_ = ThemeTokens::current().accentBright;
    lineColor_ = QColor(Qt::white);
}

void LyricLayerHostView::setLineColor(const QColor& color) {
    if (color == lineColor_)
        return;
    lineColor_ = color;
    cache_.clear();
    update();
}

LyricLayerHostView::~LyricLayerHostView() {
    if (tickerId_)
        FrameTicker::shared().stop(tickerId_);
}

void LyricLayerHostView::setLyrics(const Lyrics& lyrics, double duration) {
    engine_.setDisplayDuration(duration);
    engine_.setLyrics(lyrics);
    engine_.setViewSize(size());
    cache_.clear();
    scrollOffset_ = 0;
    previousLine_ = -1;
    fadeStart_ = -1;
    const double now = FrameTicker::shared().now();
    applyTime(clock_.timeAt(now), now, false);
    update();
}

void LyricLayerHostView::setFontSize(double fontSize) {
    if (fontSize == engine_.fontSize())
        return;
    engine_.setFontSize(fontSize);
    cache_.clear();
    const double now = FrameTicker::shared().now();
    applyTime(clock_.timeAt(now), now, false);
    update();
}

void LyricLayerHostView::setHighlightColor(const QColor& color) {
    if (color == highlightColor_)
        return;
    highlightColor_ = color;
    for (CachedLine& line : cache_)
        line.highlight = QPixmap();
    update();
}

void LyricLayerHostView::setDisableTextOpacity(bool disable) {
    if (disable == disableTextOpacity_)
        return;
    disableTextOpacity_ = disable;
    update();
}

void LyricLayerHostView::reportTime(double mediaTime) {
    const double now = FrameTicker::shared().now();
    clock_.report(mediaTime, now);
    // While the ticker runs it moves the stack; otherwise a report (a seek
    // while paused) places it at once.
    if (!tickerId_ || !playing_)
        applyTime(clock_.timeAt(now), now, true);
}

void LyricLayerHostView::setPlaying(bool playing) {
    const double now = FrameTicker::shared().now();
    clock_.setPlaying(playing, now);
    playing_ = playing;
    updateTicker();
}

void LyricLayerHostView::setPlaybackRate(double rate) {
    clock_.setRate(rate, FrameTicker::shared().now());
}

void LyricLayerHostView::jumpTo(double mediaTime) {
    const double now = FrameTicker::shared().now();
    clock_.report(mediaTime, now);
    applyTime(mediaTime, now, false);
}

double LyricLayerHostView::fadeProgress(double now) const {
    if (fadeStart_ < 0)
        return 1;
    return Easing::easeInOut(std::clamp((now - fadeStart_) / kFadeDuration, 0.0, 1.0));
}

void LyricLayerHostView::applyTime(double mediaTime, double now, bool animate) {
    bool changed = false;
    const int before = engine_.currentLineIndex();
    if (engine_.updateCurrentLine(mediaTime)) {
        previousLine_ = before;
        fadeStart_ = animate ? now : -1;
        changed = true;
    }
    const double offset = engine_.offsetAt(mediaTime);
    if (std::abs(offset - scrollOffset_) > 1e-4) {
        scrollOffset_ = offset;
        changed = true;
    }
    if (fadeStart_ >= 0) {
        changed = true;
        if (now - fadeStart_ >= kFadeDuration)
            fadeStart_ = -1;
    }
    if (changed)
        update();
    updateTicker();
}

void LyricLayerHostView::advance(double now) {
    // At most 30 steps a second, whatever the ticker's rate.
    if (lastAcceptedFrame_ >= 0 && now - lastAcceptedFrame_ < LyricScrollView_CALayer::kRefreshInterval - 1e-9)
        return;
    lastAcceptedFrame_ = now;
    applyTime(clock_.timeAt(now), now, true);
}

void LyricLayerHostView::updateTicker() {
    const bool wanted = isVisible() && ((playing_ && !engine_.processedLines().isEmpty()) || fadeStart_ >= 0);
    if (wanted && !tickerId_) {
        lastAcceptedFrame_ = -1;
        tickerId_ = FrameTicker::shared().start(this, [this](double now) { advance(now); });
    } else if (!wanted && tickerId_) {
        FrameTicker::shared().stop(tickerId_);
        tickerId_ = 0;
    }
}

void LyricLayerHostView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    engine_.setViewSize(size());
    if (event->oldSize().width() != width())
        cache_.clear();
}

void LyricLayerHostView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    const double now = FrameTicker::shared().now();
    applyTime(clock_.timeAt(now), now, false);
    updateTicker();
}

void LyricLayerHostView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    updateTicker();
}

QPixmap LyricLayerHostView::renderLine(const QString& text, const QColor& color, double maxWidth) const {
    const QFont font = ThemeTokens::systemFont(engine_.fontSize());
    const QFontMetricsF metrics(font);
    const double width = std::clamp(std::ceil(metrics.horizontalAdvance(text)) + 2, 1.0, std::max(1.0, maxWidth));
    const double height = std::ceil(engine_.fontSize() * 1.5);
    const qreal dpr = devicePixelRatioF();
    QPixmap pixmap(QSize(int(std::ceil(width * dpr)), int(std::ceil(height * dpr))));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font);
    p.setPen(color);
    // One line, centred; what does not fit is cut off at both ends.
    p.drawText(QRectF(0, 0, width, height), Qt::AlignCenter | Qt::TextSingleLine, text);
    return pixmap;
}

const LyricLayerHostView::CachedLine& LyricLayerHostView::cachedLine(int index, bool needsHighlight) {
    auto it = cache_.find(index);
    if (it == cache_.end()) {
        if (cache_.size() >= kCacheLimit) {
            // Drop the entries farthest from this one.
            QList<int> keys = cache_.keys();
            std::sort(keys.begin(), keys.end(),
                      [index](int a, int b) { return std::abs(a - index) > std::abs(b - index); });
            for (qsizetype k = 0; k < keys.size() / 2; ++k)
                cache_.remove(keys[k]);
        }
        CachedLine line;
        const QString& text = engine_.processedLines()[index].text;
        const double maxWidth = std::max(1.0, width() - 2 * kHorizontalPadding);
        line.white = renderLine(text, lineColor_, maxWidth);
        line.logicalWidth = line.white.width() / line.white.devicePixelRatio();
        it = cache_.insert(index, line);
    }
    if (needsHighlight && it->highlight.isNull()) {
        const double maxWidth = std::max(1.0, width() - 2 * kHorizontalPadding);
        it->highlight = renderLine(engine_.processedLines()[index].text, highlightColor_, maxWidth);
    }
    return *it;
}

void LyricLayerHostView::paintLines(QPainter& painter) {
    const QList<LyricLine>& lines = engine_.processedLines();
    const double lineHeight = engine_.lineHeight();
    const double h = height();
    const double w = width();
    const int current = engine_.currentLineIndex();
    const double mix = fadeProgress(FrameTicker::shared().now());
    const qreal dpr = devicePixelRatioF();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].text.isEmpty())
            continue;
        const double centre = engine_.lineCentre(i, scrollOffset_);
        if (centre < -2 * lineHeight)
            continue;
        if (centre > h + 2 * lineHeight)
            break;
        // How far the line is lit: 1 for the current line after its fade,
        // falling for the previous one.
        double lit = 0;
        if (i == current)
            lit = mix;
        else if (i == previousLine_ && fadeStart_ >= 0)
            lit = 1 - mix;
        const CachedLine& line = cachedLine(i, lit > 0);
        const double opacity = LyricScrollView_CALayer::kNormalOpacity +
                               (LyricScrollView_CALayer::kHighlightOpacity - LyricScrollView_CALayer::kNormalOpacity) *
                                   lit;
        const double x = std::round((w - line.logicalWidth) / 2 * dpr) / dpr;
        const double top = centre - engine_.fontSize() * 0.75;
        // A fractional position is two copies on neighbouring device rows,
        // weighted by the fraction: rows shade gradually as the stack glides.
        const double deviceTop = top * dpr;
        const double row = std::floor(deviceTop);
        const double frac = deviceTop - row;
        auto draw = [&](const QPixmap& pixmap, double alpha) {
            if (alpha <= 0 || pixmap.isNull())
                return;
            if (1 - frac > 0.002) {
                painter.setOpacity(alpha * (1 - frac));
                painter.drawPixmap(QPointF(x, row / dpr), pixmap);
            }
            if (frac > 0.002) {
                painter.setOpacity(alpha * frac);
                painter.drawPixmap(QPointF(x, (row + 1) / dpr), pixmap);
            }
        };
        draw(line.white, opacity * (1 - lit));
        draw(line.highlight, opacity * lit);
    }
    painter.setOpacity(1);
}

void LyricLayerHostView::paintEvent(QPaintEvent*) {
    ++paintCount_;
    if (engine_.processedLines().isEmpty())
        return;
    QPainter painter(this);
    if (disableTextOpacity_) {
        paintLines(painter);
        return;
    }
    const qreal dpr = devicePixelRatioF();
    const QSize deviceSize(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (layer_.size() != deviceSize)
        layer_ = QImage(deviceSize, QImage::Format_ARGB32_Premultiplied);
    layer_.setDevicePixelRatio(dpr);
    layer_.fill(Qt::transparent);
    {
        QPainter p(&layer_);
        paintLines(p);
        // The fade mask: clear at the top and bottom edges, full from 45 % to 55 %.
        QLinearGradient mask(0, 0, 0, height());
        mask.setColorAt(0.0, QColor(0, 0, 0, 0));
        mask.setColorAt(0.45, QColor(0, 0, 0, 255));
        mask.setColorAt(0.55, QColor(0, 0, 0, 255));
        mask.setColorAt(1.0, QColor(0, 0, 0, 0));
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.fillRect(QRectF(0, 0, width(), height()), mask);
    }
    painter.drawImage(QPointF(0, 0), layer_);
}

}  // namespace corvanel
