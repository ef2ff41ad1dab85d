/*
 * Shows a running import: a title, the current file name, a turning busy mark and a progress bar.
 * The two labels sit in a layout, while the mark and the bar are painted by hand into spacing
 * reserved above and below them, positioned from the labels' geometry. A timer turns the mark only
 * while the view is shown. Setters store their value and repaint just the area concerned.
 */
#include "ui/library/PlaylistImportingView.h"

#include "model/LocalizationManager.h"
#include "ui/kit/ReadingDirection.h"
#include "ui/kit/ThemeTokens.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimerEvent>
#include <QVBoxLayout>
#include <cmath>

namespace corvanel {

PlaylistImportingView::PlaylistImportingView(QWidget* parent) : QWidget(parent) {
    const ThemeTokens theme = ThemeTokens::current();
    auto* column = new QVBoxLayout(this);
    column->setSpacing(4);
    column->addStretch(1);
    // Room for a mark 20 high and a gap of 16 to the title. paintEvent and timerEvent use the same
    // figures, so all three must change together.
    column->addSpacing(16 + 20);  // the busy mark is painted here
    title_ = new QLabel(LocalizationManager::shared().localizedString(QStringLiteral("playlist.empty.importing")), this);
    title_->setAlignment(Qt::AlignCenter);
    title_->setFont(ThemeTokens::systemFont(12.25));
    QPalette pal = title_->palette();
    pal.setColor(QPalette::WindowText, theme.primaryText);
    title_->setPalette(pal);
    file_ = new QLabel(this);
    file_->setTextFormat(Qt::PlainText);
    file_->setAlignment(Qt::AlignCenter);
    file_->setFont(ThemeTokens::systemFont(10.25));
    pal.setColor(QPalette::WindowText, theme.secondaryText);
    file_->setPalette(pal);
    file_->hide();
    column->addWidget(title_);
    column->addWidget(file_);
    column->addSpacing(8 + 4);  // the bar
    column->addStretch(1);
    setAccessibleName(title_->text());
}

// Keeps the full name, with line breaks and runs of spaces collapsed, and shows a version
// shortened in the middle. At a width of 300 the text gets 268; it never gets less than 80. An
// empty name hides the label.
void PlaylistImportingView::setCurrentFile(const QString& name) {
    fileName_ = name.simplified();
    file_->setVisible(!fileName_.isEmpty());
    file_->setText(ReadingDirection::elided(QFontMetrics(file_->font()), fileName_, Qt::ElideMiddle,
                                            std::max(80, width() - 32), file_->layoutDirection()));
}

QString PlaylistImportingView::shownFileName() const {
    return file_->isHidden() ? QString() : file_->text();
}

void PlaylistImportingView::setProgress(double fraction) {
    // NaN and infinity count as 0, as std::clamp would let NaN through.
    const double p = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    if (p == progress_)
        return;
    progress_ = p;
    // One extra pixel on each side covers the antialiased edges.
    update(barRect().adjusted(-1, -1, 1, 1));
}

QRect PlaylistImportingView::barRect() const {
    const QRect anchor = file_->isVisible() ? file_->geometry() : title_->geometry();
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 before the gap of 8. In
    // a view 400 wide the bar runs from x = 100 to 300.
    return QRect(width() / 2 - 100, anchor.bottom() + 1 + 8, 200, 4);
}

void PlaylistImportingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Shortens again from the stored full name, so widening the view brings back letters cut
    // earlier.
    setCurrentFile(fileName_);
}

void PlaylistImportingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Zero means no timer. The check keeps a repeated show event from starting a second one and
    // losing the first one's id.
    if (!timer_)
        timer_ = startTimer(80);
}

void PlaylistImportingView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (timer_)
        killTimer(timer_);
    timer_ = 0;
}

void PlaylistImportingView::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_)
        return QWidget::timerEvent(event);
    spin_ = (spin_ + 1) % 12;
    const QRect t = title_->geometry();
    // A 24 by 24 square around the centre used in paintEvent, 26 above the title. The spokes reach
    // 10 from that centre, round caps included.
    update(QRect(width() / 2 - 12, t.top() - 16 - 22, 24, 24));
}

void PlaylistImportingView::paintEvent(QPaintEvent*) {
    const ThemeTokens theme = ThemeTokens::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The busy mark: twelve spokes at half size, in the accent.
    const QRect t = title_->geometry();
    const QPointF c(width() / 2.0, t.top() - 16 - 10);
    for (int i = 0; i < 12; ++i) {
        const double a = (i * 30.0) * M_PI / 180.0;
        // The spoke at `spin_` is faintest, at opacity 0.25, and the one just before it strongest,
        // at about 0.94. Twelve steps of 80 ms make one clockwise turn in roughly a second.
        const double fade = double((i - spin_ + 12) % 12) / 12.0;
        p.setPen(QPen(withOpacity(theme.accent, 0.25 + 0.75 * fade), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(std::sin(a), -std::cos(a)) * 5, c + QPointF(std::sin(a), -std::cos(a)) * 9);
    }
    const QRectF bar = barRect();
    QPainterPath track;
    track.addRoundedRect(bar, 2, 2);
    p.fillPath(track, theme.surface);
    if (progress_ > 0) {
        // Clipping to the track gives the square-cornered fill the bar's rounded ends.
        p.setClipPath(track);
        // It fills in reading order: from the right where the interface reads right to left.
        const double filled = bar.width() * progress_;
        const double left = layoutDirection() == Qt::RightToLeft ? bar.right() + 1 - filled : bar.left();
        p.fillRect(QRectF(left, bar.top(), filled, bar.height()), theme.accent);
    }
}

}  // namespace corvanel
