/*
 * Runs one lyrics search at a time from two editable fields and lists the answers as rows that can
 * be picked. A click or Return leads to runSearch, which starts a coroutine; its answer replaces
 * candidates_, rebuilds the rows and refreshes the button and the notice. updateState derives what
 * the widgets show from isSearching_, didSearch_, candidates_ and the title text, so it has to run
 * after those change. Picking a row passes a copy of its lyrics to the callback given at
 * construction.
 */
#include "ui/lyrics/LyricsSearchView.h"

#include "lyrics/LyricsManager.h"
#include "lyrics/LyricsOnlineSearch.h"
#include "model/Track.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/lyrics/LyricSheetChrome.h"
#include "ui/lyrics/LyricsActionButton.h"
#include "ui/lyrics/LyricsCandidateRow.h"
#include "ui/lyrics/LyricsPanelSection.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanel {

namespace {
// The rounded box of the not-found notice.
class NoticeBox : public QLabel {
public:
    NoticeBox(const QString& text, const QColor& fill, const QColor& color, QWidget* parent)
        : QLabel(text, parent), fill_(fill) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setFont(ThemeTokens::systemFont(13));
        setMargin(12);
        QPalette p = palette();
        p.setColor(QPalette::WindowText, color);
        setPalette(p);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill_);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        // Ends this painter before the base class opens its own, since a widget can have only one
        // active painter at a time. The label's text then lands on top of the fill.
        p.end();
        QLabel::paintEvent(event);
    }

private:
    QColor fill_;
};
}  // namespace

