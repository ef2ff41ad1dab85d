/*
 * Builds the lyric sharing sheet and steers one share at a time from line choice to finished
 * picture. Ticks in the line list change the model, whose signal passes the chosen lines to the
 * card source and then redraws the previews. Sharing renders the chosen template and hands the
 * image to a target menu, whose completion callback either closes the window or returns the user
 * to the sheet. The cover and the portal answer arrive later through callbacks, so a share asked
 * for before the cover is remembered and resumed.
 */
#include "ui/share/LyricImageShareView.h"

#include "ui/kit/ThemeTokens.h"
#include "ui/lyrics/LyricShareSheet.h"
#include "ui/lyrics/LyricSheetChrome.h"
#include "ui/share/LyricShareCardSource.h"
#include "ui/share/LyricShareLineDelegate.h"
#include "ui/share/LyricShareLineModel.h"
#include "ui/share/LyricSharePreviewHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace corvanel {

void LyricImageShareView::registerView() {
    LyricShareSheet::setShareViewMaker([](const LyricSharePayload& payload, QWidget* parent) -> QWidget* {
        // The context is fetched each time the maker runs, so a sheet takes the one current when
        // it opens, not the one at registration.
        return new LyricImageShareView(AppContext::current(false), payload, parent);
    });
}

LyricImageShareView::LyricImageShareView(const AppContext& context, LyricSharePayload payload, QWidget* parent)
    : QWidget(parent), context_(context), payload_(std::move(payload)) {
    setObjectName(QStringLiteral("lyricImageShareView"));
    const ThemeTokens t = ThemeTokens::from(context_.theme);
    // A child widget doesn't paint its own Window colour unless this is set, so the palette's
    // background below depends on it.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, t.background);
    pal.setColor(QPalette::Base, t.background);
    pal.setColor(QPalette::WindowText, t.primaryText);
    pal.setColor(QPalette::Text, t.primaryText);
    setPalette(pal);
    lines_ = new LyricShareLineModel(payload_.lines, payload_.currentTime,
                                     context_.text(QStringLiteral("ios.lyricShare.limitReached")), this);
    cards_ = new LyricShareCardSource(context_, payload_, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The order of these calls is the order on screen. The column must already be installed,
    // because both build methods fetch it through layout().
    buildToolbar(t);
    header_ = new LyricSharePreviewHeader(t, *cards_, this);
    column->addWidget(header_);
    buildLineList(t);

    connect(lines_, &LyricShareLineModel::selectionChanged, this, &LyricImageShareView::refreshSelection);
    // Sets the first footer text, button state and previews, so it has to follow the creation of
    // the header, footer and Share button it touches.
    refreshSelection();

    // The cover, once, off the main thread; the previews draw without it meanwhile.
    connect(cards_, &LyricShareCardSource::coverLoaded, this, &LyricImageShareView::coverArrived);
    // Connected first, then loaded. A payload without artwork becomes ready inside this call and
    // emits nothing, so coverArrived() doesn't run for it.
    cards_->loadCover();
    // Until the answer comes portalAvailable_ stays false, and a share started before then is
    // offered without the portal.
    ActivityShareSheet::probePortal(this, [this](bool available) { portalAvailable_ = available; });
}

LyricImageShareView::~LyricImageShareView() {
    // The targets report before the sheet goes (nothing is left to close).
    tearingDown_ = true;
    // As a child the sheet would otherwise be deleted by the QObject base, after this class's
    // members are gone, and its final report would call into them. Deleted here, it reports while
    // they still exist, and the flag makes completeShare() return at once.
    delete sheet_.data();
}

// Cancel, the title, Share.
void LyricImageShareView::buildToolbar(const ThemeTokens& t) {
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 8, 12, 8);
    cancelButton_ = new QPushButton(context_.text(QStringLiteral("common.cancel")), this);
    cancelButton_->setObjectName(QStringLiteral("shareCancel"));
    connect(cancelButton_, &QPushButton::clicked, this, &LyricImageShareView::dismiss);
    bar->addWidget(cancelButton_);
    bar->addStretch(1);
    bar->addWidget(LyricSheetChrome::label(context_.text(QStringLiteral("ios.lyricShare.title")), 14, QFont::DemiBold,
                                    t.primaryText, this));
    bar->addStretch(1);
    shareButton_ = new QPushButton(context_.text(QStringLiteral("ios.lyricShare.shareImage")), this);
    shareButton_->setObjectName(QStringLiteral("shareImage"));
    shareButton_->setDefault(true);
    connect(shareButton_, &QPushButton::clicked, this, &LyricImageShareView::share);
    bar->addWidget(shareButton_);
    static_cast<QVBoxLayout*>(layout())->addLayout(bar);
}

