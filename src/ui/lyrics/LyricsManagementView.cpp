/*
 * Builds the sheet that shows a track's current lyrics source and offers search, import, editing
 * and clearing. The view holds no lyrics of its own: buttons lead to the model, directly or
 * through a search sheet, an editor or a file dialog, and the model answers with signals.
 * sourceChanged redraws the source row, candidateApplied closes the search, and actionFinished
 * shows a notice and tells the owner. The first lookup waits for the first show, and the panels
 * must exist before the source row is drawn.
 */
#include "ui/lyrics/LyricsManagementView.h"

#include "ui/kit/FileDialogs.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/lyrics/LyricSheetChrome.h"
#include "ui/lyrics/LyricsActionButton.h"
#include "ui/lyrics/LyricsEditorView.h"
#include "ui/lyrics/LyricsManagementLogic.h"
#include "ui/lyrics/LyricsManagementModel.h"
#include "ui/lyrics/LyricsPanelSection.h"
#include "ui/lyrics/LyricsSearchView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanel {

// The model is a child of this dialog, so Qt deletes it along with the sheet.
LyricsManagementView::LyricsManagementView(const AppContext& context, std::shared_ptr<Track> track,
                                           LyricsManager* lyrics, bool startsInSearch, std::function<void()> onChanged,
                                           QWidget* parent)
    : QDialog(parent),
      context_(context),
      model_(new LyricsManagementModel(std::move(track), lyrics, context.viewContext, this)),
      startsInSearch_(startsInSearch),
      onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("lyricsManagementSheet"));
    const QString title = context_.text(QStringLiteral("ios.lyricsManagement.title"));
    LyricSheetChrome::prepare(this, context_.theme, QSize(540, 620), title);
    const ThemeTokens tokens = ThemeTokens::from(context_.theme);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(18, 14, 18, 14);
    header->setSpacing(12);
    auto* icon = new QLabel(this);
    icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("captions.bubble"), QSize(18, 18), tokens.accentBright,
                                        devicePixelRatioF()));
    header->addWidget(icon);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(3);
    QLabel* titleLabel = LyricSheetChrome::label(title, 16, QFont::DemiBold, tokens.primaryText, this);
    titleLabel->setObjectName(QStringLiteral("sheetTitle"));
    titles->addWidget(titleLabel);
    // The track was moved into the model above, so it has to be read back from there.
    QLabel* subtitle =
        LyricSheetChrome::label(LyricsManagementLogic::trackSubtitle(
                                    model_->track().get(), context_.text(QStringLiteral("track.unknown.title"))),
                                12, QFont::Normal, tokens.secondaryText, this);
    subtitle->setObjectName(QStringLiteral("trackSubtitle"));
    subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("managementCloseButton"));
    close->setIcon(SymbolIcons::icon(QStringLiteral("xmark"), tokens.secondaryText));
    close->setIconSize(QSize(13, 13));
    close->setAutoRaise(true);
    close->setToolTip(context_.text(QStringLiteral("common.done")));
    close->setAccessibleName(close->toolTip());
    close->setFocusPolicy(Qt::StrongFocus);
    connect(close, &QToolButton::clicked, this, &QDialog::close);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);
    column->addWidget(LyricSheetChrome::divider(context_.theme, this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    panels_ = new QVBoxLayout(body);
    panels_->setContentsMargins(18, 18, 18, 18);
    panels_->setSpacing(14);
    // Needs panels_ and creates the labels and clearPanel_ that updateSourceRow uses, so it comes
    // before the signals are connected and the first update. The stretch added after it keeps the
    // panels at the top.
    buildPanels();
    panels_->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);
    connect(model_, &LyricsManagementModel::sourceChanged, this, &LyricsManagementView::updateSourceRow);
    connect(model_, &LyricsManagementModel::actionFinished, this, &LyricsManagementView::finishAction);
    // The model emits this before actionFinished. With the search already closed, showNotice
    // attaches the success notice to this sheet rather than to one that is going away.
    connect(model_, &LyricsManagementModel::candidateApplied, this, [this] {
        if (search_)
            search_->close();
    });
    updateSourceRow();
}

LyricsManagementView::~LyricsManagementView() = default;

LyricsSearchView* LyricsManagementView::searchSheet() const { return search_; }
LyricsEditorView* LyricsManagementView::editorSheet() const { return editor_; }
QMessageBox* LyricsManagementView::noticeAlert() const { return alert_; }

