#include "ui/lyrics/LyricLayerHostView.h"

#include "ui/kit/FrameTicker.h"
#include "ui/kit/ThemeTokens.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPaintEvent>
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
    if (!playing && fadeStart_ >= 0) {
        // Paused mid-fade: the line lights fully at once, so no frame runs
        // while paused.
        fadeStart_ = -1;
        update();
    }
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
    if (lastAcceptedFrame_ >= 0 && now - lastAcceptedFrame_ < LyricScrollEngine::kRefreshInterval - 1e-9)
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

void LyricLayerHostView::ensureLayer() {
    const qreal dpr = devicePixelRatioF();
    const QSize deviceSize(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr)));
    if (layer_.size() != deviceSize) {
        layer_ = QImage(deviceSize, QImage::Format_ARGB32_Premultiplied);
        // Written once here: a fresh buffer's pages are mapped on their first
        // write, which costs a first frame at full window size many times
        // what drawing it does.
        layer_.fill(Qt::transparent);
    }
    layer_.setDevicePixelRatio(dpr);
}

void LyricLayerHostView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    engine_.setViewSize(size());
    if (event->oldSize().width() != width())
        cache_.clear();
    if (isVisible() && !disableTextOpacity_)
        ensureLayer();
}

void LyricLayerHostView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The layer is made with the window, before its first frame.
    if (!disableTextOpacity_)
        ensureLayer();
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

QRect LyricLayerHostView::layoutVisibleLines(std::vector<PlacedLine>& placed) {
    placed.clear();
    const QList<LyricLine>& lines = engine_.processedLines();
    const QList<LyricScrollEngine::ScrollParam>& params = engine_.scrollParams();
    const double lineHeight = engine_.lineHeight();
    const double h = height();
    const double w = width();
    const int current = engine_.currentLineIndex();
    const double mix = fadeProgress(FrameTicker::shared().now());
    const qreal dpr = devicePixelRatioF();
    // Bases grow with the index: the first line near the top edge is found by
    // bisection, so long lyrics cost no more per frame than short ones.
    const double firstBase = scrollOffset_ - LyricScrollEngine::kAnchor * h - 2 * lineHeight;
    const auto first = std::lower_bound(params.begin(), params.end(), firstBase,
                                        [](const auto& p, double base) { return p.basePosition < base; });
    double left = w;
    double right = 0;
    for (int i = int(first - params.begin()); i < lines.size() && i < params.size(); ++i) {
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
        PlacedLine p;
        // Copies share the cached pixels; a later cache miss may move the entry.
        p.white = line.white;
        p.highlight = line.highlight;
        p.lit = lit;
        p.x = std::round((w - line.logicalWidth) / 2 * dpr) / dpr;
        const double top = centre - engine_.fontSize() * 0.75;
        p.deviceTop = top * dpr;
        left = std::min(left, p.x);
        right = std::max(right, p.x + line.logicalWidth);
        placed.push_back(std::move(p));
    }
    if (placed.empty() || right <= left)
        return QRect();
    // Whole pixels around the text, one more row below for the fractional copy.
    return QRect(QPoint(int(std::floor(left)), 0), QPoint(int(std::ceil(right)), height())).intersected(rect());
}

void LyricLayerHostView::paintLines(QPainter& painter, const std::vector<PlacedLine>& placed) {
    const qreal dpr = devicePixelRatioF();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const PlacedLine& line : placed) {
        const double opacity = LyricScrollEngine::kNormalOpacity +
                               (LyricScrollEngine::kHighlightOpacity - LyricScrollEngine::kNormalOpacity) * line.lit;
        // A fractional position is two copies on neighbouring device rows,
        // weighted by the fraction: rows shade gradually as the stack glides.
        const double row = std::floor(line.deviceTop);
        const double frac = line.deviceTop - row;
        auto draw = [&](const QPixmap& pixmap, double alpha) {
            if (alpha <= 0 || pixmap.isNull())
                return;
            if (1 - frac > 0.002) {
                painter.setOpacity(alpha * (1 - frac));
                painter.drawPixmap(QPointF(line.x, row / dpr), pixmap);
            }
            if (frac > 0.002) {
                painter.setOpacity(alpha * frac);
                painter.drawPixmap(QPointF(line.x, (row + 1) / dpr), pixmap);
            }
        };
        draw(line.white, opacity * (1 - line.lit));
        draw(line.highlight, opacity * line.lit);
    }
    painter.setOpacity(1);
}

