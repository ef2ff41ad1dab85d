#include "ui/share/LyricImageShareView.h"

#include "model/LocalizationManager.h"
#include "ui/kit/ArtworkDecodeCoordinator.h"
#include "ui/kit/ArtworkKeys.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/lyrics/LyricShareSheet.h"
#include "ui/share/LyricShareSelection.h"
#include "ui/share/ShareCardPainter.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

constexpr int kIdRole = Qt::UserRole + 1;
constexpr int kTranslationRole = Qt::UserRole + 2;
constexpr int kSelectedRole = Qt::UserRole + 3;
constexpr double kCoverSide = 1600;  // longer side of the decoded cover
constexpr int kExpandedHeight = 10 + 320 + 12 + 132 + 12 + 34 + 12;
constexpr int kCollapsedHeight = 105 + 20 + 1;
// Row texts beyond this are cut (a card cannot show more either).
int FittedTextLimit() { return 2000; }

// A line row: the mark, then the line over its translation, wrapped in full.
class LineDelegate : public QStyledItemDelegate {
public:
    explicit LineDelegate(const ThemeTokens& tokens, QObject* parent) : QStyledItemDelegate(parent), t_(tokens) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int width = std::max(80, option.rect.width() > 0 ? option.rect.width() : 600) - textLeft() - 16;
        int h = textHeight(index.data(Qt::DisplayRole).toString(), body(), width);
        const QString translation = index.data(kTranslationRole).toString();
        if (!translation.isEmpty())
            h += 4 + textHeight(translation, callout(), width);
        return QSize(width, std::max(28, h) + 12);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        const bool selected = index.data(kSelectedRole).toBool();
        const QRect r = option.rect;
        const QImage mark = SymbolIcons::image(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                               QSize(21, 21), selected ? t_.accent : faded(t_.secondaryText, 0.62),
                                               p->device() ? p->device()->devicePixelRatioF() : 1.0);
        p->drawImage(QPointF(r.left() + 16 + 3.5, r.top() + 6 + 2), mark);
        const int width = r.width() - textLeft() - 16;
        const QString text = index.data(Qt::DisplayRole).toString();
        const QRect textRect(r.left() + textLeft(), r.top() + 6, width, textHeight(text, body(), width));
        p->setFont(body());
        p->setPen(t_.primaryText);
        p->drawText(textRect, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
        const QString translation = index.data(kTranslationRole).toString();
        if (!translation.isEmpty()) {
            p->setFont(callout());
            p->setPen(t_.secondaryText);
            p->drawText(QRect(textRect.left(), textRect.bottom() + 5, width, textHeight(translation, callout(), width)),
                        Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, translation);
        }
        p->restore();
    }

private:
    static QColor faded(QColor c, double a) {
        c.setAlphaF(float(a));
        return c;
    }
    static int textLeft() { return 16 + 28 + 12; }
    static QFont body() { return ThemeTokens::systemFont(14); }
    static QFont callout() { return ThemeTokens::systemFont(12.5); }
    static int textHeight(const QString& text, const QFont& font, int width) {
        // Plain text, wrapped anywhere a word will not fit; very long lines are
        // drawn in full but measured once.
        return QFontMetrics(font)
            .boundingRect(QRect(0, 0, std::max(1, width), 100000), Qt::TextWordWrap | Qt::TextWrapAnywhere, text)
            .height();
    }
    ThemeTokens t_;
};

QLabel* label(const QString& text, double size, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(ThemeTokens::systemFont(size, weight));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

}  // namespace

// ---------------------------------------------------------------- preview

ShareCardPreview::ShareCardPreview(CardSource source, double radius, QWidget* parent)
    : QWidget(parent), source_(std::move(source)), radius_(radius) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ShareCardPreview::setOutline(const QColor& color, double width) {
    outline_ = color;
    outlineWidth_ = width;
    update();
}