void LyricsManagementView::buildPanels() {
    const ThemeTokens tokens = ThemeTokens::from(context_.theme);
    const AppTheme& theme = context_.theme;
    const auto text = [this](const char* key) { return context_.text(QString::fromLatin1(key)); };

    // 1: the current source.
    auto* sourceRow = new QWidget(this);
    auto* row = new QHBoxLayout(sourceRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    sourceIcon_ = new QLabel(sourceRow);
    sourceIcon_->setObjectName(QStringLiteral("sourceIcon"));
    sourceIcon_->setFixedWidth(24);
    sourceIcon_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    row->addWidget(sourceIcon_, 0, Qt::AlignTop);
    auto* stack = new QVBoxLayout();
    stack->setSpacing(6);
    auto* labelRow = new QHBoxLayout();
    sourceLabel_ = LyricSheetChrome::label(QString(), 15, QFont::DemiBold, tokens.primaryText, sourceRow);
    sourceLabel_->setObjectName(QStringLiteral("sourceLabel"));
    labelRow->addWidget(sourceLabel_);
    labelRow->addStretch(1);
    auto* spinner = new QProgressBar(sourceRow);
    // An equal minimum and maximum of 0 makes QProgressBar show a busy animation without a
    // percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 4);
    spinner->setObjectName(QStringLiteral("sourceSpinner"));
    sourceSpinner_ = spinner;
    labelRow->addWidget(spinner, 0, Qt::AlignVCenter);
    lineCount_ = LyricSheetChrome::label(QString(), 12, QFont::Normal, tokens.secondaryText, sourceRow);
    lineCount_->setObjectName(QStringLiteral("sourceLineCount"));
    labelRow->addWidget(lineCount_);
    stack->addLayout(labelRow);
    preview_ = LyricSheetChrome::label(QString(), 13, QFont::Normal, tokens.secondaryText, sourceRow);
    preview_->setObjectName(QStringLiteral("sourcePreview"));
    preview_->setWordWrap(true);
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    stack->addWidget(preview_);
    row->addLayout(stack, 1);
    panels_->addWidget(
        new LyricsPanelSection(theme, text("ios.lyricsManagement.currentSourceHeader"), std::nullopt, sourceRow, this));

    // Receiver and slot are generic so that a button can call either this view or the model.
    // Panels are added in call order, and the panel is returned for a caller that must hide it
    // later.
    const auto actionPanel = [&](const std::optional<QString>& title, const QString& footer, const QString& action,
                                 const char* symbol, LyricsActionButton::Role role, bool primary, const char* name,
                                 auto* receiver, auto slot) {
        auto* button = new LyricsActionButton(theme, action, QString::fromLatin1(symbol), role, primary, this);
        button->setObjectName(QString::fromLatin1(name));
        connect(button, &QAbstractButton::clicked, receiver, slot);
        auto* panel = new LyricsPanelSection(theme, title, footer, button, this);
        panels_->addWidget(panel);
        return panel;
    };
    actionPanel(text("ios.lyricsManagement.researchHeader"), text("ios.lyricsManagement.researchFooter"),
                text("ios.lyricsManagement.researchAction"), "magnifyingglass", LyricsActionButton::Role::none, true,
                "researchButton", this, &LyricsManagementView::openSearch);
    actionPanel(text("ios.lyricsManagement.importHeader"), text("ios.lyricsManagement.importFooter"),
                text("ios.lyricsManagement.importAction"), "square.and.arrow.down", LyricsActionButton::Role::none,
                false, "importButton", this, &LyricsManagementView::importLyricsFile);
    actionPanel(text("ios.lyricsEditor.title"), text("ios.lyricsManagement.editFooter"),
                text("ios.lyricsManagement.editAction"), "pencil", LyricsActionButton::Role::none, false, "editButton",
                this, &LyricsManagementView::openEditor);
    // This panel is kept so that updateSourceRow can hide the button and its footer together. The
    // click goes straight to the model, whose finishAction brings the notice back here.
    clearPanel_ = actionPanel(std::nullopt, text("ios.lyricsManagement.clearFooter"),
                              text("ios.lyricsManagement.clearAction"), "trash", LyricsActionButton::Role::destructive,
                              false, "clearButton", model_, &LyricsManagementModel::clearLyrics);
}

// Redraws the whole row from the model each time, since sourceChanged does not tell whether the
// snapshot or the refreshing state changed. During a lookup the old source stays visible beside
// the spinner.
void LyricsManagementView::updateSourceRow() {
    const ThemeTokens tokens = ThemeTokens::from(context_.theme);
    const LyricsSourceSnapshot& snapshot = model_->sourceSnapshot();
    const bool refreshing = model_->isRefreshing();
    sourceIcon_->setPixmap(
        SymbolIcons::pixmap(snapshot.sourceSymbolName(), QSize(18, 18), tokens.accentBright, devicePixelRatioF()));
    sourceLabel_->setText(context_.text(snapshot.sourceLabel()));
    sourceSpinner_->setVisible(refreshing);
    const bool showCount = !refreshing && !snapshot.lines.isEmpty();
    lineCount_->setVisible(showCount);
    if (showCount)
        lineCount_->setText(QString::number(snapshot.lines.size()) + QLatin1Char(' ') +
                            context_.text(QStringLiteral("ios.lyricsManagement.linesUnit")));
    // At most two lines of the preview.
    QString preview = model_->previewText();
    // Spares the label laying out a very long line whose tail the height limit below would hide.
    if (preview.size() > 600)
        preview = preview.left(600);
    preview_->setText(preview);
    // With a line spacing of 17 pixels the limit is 2 * 17 + 2 = 36. It is a maximum only, so a
    // one-line preview can take less room.
    preview_->setMaximumHeight(2 * preview_->fontMetrics().lineSpacing() + 2);
    clearPanel_->setVisible(model_->canClearLyrics());
}

void LyricsManagementView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog gets a show event each time it is shown again, so appeared_ keeps the lookup and
    // the automatic search to the first one.
    if (appeared_)
        return;
    appeared_ = true;
    QCoro::Task<> refreshing = model_->refreshSource();
    // The search opens only after this lookup has ended. Passing the view as context drops the
    // callback if the sheet is destroyed meanwhile.
    QCoro::connect(std::move(refreshing), this, [this] {
        if (startsInSearch_)
            openSearch();
    });
}

