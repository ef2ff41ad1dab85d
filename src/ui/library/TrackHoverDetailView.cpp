/*
 * Builds a small card with a title and three icon rows once, then refills the same labels for each
 * track. The rows and their labels sit in two lists with matching indexes, and filling, hiding and
 * reading back all rely on that order. Background and border are painted by hand from the current
 * theme.
 */
#include "ui/library/TrackHoverDetailView.h"

#include "model/Track.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/library/TrackRowDelegate.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace corvanel {
namespace {

QLabel* plainLabel(QWidget* parent, const QFont& font, const QColor& color) {
    auto* label = new QLabel(parent);
    // Titles and names come from track data; as plain text, a title like "<b>x</b>" shows as
    // written instead of being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

}  // namespace

TrackHoverDetailView::TrackHoverDetailView(QWidget* parent)
    : QFrame(parent, Qt::ToolTip | Qt::FramelessWindowHint) {
    // Showing the card leaves the active window active, so keyboard input stays where it was.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setFixedWidth(kWidth);
    const ThemeTokens theme = ThemeTokens::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    title_ = plainLabel(this, ThemeTokens::systemFont(12.25, QFont::DemiBold), theme.primaryText);
    column->addWidget(title_);
    // The order fixes the indexes setTrack() writes to: 0 is the artist, 1 the album, 2 the
    // duration. A new symbol placed earlier would shift them.
    for (const char* symbol : {"person.fill", "square.stack.fill", "clock.fill"}) {
        auto* row = new QWidget(this);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        auto* icon = new QLabel(row);
        icon->setFixedWidth(16);
        icon->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        icon->setPixmap(SymbolIcons::pixmap(QLatin1String(symbol), QSize(11, 11), theme.secondaryText,
                                            devicePixelRatioF()));
        auto* text = plainLabel(row, ThemeTokens::systemFont(10.25), theme.secondaryText);
        line->addWidget(icon);
        line->addWidget(text, 1);
        column->addWidget(row);
        rows_ << row;
        texts_ << text;
    }
}

void TrackHoverDetailView::setTrack(const Track& track, const QString& unknownTitle, const QString& unknownArtist) {
    title_->setText(track.title().isEmpty() ? unknownTitle : track.title());
    texts_[0]->setText(track.artist().isEmpty() ? unknownArtist : track.artist());
    texts_[1]->setText(track.album());
    // Hides the whole row, so the icon goes with the text.
    rows_[1]->setVisible(!track.album().isEmpty());
    texts_[2]->setText(TrackRowDelegate::formatDuration(track.duration()));
    // Longer or shorter text wraps to a different number of lines, so the height is fitted again;
    // the width stays fixed.
    adjustSize();
}

QString TrackHoverDetailView::titleText() const {
    return title_->text();
}

QStringList TrackHoverDetailView::detailTexts() const {
    QStringList out;
    // isHidden() asks whether the row itself was hidden. isVisible() would be false for every row
    // while the card is not on screen.
    for (int i = 0; i < rows_.size(); ++i)
        if (!rows_[i]->isHidden())
            out << texts_[i]->text();
    return out;
}

void TrackHoverDetailView::paintEvent(QPaintEvent*) {
    const ThemeTokens theme = ThemeTokens::current();
    QPainter p(this);
    p.fillRect(rect(), theme.background);
    p.setPen(withOpacity(theme.secondaryText, 0.25));
    // The pen is one pixel wide and centred on its line. On a 340 wide card the sides lie at 0.5
    // and 339.5, so the stroke covers 0 to 1 and 339 to 340 and is not cut off.
    p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace corvanel