double ShareCardPreview::scale() const {
    const double s = std::min(width() / LyricShareCard::kWidth, height() / LyricShareCard::kHeight);
    return std::clamp(s, 0.1, 1.0);
}

void ShareCardPreview::paintEvent(QPaintEvent*) {
    ++paints_;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    if (radius_ > 0) {
        clip.addRoundedRect(QRectF(rect()), radius_, radius_);
        p.setClipPath(clip);
    }
    const double s = scale();
    p.save();
    p.translate((width() - LyricShareCard::kWidth * s) / 2, 0);
    p.scale(s, s);
    ShareCardPainter::paint(p, source_(), s * devicePixelRatioF());
    p.restore();
    if (outlineWidth_ > 0 && radius_ > 0) {
        p.setClipping(false);
        QPen pen(outline_, outlineWidth_);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const double h = outlineWidth_ / 2;
        p.drawRoundedRect(QRectF(rect()).adjusted(h, h, -h, -h), radius_, radius_);
    }
}

void ShareCardPreview::mouseReleaseEvent(QMouseEvent* event) {
    if (rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

// ---------------------------------------------------------------- sheet

void LyricImageShareView::registerView() {
    LyricShareSheet::setShareViewMaker([](const LyricSharePayload& payload, QWidget* parent) -> QWidget* {
        return new LyricImageShareView(AppContext::current(false), payload, parent);
    });
}

LyricImageShareView::LyricImageShareView(const AppContext& context, LyricSharePayload payload, QWidget* parent)
    : QWidget(parent), context_(context), payload_(std::move(payload)) {
    setObjectName(QStringLiteral("lyricImageShareView"));
    const ThemeTokens t = ThemeTokens::from(context_.theme);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, t.background);
    pal.setColor(QPalette::Base, t.background);
    pal.setColor(QPalette::WindowText, t.primaryText);
    pal.setColor(QPalette::Text, t.primaryText);
    setPalette(pal);
    selectedIDs_ = LyricShareSelection::initial(payload_.lines, payload_.currentTime);
    selectedLines_ = LyricShareSelection::selectedLines(payload_.lines, selectedIDs_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Toolbar: Cancel, the title, Share.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 8);
    cancelButton_ = new QPushButton(context_.text(QStringLiteral("common.cancel")), this);
    cancelButton_->setObjectName(QStringLiteral("shareCancel"));
    connect(cancelButton_, &QPushButton::clicked, this, &LyricImageShareView::dismiss);
    bar->addWidget(cancelButton_);
    bar->addStretch(1);
    bar->addWidget(label(context_.text(QStringLiteral("ios.lyricShare.title")), 14, QFont::DemiBold, t.primaryText, this));
    bar->addStretch(1);
    shareButton_ = new QPushButton(context_.text(QStringLiteral("ios.lyricShare.shareImage")), this);
    shareButton_->setObjectName(QStringLiteral("shareImage"));
    shareButton_->setDefault(true);
    connect(shareButton_, &QPushButton::clicked, this, &LyricImageShareView::share);
    bar->addWidget(shareButton_);
    column->addLayout(bar);

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("sharePreviewHeader"));
    buildHeader(header_);
    column->addWidget(header_);

    column->addWidget(label(context_.text(QStringLiteral("ios.lyricShare.selectLines")), 12, QFont::DemiBold,
                            t.secondaryText, this));
    column->itemAt(column->count() - 1)->widget()->setContentsMargins(20, 8, 20, 4);

    model_ = new QStandardItemModel(this);
    for (const LyricShareLine& line : payload_.lines) {
        auto* item = new QStandardItem(line.text.left(FittedTextLimit()));
        item->setEditable(false);
        item->setData(line.id, kIdRole);
        if (line.translatedText)
            item->setData(line.translatedText->left(FittedTextLimit()), kTranslationRole);
        item->setData(selectedIDs_.contains(line.id), kSelectedRole);
        model_->appendRow(item);
    }
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("shareLines"));
    list_->setModel(model_);
    list_->setItemDelegate(new LineDelegate(t, list_));
    list_->setUniformItemSizes(false);
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(200);
    list_->setResizeMode(QListView::Adjust);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(list_, &QListView::clicked, this,
            [this](const QModelIndex& index) { toggleLine(index.data(kIdRole).toString()); });
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const double old = lastOffset_;
        lastOffset_ = value;
        contentOffsetChanged(old, value);
    });
    column->addWidget(list_, 1);

    footer_ = label(QString(), 12, QFont::Normal, t.secondaryText, this);
    footer_->setObjectName(QStringLiteral("shareFooter"));
    footer_->setContentsMargins(20, 4, 20, 4);
    footer_->setWordWrap(true);
    column->addWidget(footer_);
    status_ = label(QString(), 12, QFont::Normal, ThemeTokens::error(), this);
    status_->setObjectName(QStringLiteral("shareStatus"));
    status_->setContentsMargins(20, 0, 20, 8);
    status_->setWordWrap(true);
    status_->hide();
    column->addWidget(status_);

    refreshSelection();
    refreshTemplate();

    // The cover, once, off the main thread; the previews draw without it meanwhile.
    if (payload_.artworkData && !payload_.artworkData->isEmpty()) {
        QPointer<LyricImageShareView> self = this;
        ArtworkDecodeCoordinator::shared().requestImage(
            payload_.artworkData, artworkCacheKey(payload_.artworkData, QStringLiteral("lyric-share")), kCoverSide,
            this, [self](const QImage& image) {
                if (!self)
                    return;
                self->cover_ = image;
                self->coverReady_ = true;
                ShareCardPainter::prepareCover(image);
                for (ShareCardPreview* preview : self->previews())
                    preview->update();
                Q_EMIT self->coverLoaded();
                if (self->sharePending_) {
                    self->sharePending_ = false;
                    self->share();
                }
            });
    } else {
        coverReady_ = true;
    }
    ActivityShareSheet::probePortal(this, [this](bool available) { portalAvailable_ = available; });
}