void LyricsManagementView::importLyricsFile() {
    QPointer<LyricsManagementView> self = this;
    FileDialogs::shared().openFile(this, FilePanel::lyricsFile,
                                   context_.text(QStringLiteral("ios.lyricsManagement.importAction")),
                                   LyricsManagementLogic::importContentTypes(), [self](std::optional<QString> path) {
                                       if (self && path && !path->isEmpty())
                                           self->model_->importFile(*path);
                                   });
}

// Called through actionFinished for success and failure alike. The alert is opened without
// blocking, so onChanged_ runs while it is on screen, and the model starts its new lookup only
// after this returns.
void LyricsManagementView::finishAction(const QString& noticeKey) {
    noticeText_ = context_.text(noticeKey);
    showNotice(*noticeText_);
    if (onChanged_)
        onChanged_();
}

void LyricsManagementView::showNotice(const QString& text) {
    // A window-modal alert has to belong to the sheet on top to appear over it. A pick that could
    // not be stored, for example, leaves the search open, so its notice goes there.
    QWidget* over = editor_ && editor_->isVisible()   ? static_cast<QWidget*>(editor_.data())
                    : search_ && search_->isVisible() ? static_cast<QWidget*>(search_.data())
                                                      : this;
    // deleteLater waits for the event loop, so the earlier alert is not destroyed in the middle of
    // handling an event of its own.
    if (alert_)
        alert_->deleteLater();
    auto* alert = new QMessageBox(over);
    alert->setObjectName(QStringLiteral("lyricsNotice"));
    alert->setTextFormat(Qt::PlainText);
    alert->setText(text);
    alert->setIcon(QMessageBox::NoIcon);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    QPushButton* ok = alert->addButton(context_.text(QStringLiteral("common.ok")), QMessageBox::RejectRole);
    alert->setDefaultButton(ok);
    alert->setEscapeButton(ok);
    QPointer<LyricsManagementView> self = this;
    // An earlier alert can finish after a new one has replaced it; the comparison stops it from
    // clearing the new notice's text.
    connect(alert, &QMessageBox::finished, this, [self, alert] {
        if (self && self->alert_ == alert)
            self->noticeText_.reset();
    });
    alert_ = alert;
    alert->open();
}

void LyricsManagementView::dismissNotice() {
    if (alert_)
        alert_->close();
    noticeText_.reset();
}

void LyricsManagementView::openSearch() {
    // A visible search is brought forward, not replaced, so its state is kept.
    if (search_ && search_->isVisible()) {
        search_->raise();
        return;
    }
    QPointer<LyricsManagementView> self = this;
    search_ = new LyricsSearchView(
        context_, model_->track(), model_->lyrics(),
        [self](const Lyrics& candidate) {
            // The result is not needed here: success comes back as candidateApplied and closes the
            // search, failure leaves it open under a notice.
            if (self)
                self->model_->applyCandidate(candidate);
        },
        this);
    search_->open();
}

void LyricsManagementView::openEditor() {
    if (editor_ && editor_->isVisible()) {
        editor_->raise();
        return;
    }
    const LyricsSourceSnapshot& snapshot = model_->sourceSnapshot();
    QList<LyricsEditableRow> rows;
    rows.reserve(snapshot.lines.size());
    // The editor works on its own rows, made from the snapshot as it is now. A lookup that ends
    // later changes the source row but not the open editor, and an empty snapshot opens it without
    // rows.
    for (const TimedSubtitleLine& line : snapshot.lines)
        rows << LyricsEditableRow::fromLine(line);
    QPointer<LyricsManagementView> self = this;
    // The origin is fixed when the sheet opens: transcript lines are saved as a corrected
    // transcript even if the source changes meanwhile.
    editor_ = new LyricsEditorView(
        context_, model_->track(), model_->lyrics(), model_->editorOrigin(),
        [self](bool ok) {
            // Leads to finishAction, so the notice, the owner's callback and a new lookup follow a
            // refused save as well.
            if (self)
                self->model_->editorSaved(ok);
        },
        std::move(rows), this);
    editor_->open();
}

}  // namespace corvanel