// The caption, the lines, the limit hint and the status of a failed share.
void LyricImageShareView::buildLineList(const ThemeTokens& t) {
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->addWidget(LyricSheetChrome::label(context_.text(QStringLiteral("ios.lyricShare.selectLines")), 12, QFont::DemiBold,
                                       t.secondaryText, this));
    // Reaches the label just added as the column's last item, so nothing may be added between
    // these two statements.
    column->itemAt(column->count() - 1)->widget()->setContentsMargins(20, 8, 20, 4);

    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("shareLines"));
    list_->setModel(lines_);
    list_->setItemDelegate(new LyricShareLineDelegate(t, list_));
    // Row heights differ with wrapping and with a translation. Uniform sizes would give each row
    // the height of the first.
    list_->setUniformItemSizes(false);
    // Long lyrics are laid out 200 rows at a time with the event loop running in between, so 1000
    // lines take five passes.
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(200);
    // Lays the rows out again when the width changes, since their wrapped heights depend on it.
    list_->setResizeMode(QListView::Adjust);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The view's own selection is off. The ticks live in the model, and a click toggles a line by
    // its id rather than its row.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        lines_->toggleLine(index.data(LyricShareLineModel::IdRole).toString());
    });
    // The scroll bar reports just the new value, so the previous one is kept here. Scrolling from
    // 0 to 40 and on to 100 gives the header (0, 40), then (40, 100).
    connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const double old = lastOffset_;
        lastOffset_ = value;
        header_->contentOffsetChanged(old, value);
    });
    column->addWidget(list_, 1);

    footer_ = LyricSheetChrome::label(QString(), 12, QFont::Normal, t.secondaryText, this);
    footer_->setObjectName(QStringLiteral("shareFooter"));
    footer_->setContentsMargins(20, 4, 20, 4);
    footer_->setWordWrap(true);
    column->addWidget(footer_);
    status_ = LyricSheetChrome::label(QString(), 12, QFont::Normal, ThemeTokens::error(), this);
    status_->setObjectName(QStringLiteral("shareStatus"));
    status_->setContentsMargins(20, 0, 20, 8);
    status_->setWordWrap(true);
    status_->hide();
    column->addWidget(status_);
}

QImage LyricImageShareView::renderCard() const { return cards_->render(header_->selectedTemplate()); }

void LyricImageShareView::refreshSelection() {
    // The cards take the new lines before updatePreviews() below, or the previews would show the
    // former selection.
    cards_->setLines(lines_->selectedLines());
    footer_->setText(lines_->limitMessage().value_or(context_.text(QStringLiteral("ios.lyricShare.limitHint"))));
    // Share needs a ticked line and no open target sheet, so completeShare() must clear sheet_
    // before it calls this.
    shareButton_->setEnabled(!lines_->selectedIDs().isEmpty() && !sheet_);
    header_->updatePreviews();
}

void LyricImageShareView::coverArrived() {
    header_->updatePreviews();
    if (sharePending_) {
        // Cleared before share() runs. If the lines were all unticked during the wait, share()
        // stops at its first check and the request lapses.
        sharePending_ = false;
        share();
    }
}

void LyricImageShareView::share() {
    if (lines_->selectedIDs().isEmpty() || sheet_)
        return;
    if (!cards_->coverReady()) {
        // The picture waits for its cover.
        sharePending_ = true;
        shareButton_->setEnabled(false);
        return;
    }
    status_->hide();
    const QImage image = renderCard();
    if (image.isNull())
        return;
    // sheet_ is set before the menu is presented, so a completion reported from there on finds the
    // sheet to release, and a second share() is turned away.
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
        // This runs inside a callback made by the sheet, so the sheet is deleted later, once its
        // own code has returned. Clearing the pointer now lets listeners of shareFinished and
        // refreshSelection() see that no share is open.
        sheet_->deleteLater();
        sheet_ = nullptr;
    }
    Q_EMIT shareFinished(outcome);
    if (outcome == ActivityShareSheet::Outcome::shared) {
        dismiss();
        return;
    }
    // The targets dismissed (Escape, a click outside, a cancelled save) or our
    // own target failed (say why): back to the sheet, the keyboard on Share.
    if (outcome == ActivityShareSheet::Outcome::failed) {
        status_->setText(message);
        status_->show();
    }
    // Enables the button again before it is given the focus, which a disabled widget can't take.
    refreshSelection();
    shareButton_->setFocus(Qt::OtherFocusReason);
}

void LyricImageShareView::dismiss() {
    Q_EMIT dismissed();
    // When the view is itself the top-level window, window() returns this view. It is then left
    // open, and the signal alone tells the owner.
    if (QWidget* w = window(); w && w != this)
        w->close();
}

}  // namespace corvanel
