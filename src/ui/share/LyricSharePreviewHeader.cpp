/*
 * Builds two stacked pages, a full one and a small one, and moves between them while animating the
 * widget's own fixed height. The chosen template is the shared state: a thumbnail click or an
 * outside call changes it, and one refresh then restyles the thumbnails, rewrites the texts of
 * both pages and repaints both large previews. Scrolling leads to the small page, and pressing
 * that page leads back. Both pages must be built before the first refresh, which uses their
 * widgets without null checks.
 */
#include "ui/share/LyricSharePreviewHeader.h"

#include "ui/kit/SymbolIcons.h"
#include "ui/lyrics/LyricSheetChrome.h"
#include "ui/share/LyricShareCardSource.h"
#include "ui/share/LyricShareSelection.h"
#include "ui/share/ShareCardPreview.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

namespace corvanel {
namespace {

// The template strip: its cards and titles, and under them its scroll bar,
// which takes room of its own here.
int stripHeight(const QWidget* widget) {
    // The 132 holds a 100 high thumbnail, the 7 spacing and 3 of margin above and below, which
    // leaves 19 for the title.
    return 132 + widget->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, widget);
}
// Adds up the expanded page from top to bottom: margin, main preview, gap, strip, gap, pill,
// margin. With a 14 pixel scroll bar the strip is 146 and the total 546. The numbers repeat the
// margins, spacing and fixed heights set in buildExpanded(), so change both together.
int expandedHeight(const QWidget* widget) { return 10 + 320 + 12 + stripHeight(widget) + 12 + 34 + 12; }
// The 105 high small preview, its 10 margins above and below, and one more pixel: 126.
constexpr int kCollapsedHeight = 105 + 20 + 1;
constexpr double kCollapseSeconds = 0.22;

}  // namespace