LyricImageShareView::~LyricImageShareView() {
    // The targets report before the sheet goes (nothing is left to close).
    tearingDown_ = true;
    delete sheet_.data();
}

void LyricImageShareView::buildHeader(QWidget* host) {
    const ThemeTokens t = ThemeTokens::from(context_.theme);
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    headerPages_ = new QStackedWidget(host);
    outer->addWidget(headerPages_);

    // Expanded: the main preview, the carousel, the pill.
    auto* expanded = new QWidget(headerPages_);
    auto* ex = new QVBoxLayout(expanded);
    ex->setContentsMargins(16, 10, 16, 12);
    ex->setSpacing(12);
    mainPreview_ = new ShareCardPreview([this] { return card(template_); }, 0, expanded);
    mainPreview_->setObjectName(QStringLiteral("shareMainPreview"));
    mainPreview_->setFixedHeight(320);
    ex->addWidget(mainPreview_);
    auto* scroller = new QScrollArea(expanded);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setFixedHeight(132);
    auto* strip = new QWidget(scroller);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(2, 3, 2, 3);
    row->setSpacing(10);
    for (LyricShareTemplate tt : LyricShareTemplates::allCases()) {
        auto* item = new QWidget(strip);
        auto* col = new QVBoxLayout(item);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(7);
        auto* thumb = new ShareCardPreview([this, tt] { return card(tt); }, 6, item);
        thumb->setObjectName(QStringLiteral("shareThumb.") + LyricShareTemplates::rawValue(tt));
        thumb->setFixedSize(80, 100);
        thumb->setCursor(Qt::PointingHandCursor);
        connect(thumb, &ShareCardPreview::clicked, this, [this, tt] { setSelectedTemplate(tt); });
        col->addWidget(thumb, 0, Qt::AlignHCenter);
        QLabel* title = label(LyricShareTemplates::title(tt), 11, QFont::Normal, t.secondaryText, item);
        title->setFixedWidth(96);
        title->setAlignment(Qt::AlignHCenter);
        col->addWidget(title, 0, Qt::AlignHCenter);
        row->addWidget(item, 0, Qt::AlignTop);
        thumbnails_ << thumb;
        thumbnailTitles_ << title;
    }
    scroller->setWidget(strip);
    ex->addWidget(scroller);
    auto* pill = new QWidget(expanded);
    auto* pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(14, 8, 14, 8);
    pillRow->setSpacing(9);
    pillTitle_ = label(QString(), 13, QFont::Bold, t.primaryText, pill);
    pillCaption_ = label(QString(), 11, QFont::Normal, t.secondaryText, pill);
    pillRow->addStretch(1);
    pillRow->addWidget(pillTitle_);
    pillRow->addWidget(pillCaption_);
    pillRow->addStretch(1);
    ex->addWidget(pill);
    headerPages_->addWidget(expanded);

    // Collapsed: a small preview, title and caption, a chevron; pressing it expands.
    auto* collapsed = new QPushButton(headerPages_);
    collapsed->setObjectName(QStringLiteral("shareExpand"));
    collapsed->setFlat(true);
    auto* cr = new QHBoxLayout(collapsed);
    cr->setContentsMargins(16, 10, 16, 10);
    cr->setSpacing(14);
    collapsedPreview_ = new ShareCardPreview([this] { return card(template_); }, 9, collapsed);
    collapsedPreview_->setFixedSize(84, 105);
    QColor glass = t.glassTint;
    glass.setAlphaF(0.18f);
    collapsedPreview_->setOutline(glass, 1);
    collapsedPreview_->setAttribute(Qt::WA_TransparentForMouseEvents);
    cr->addWidget(collapsedPreview_);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    collapsedTitle_ = label(QString(), 13, QFont::Bold, t.primaryText, collapsed);
    collapsedCaption_ = label(QString(), 11, QFont::Normal, t.secondaryText, collapsed);
    texts->addStretch(1);
    texts->addWidget(collapsedTitle_);
    texts->addWidget(collapsedCaption_);
    texts->addStretch(1);
    cr->addLayout(texts);
    cr->addStretch(1);
    auto* chevron = new QLabel(collapsed);
    chevron->setPixmap(SymbolIcons::pixmap(QStringLiteral("chevron.up"), QSize(14, 14), t.secondaryText,
                                           devicePixelRatioF()));
    cr->addWidget(chevron);
    connect(collapsed, &QPushButton::clicked, this, &LyricImageShareView::expandPreview);
    headerPages_->addWidget(collapsed);
    host->setFixedHeight(kExpandedHeight);
}