void LyricLayerHostView::applyFadeMask(const QRect& deviceRect) {
    // The fade mask: clear at the top and bottom edges, full from 45 % to 55 %.
    // It only changes down the view, so each row is scaled by one factor,
    // sampled at the row's centre as a vertical gradient would be.
    const int rows = layer_.height();
    if (maskRows_.size() != std::size_t(rows)) {
        maskRows_.resize(std::size_t(rows));
        for (int y = 0; y < rows; ++y) {
            const double t = (y + 0.5) / rows;
            const double a = t < 0.45 ? t / 0.45 : (t > 0.55 ? (1 - t) / 0.45 : 1.0);
            maskRows_[std::size_t(y)] = quint32(std::clamp(std::lround(a * 255), 0L, 255L));
        }
    }
    for (int y = deviceRect.top(); y <= deviceRect.bottom(); ++y) {
        const quint32 a = maskRows_[std::size_t(y)];
        if (a == 255)
            continue;
        QRgb* row = reinterpret_cast<QRgb*>(layer_.scanLine(y)) + deviceRect.left();
        if (a == 0) {
            std::fill_n(row, deviceRect.width(), QRgb(0));
            continue;
        }
        for (int x = 0; x < deviceRect.width(); ++x) {
            const quint32 px = row[x];
            if (!px)
                continue;
            // Premultiplied: every channel scales by a / 255, two at a time.
            quint32 rb = (px & 0x00ff00ffu) * a;
            rb = ((rb + ((rb >> 8) & 0x00ff00ffu) + 0x00800080u) >> 8) & 0x00ff00ffu;
            quint32 ag = ((px >> 8) & 0x00ff00ffu) * a;
            ag = (ag + ((ag >> 8) & 0x00ff00ffu) + 0x00800080u) & 0xff00ff00u;
            row[x] = ag | rb;
        }
    }
}

void LyricLayerHostView::paintEvent(QPaintEvent* event) {
    ++paintCount_;
    if (engine_.processedLines().isEmpty())
        return;
    std::vector<PlacedLine> placed;
    // Only the columns the lines cover are composed and masked: the rest of a
    // wide window stays untouched (it is clear anyway).
    const QRect band = layoutVisibleLines(placed).intersected(event->rect());
    if (band.isEmpty())
        return;
    QPainter painter(this);
    if (disableTextOpacity_) {
        paintLines(painter, placed);
        return;
    }
    const qreal dpr = devicePixelRatioF();
    ensureLayer();
    const QRect deviceBand(QPoint(int(std::floor(band.left() * dpr)), int(std::floor(band.top() * dpr))),
                           QPoint(int(std::ceil((band.right() + 1) * dpr)) - 1,
                                  int(std::ceil((band.bottom() + 1) * dpr)) - 1));
    const QRect clipped = deviceBand.intersected(layer_.rect());
    // Clear only the band: the rest of the layer is never shown.
    for (int y = clipped.top(); y <= clipped.bottom(); ++y)
        std::fill_n(reinterpret_cast<QRgb*>(layer_.scanLine(y)) + clipped.left(), clipped.width(), QRgb(0));
    {
        QPainter p(&layer_);
        paintLines(p, placed);
    }
    applyFadeMask(clipped);
    painter.drawImage(QRectF(band), layer_, QRectF(clipped));
}

}  // namespace corvanel