LyricSharePreviewHeader::LyricSharePreviewHeader(const ThemeTokens& tokens, const LyricShareCardSource& cards,
                                                 QWidget* parent)
    : QWidget(parent), tokens_(tokens), cards_(cards) {
    setObjectName(QStringLiteral("sharePreviewHeader"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    pages_ = new QStackedWidget(this);
    outer->addWidget(pages_);
    // The order of these two calls fixes the page indexes: expanded is 0 and collapsed is 1, as
    // contentOffsetChanged() and expand() expect.
    buildExpanded(tokens_);
    buildCollapsed(tokens_);
    setFixedHeight(expandedHeight(this));
    refreshTemplate();
}

// The main preview, the carousel, the pill.
void LyricSharePreviewHeader::buildExpanded(const ThemeTokens& t) {
    auto* expanded = new QWidget(pages_);
    auto* ex = new QVBoxLayout(expanded);
    ex->setContentsMargins(16, 10, 16, 12);
    ex->setSpacing(12);
    // The callback reads template_ each time it is called, so a new choice needs a repaint and no
    // new widget. The thumbnails below capture their own template by value instead and keep
    // showing it. Both kinds hold a reference to the card source through this header.
    mainPreview_ = new ShareCardPreview([this] { return cards_.card(template_); }, 0, expanded);
    mainPreview_->setObjectName(QStringLiteral("shareMainPreview"));
    mainPreview_->setFixedHeight(320);
    ex->addWidget(mainPreview_);
    auto* scroller = new QScrollArea(expanded);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setFixedHeight(stripHeight(this));
    auto* strip = new QWidget(scroller);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(2, 3, 2, 3);
    row->setSpacing(10);
    for (LyricShareTemplate tt : LyricShareTemplates::allCases()) {
        auto* item = new QWidget(strip);
        auto* col = new QVBoxLayout(item);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(7);
        auto* thumb = new ShareCardPreview([this, tt] { return cards_.card(tt); }, 6, item);
        thumb->setObjectName(QStringLiteral("shareThumb.") + LyricShareTemplates::rawValue(tt));
        thumb->setFixedSize(80, 100);
        thumb->setCursor(Qt::PointingHandCursor);
        // Goes through the public setter, so a click and a call from outside have the same effect,
        // and clicking the chosen thumbnail again does nothing.
        connect(thumb, &ShareCardPreview::clicked, this, [this, tt] { setSelectedTemplate(tt); });
        col->addWidget(thumb, 0, Qt::AlignHCenter);
        QLabel* title = LyricSheetChrome::label(LyricShareTemplates::title(tt), 11, QFont::Normal, t.secondaryText, item);
        title->setFixedWidth(96);
        title->setAlignment(Qt::AlignHCenter);
        col->addWidget(title, 0, Qt::AlignHCenter);
        row->addWidget(item, 0, Qt::AlignTop);
        // Both lists grow in the order of allCases(), because refreshTemplate() pairs thumbnail,
        // title and template by index.
        thumbnails_ << thumb;
        thumbnailTitles_ << title;
    }
    scroller->setWidget(strip);
    ex->addWidget(scroller);
    auto* pill = new QWidget(expanded);
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(14, 8, 14, 8);
    pillRow->setSpacing(9);
    // Created empty; refreshTemplate() fills in the texts at the end of the constructor and on
    // each change.
    pillTitle_ = LyricSheetChrome::label(QString(), 13, QFont::Bold, t.primaryText, pill);
    pillCaption_ = LyricSheetChrome::label(QString(), 11, QFont::Normal, t.secondaryText, pill);
    pillRow->addStretch(1);
    pillRow->addWidget(pillTitle_);
    pillRow->addWidget(pillCaption_);
    pillRow->addStretch(1);
    ex->addWidget(pill);
    pages_->addWidget(expanded);
}

// A small preview, title and caption, a chevron; pressing it expands.
void LyricSharePreviewHeader::buildCollapsed(const ThemeTokens& t) {
    // The whole page is one button, so a press anywhere on it can expand the header.
    auto* collapsed = new QPushButton(pages_);
    collapsed->setObjectName(QStringLiteral("shareExpand"));
    collapsed->setFlat(true);
    auto* cr = new QHBoxLayout(collapsed);
    cr->setContentsMargins(16, 10, 16, 10);
    cr->setSpacing(14);
    collapsedPreview_ = new ShareCardPreview([this] { return cards_.card(template_); }, 9, collapsed);
    collapsedPreview_->setFixedSize(84, 105);
    QColor glass = t.glassTint;
    glass.setAlphaF(0.18f);
    collapsedPreview_->setOutline(glass, 1);
    // Lets a press on the preview reach the button beneath it; otherwise the preview would be the
    // mouse target and the button might not see the click.
    collapsedPreview_->setAttribute(Qt::WA_TransparentForMouseEvents);
    cr->addWidget(collapsedPreview_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    collapsedTitle_ = LyricSheetChrome::label(QString(), 13, QFont::Bold, t.primaryText, collapsed);
    collapsedCaption_ = LyricSheetChrome::label(QString(), 11, QFont::Normal, t.secondaryText, collapsed);
    texts->addStretch(1);
    texts->addWidget(collapsedTitle_);
    texts->addWidget(collapsedCaption_);
    texts->addStretch(1);
    cr->addLayout(texts);
    cr->addStretch(1);
    auto* chevron = new QLabel(collapsed);
    chevron->setPixmap(
        SymbolIcons::pixmap(QStringLiteral("chevron.up"), QSize(14, 14), t.secondaryText, devicePixelRatioF()));
    cr->addWidget(chevron);
    connect(collapsed, &QPushButton::clicked, this, &LyricSharePreviewHeader::expand);
    pages_->addWidget(collapsed);
}

QList<ShareCardPreview*> LyricSharePreviewHeader::previews() const {
    QList<ShareCardPreview*> all{mainPreview_, collapsedPreview_};
    all += thumbnails_;
    return all;
}

void LyricSharePreviewHeader::updatePreviews() {
    for (ShareCardPreview* preview : previews())
        preview->update();
}

void LyricSharePreviewHeader::setSelectedTemplate(LyricShareTemplate t) {
    // The early return means that the first styling cannot come through here when the default is
    // chosen, hence the constructor's direct call to refreshTemplate().
    if (t == template_)
        return;
    template_ = t;
    refreshTemplate();
}

void LyricSharePreviewHeader::refreshTemplate() {
    const QList<LyricShareTemplate>& all = LyricShareTemplates::allCases();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const bool on = all[i] == template_;
        QColor idle = tokens_.primaryText;
        idle.setAlphaF(0.16f);
        // The chosen card gets a 3 wide accent outline, the others a 1 wide faint one. Every
        // thumbnail is restyled, so the previous choice loses its mark without being remembered.
        thumbnails_[i]->setOutline(on ? tokens_.accent : idle, on ? 3 : 1);
        QPalette pal = thumbnailTitles_[i]->palette();
        pal.setColor(QPalette::WindowText, on ? tokens_.accent : tokens_.secondaryText);
        thumbnailTitles_[i]->setPalette(pal);
    }
    pillTitle_->setText(LyricShareTemplates::title(template_));
    pillCaption_->setText(LyricShareTemplates::caption(template_));
    collapsedTitle_->setText(LyricShareTemplates::title(template_));
    collapsedCaption_->setText(LyricShareTemplates::caption(template_));
    mainPreview_->update();
    collapsedPreview_->update();
}

void LyricSharePreviewHeader::contentOffsetChanged(double oldOffset, double newOffset) {
    // The flag is passed in, so once collapsed, further scrolling neither switches the page nor
    // restarts the animation.
    if (!LyricShareSelection::shouldCollapse(collapsed_, oldOffset, newOffset))
        return;
    collapsed_ = true;
    // The page changes at once and only the height is animated.
    pages_->setCurrentIndex(1);
    animateHeight(expandedHeight(this), kCollapsedHeight);
}

void LyricSharePreviewHeader::expand() {
    if (!collapsed_)
        return;
    collapsed_ = false;
    pages_->setCurrentIndex(0);
    animateHeight(kCollapsedHeight, expandedHeight(this));
}

void LyricSharePreviewHeader::animateHeight(int from, int to) {
    collapse_.start(kCollapseSeconds, [this, from, to](double progress) {
        // Linear between the two ends and rounded to whole pixels: from 546 to 126, a progress of
        // 0.5 gives 336. The fixed height is what makes the surrounding layout follow.
        setFixedHeight(int(std::lround(from + (to - from) * progress)));
    });
}

}  // namespace corvanel