QList<ShareCardPreview*> LyricImageShareView::previews() const {
    QList<ShareCardPreview*> all{mainPreview_, collapsedPreview_};
    all += thumbnails_;
    return all;
}

QList<LyricShareLine> LyricImageShareView::selectedLines() const { return selectedLines_; }

LyricShareCard LyricImageShareView::card(LyricShareTemplate t) const {
    QString language;
    if (context_.localization)
        language = rawValue(context_.localization->currentLanguage());
    return LyricShareCard::make(t, payload_.title, payload_.artist, payload_.album, selectedLines_, cover_,
                                context_.text(QStringLiteral("ios.lyricShare.appStoreFooter")), language);
}

QImage LyricImageShareView::renderCard() const { return ShareCardPainter::render(card(template_)); }

void LyricImageShareView::setSelectedTemplate(LyricShareTemplate t) {
    if (t == template_)
        return;
    template_ = t;
    refreshTemplate();
}

void LyricImageShareView::toggleLine(const QString& id) {
    const auto result = LyricShareLine::toggledSelection(id, selectedIDs_);
    selectedIDs_ = result.selection;
    limitMessage_ = result.limitReached ? std::optional<QString>(context_.text(QStringLiteral("ios.lyricShare.limitReached")))
                                        : std::nullopt;
    refreshSelection();
}