LyricsSearchView::LyricsSearchView(const AppContext& context, std::shared_ptr<Track> track, LyricsManager* lyrics,
                                   std::function<void(const Lyrics&)> onApply, QWidget* parent)
    : QDialog(parent), context_(context), track_(std::move(track)), lyrics_(lyrics), onApply_(std::move(onApply)) {
    setObjectName(QStringLiteral("lyricsSearchSheet"));
    const QString title = context_.text(QStringLiteral("ios.lyricsManagement.candidatesTitle"));
    LyricSheetChrome::prepare(this, context_.theme, QSize(520, 600), title);
    const ThemeTokens tokens = ThemeTokens::from(context_.theme);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QHBoxLayout* header = LyricSheetChrome::headerRow(this, context_.theme, title);
    header->addStretch(1);
    auto* cancel = new QPushButton(context_.text(QStringLiteral("common.cancel")), this);
    cancel->setObjectName(QStringLiteral("searchCancelButton"));
    // Push buttons in a QDialog are auto-default, so without this Return in a text field could
    // click Cancel and close the sheet.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(cancel);
    column->addLayout(header);
    column->addWidget(LyricSheetChrome::divider(context_.theme, this));

    auto* content = new QVBoxLayout();
    content->setContentsMargins(18, 18, 18, 18);
    content->setSpacing(12);
    auto* fields = new QWidget(this);
    auto* fieldColumn = new QVBoxLayout(fields);
    fieldColumn->setContentsMargins(0, 0, 0, 0);
    fieldColumn->setSpacing(8);
    titleField_ = new QLineEdit(track_ ? track_->title() : QString(), fields);
    titleField_->setObjectName(QStringLiteral("searchTitleField"));
    titleField_->setPlaceholderText(context_.text(QStringLiteral("ios.lyricsManagement.searchTitleField")));
    titleField_->setAccessibleName(titleField_->placeholderText());
    artistField_ = new QLineEdit(track_ ? track_->artist() : QString(), fields);
    artistField_->setObjectName(QStringLiteral("searchArtistField"));
    artistField_->setPlaceholderText(context_.text(QStringLiteral("ios.lyricsManagement.searchArtistField")));
    artistField_->setAccessibleName(artistField_->placeholderText());
    fieldColumn->addWidget(titleField_);
    fieldColumn->addWidget(artistField_);
    content->addWidget(new LyricsPanelSection(
        context_.theme, context_.text(QStringLiteral("ios.lyricsManagement.searchKeywordsHeader")),
        context_.text(QStringLiteral("ios.lyricsManagement.searchKeywordsFooter")), fields, this));
    searchButton_ =
        new LyricsActionButton(context_.theme, context_.text(QStringLiteral("ios.lyricsManagement.searchAction")),
                               QStringLiteral("magnifyingglass"), LyricsActionButton::Role::none, true, this);
    searchButton_->setObjectName(QStringLiteral("searchButton"));
    connect(searchButton_, &QAbstractButton::clicked, this, &LyricsSearchView::runSearch);
    content->addWidget(searchButton_);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("candidateScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    list_ = new QWidget(scroll);
    list_->setAutoFillBackground(false);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(8);
    notFound_ = new NoticeBox(context_.text(QStringLiteral("ios.lyricsManagement.candidatesNotFound")),
                              withOpacity(tokens.surface, 0.35), tokens.secondaryText, list_);
    notFound_->setObjectName(QStringLiteral("candidatesNotFound"));
    // The notice and the stretch stay the last two items of the layout: rebuildList inserts its
    // rows before them. The stretch takes the spare height, which keeps a short list at the top.
    listLayout_->addWidget(notFound_);
    listLayout_->addStretch(1);
    // The list already has its layout at this point, which QScrollArea needs to size and show its
    // widget; the scroll area owns the list from here on.
    scroll->setWidget(list_);
    content->addWidget(scroll, 1);
    column->addLayout(content, 1);

    // Return in either field submits; no button is the dialog's default.
    connect(titleField_, &QLineEdit::returnPressed, this, &LyricsSearchView::submitSearch);
    connect(artistField_, &QLineEdit::returnPressed, this, &LyricsSearchView::submitSearch);
    // Only the title is watched, because the artist has no say in canSearch.
    connect(titleField_, &QLineEdit::textChanged, this, &LyricsSearchView::updateState);
    updateState();
}

LyricsSearchView::~LyricsSearchView() {
    // A search outliving the sheet stops at its next turn and reports to no one.
    token_.cancel();
}

QString LyricsSearchView::searchTitle() const { return titleField_->text(); }
QString LyricsSearchView::searchArtist() const { return artistField_->text(); }

// A title of spaces counts as empty, while the artist may be left blank.
bool LyricsSearchView::canSearch() const { return !isSearching_ && !searchTitle().trimmed().isEmpty(); }

// Return reaches this slot whatever state the button is in, so the title is checked again here;
// runSearch itself does not look at it.
void LyricsSearchView::submitSearch() {
    if (isSearching_ || searchTitle().trimmed().isEmpty())
        return;
    runSearch();
}

// Starts a search and returns at once; the answer arrives later in the lambda below. Does nothing
// while another search runs, without a track, or once the manager is destroyed, which the QPointer
// reports as null.
void LyricsSearchView::runSearch() {
    if (isSearching_ || !lyrics_ || !track_)
        return;
    if (QWidget* focused = focusWidget(); focused == titleField_ || focused == artistField_)
        searchButton_->setFocus();
    const QString title = searchTitle();
    const QString artist = searchArtist();
    // Raised before the task starts, so that a second click or Return during the search stops at
    // the guard above and two answers cannot compete for candidates_.
    isSearching_ = true;
    updateState();
    // Each search gets a fresh token. As only one search runs at a time, the token the destructor
    // cancels is the one in use.
    token_ = CancellationToken();
    QCoro::Task<LyricsOnlineSearch::Candidates> search =
        lyrics_->onlineSearch().searchLyricsCandidates(title, artist, *track_, kLimit, token_);
    // Tied to the sheet: once it is gone the answer goes nowhere.
    QCoro::connect(std::move(search), this, [this](LyricsOnlineSearch::Candidates found) {
        // Holds the list to the limit even if more come back: of 11 candidates the first 8 stay,
        // in the order received.
        if (found.lyrics.size() > kLimit)
            found.lyrics = found.lyrics.mid(0, kLimit);
        candidates_ = std::move(found.lyrics);
        // "Nothing found" only when a service was asked.
        notFound_->setText(context_.text(found.servicesUnreachable
                                             ? QStringLiteral("ios.lyricsManagement.servicesUnreachable")
                                             : QStringLiteral("ios.lyricsManagement.candidatesNotFound")));
        // Both flags have to change before updateState, which shows the notice only for a finished
        // search.
        isSearching_ = false;
        didSearch_ = true;
        rebuildList();
        updateState();
    });
}

// Looks at direct children only, so widgets nested inside a row are not searched. The list
// returned is a separate snapshot, which lets rebuildList delete rows while it walks it.
QList<LyricsCandidateRow*> LyricsSearchView::rows() const {
    return list_->findChildren<LyricsCandidateRow*>(QString(), Qt::FindDirectChildrenOnly);
}

// Asks for the explicit hidden flag rather than isVisible, which would be false as long as the
// sheet itself is not on screen.
bool LyricsSearchView::isNotFoundShown() const { return !notFound_->isHidden(); }
QString LyricsSearchView::notFoundText() const { return notFound_->text(); }

void LyricsSearchView::updateState() {
    searchButton_->setDisabledState(!canSearch());
    searchButton_->setTrailingProgress(isSearching_);
    // The notice needs an empty result of a completed search. On opening, didSearch_ is false and
    // it stays hidden; after a search with 0 candidates it appears; when the next search starts it
    // hides again until that one ends.
    notFound_->setHidden(!(candidates_.isEmpty() && didSearch_ && !isSearching_));
}

// Deletes the old rows at once instead of deferring it, so they leave the layout and rows() before
// the new ones go in.
void LyricsSearchView::rebuildList() {
    for (LyricsCandidateRow* row : rows())
        delete row;
    const QString unit = context_.text(QStringLiteral("ios.lyricsManagement.linesUnit"));
    // Tests for a null title, not an empty one: a title that is empty but not null is still passed
    // on as a value.
    const std::optional<QString> trackTitle =
        track_ && !track_->title().isNull() ? std::optional<QString>(track_->title()) : std::nullopt;
    int index = 0;
    for (const Lyrics& candidate : candidates_) {
        // The callback holds its own copy of the candidate, so it does not depend on candidates_,
        // which the next search replaces. The guarded pointer turns a call after the sheet is gone
        // into a no-op.
        QPointer<LyricsSearchView> self = this;
        auto* row = new LyricsCandidateRow(
            context_.theme, candidate, searchTitle(), trackTitle, unit,
            [self, candidate] {
                if (self && self->onApply_)
                    self->onApply_(candidate);
            },
            list_);
        // Rows take the indexes from 0 upwards and push the rest down: with 3 rows the notice sits
        // at 3 and the stretch at 4.
        listLayout_->insertWidget(index++, row);
    }
}

}  // namespace corvanel