void LyricImageShareView::refreshSelection() {
    selectedLines_ = LyricShareSelection::selectedLines(payload_.lines, selectedIDs_);
    for (int row = 0; row < model_->rowCount(); ++row) {
        QStandardItem* item = model_->item(row);
        const bool on = selectedIDs_.contains(item->data(kIdRole).toString());
        if (item->data(kSelectedRole).toBool() != on)
            item->setData(on, kSelectedRole);
    }
    footer_->setText(limitMessage_.value_or(context_.text(QStringLiteral("ios.lyricShare.limitHint"))));
    shareButton_->setEnabled(!selectedIDs_.isEmpty() && !sheet_);
    for (ShareCardPreview* preview : previews())
        preview->update();
}

void LyricImageShareView::refreshTemplate() {
    const ThemeTokens t = ThemeTokens::from(context_.theme);
    const QList<LyricShareTemplate>& all = LyricShareTemplates::allCases();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const bool on = all[i] == template_;
        QColor idle = t.primaryText;
        idle.setAlphaF(0.16f);
        thumbnails_[i]->setOutline(on ? t.accent : idle, on ? 3 : 1);
        QPalette pal = thumbnailTitles_[i]->palette();
        pal.setColor(QPalette::WindowText, on ? t.accent : t.secondaryText);
        thumbnailTitles_[i]->setPalette(pal);
    }
    pillTitle_->setText(LyricShareTemplates::title(template_));
    pillCaption_->setText(LyricShareTemplates::caption(template_));
    collapsedTitle_->setText(LyricShareTemplates::title(template_));
    collapsedCaption_->setText(LyricShareTemplates::caption(template_));
    mainPreview_->update();
    collapsedPreview_->update();
}

void LyricImageShareView::contentOffsetChanged(double oldOffset, double newOffset) {
    if (!LyricShareSelection::shouldCollapse(collapsed_, oldOffset, newOffset))
        return;
    collapsed_ = true;
    headerPages_->setCurrentIndex(1);
    collapse_.start(0.22, [this](double progress) {
        header_->setFixedHeight(int(std::lround(kExpandedHeight + (kCollapsedHeight - kExpandedHeight) * progress)));
    });
}

void LyricImageShareView::expandPreview() {
    if (!collapsed_)
        return;
    collapsed_ = false;
    headerPages_->setCurrentIndex(0);
    collapse_.start(0.22, [this](double progress) {
        header_->setFixedHeight(int(std::lround(kCollapsedHeight + (kExpandedHeight - kCollapsedHeight) * progress)));
    });
}

void LyricImageShareView::share() {
    if (selectedIDs_.isEmpty() || sheet_)
        return;
    if (!coverReady_) {
        // The picture waits for its cover.
        sharePending_ = true;
        shareButton_->setEnabled(false);
        return;
    }
    status_->hide();
    const QImage image = renderCard();
    if (image.isNull())
        return;
    sheet_ = new ActivityShareSheet(
        image, payload_.title, shareButton_, portalAvailable_, [this](const QString& key) { return context_.text(key); },
        [this](ActivityShareSheet::Outcome outcome, const QString& message) { completeShare(outcome, message); },
        this);
    shareButton_->setEnabled(false);
    sheet_->present();
}

void LyricImageShareView::completeShare(ActivityShareSheet::Outcome outcome, const QString& message) {
    if (tearingDown_)
        return;
    if (sheet_) {
        sheet_->deleteLater();
        sheet_ = nullptr;
    }
    Q_EMIT shareFinished(outcome);
    if (outcome == ActivityShareSheet::Outcome::failed) {
        // Our own target failed: say why and stay.
        status_->setText(message);
        status_->show();
        refreshSelection();
        return;
    }
    dismiss();
}

void LyricImageShareView::dismiss() {
    Q_EMIT dismissed();
    if (QWidget* w = window(); w && w != this)
        w->close();
}

}  // namespace corvanel
