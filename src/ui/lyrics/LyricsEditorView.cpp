/*
 * Lets the user edit timed lyrics in a table, replace them through a paste dialog, and save them.
 * rows_ is the single working copy: the table model edits it in place, and the buttons change it
 * through LyricsEditorRows. Changes to the number or order of rows must be followed by
 * rebuildRows, which resets the model and refreshes the Save button and hint; text edits reach
 * updateState through dataChanged. Nothing goes to the LyricsManager until save, so cancelling
 * drops the edits.
 */
#include "ui/lyrics/LyricsEditorView.h"

#include "lyrics/LyricsManager.h"
#include "model/Track.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/lyrics/LyricSheetChrome.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {
enum Column { kTimeColumn, kTextColumn, kInsertColumn, kDeleteColumn, kColumnCount };

// The rows as a table: time, editable text, insert and delete. A list view
// builds nothing for rows out of sight, so long transcripts stay light.
class EditorRowModel : public QAbstractTableModel {
public:
    // The model refers to the dialog's own list and doesn't copy it, so edits in a cell are at
    // once what save will read. Icons, tips and font are prepared here because data is called very
    // often while painting.
    EditorRowModel(QList<LyricsEditableRow>& rows, const AppContext& context, QObject* parent)
        : QAbstractTableModel(parent), rows_(rows) {
        const ThemeTokens t = ThemeTokens::from(context.theme);
        secondary_ = t.secondaryText;
        insertIcon_ = SymbolIcons::icon(QStringLiteral("plus"), t.secondaryText);
        deleteIcon_ = SymbolIcons::icon(QStringLiteral("trash"), t.secondaryText);
        insertTip_ = context.text(QStringLiteral("ios.lyricsEditor.insertLine"));
        deleteTip_ = context.text(QStringLiteral("common.delete"));
        timeFont_ = ThemeTokens::systemFont(11, QFont::Medium);
    }
    // Called once the list has already changed. The reset makes the view drop its indexes, current
    // cell and open editor and read the rows afresh.
    void reset() {
        beginResetModel();
        endResetModel();
    }
    // A valid parent has no children, as the table is flat.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows_.size()); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : kColumnCount; }
    QVariant data(const QModelIndex& index, int role) const override {
        // The row is checked against the present list, since an index may have been made before
        // rows were removed.
        if (!index.isValid() || index.row() >= rows_.size())
            return {};
        const LyricsEditableRow& row = rows_[index.row()];
        switch (index.column()) {
            case kTimeColumn:
                if (role == Qt::DisplayRole)
                    return lyricsEditorTimeText(row.start);
                if (role == Qt::ForegroundRole)
                    return secondary_;
                if (role == Qt::FontRole)
                    return timeFont_;
                break;
            case kTextColumn:
                if (role == Qt::DisplayRole || role == Qt::EditRole)
                    return row.text;
                // A screen reader hears the time together with the text, as the text cell is the
                // one being edited.
                if (role == Qt::AccessibleTextRole)
                    return lyricsEditorTimeText(row.start) + QLatin1Char(' ') + row.text;
                break;
            case kInsertColumn:
                if (role == Qt::DecorationRole)
                    return insertIcon_;
                if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
                    return insertTip_;
                break;
            case kDeleteColumn:
                if (role == Qt::DecorationRole)
                    return deleteIcon_;
                if (role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
                    return deleteTip_;
                break;
            default:
                break;
        }
        return {};
    }
    // Text is the one thing that can be edited; times and translation stay as they are. The text
    // is stored as typed, because trimming happens on saving. The dataChanged signal is also what
    // updates the Save button.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid() || index.column() != kTextColumn || role != Qt::EditRole || index.row() >= rows_.size())
            return false;
        rows_[index.row()].text = value.toString();
        Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        if (index.column() == kTextColumn)
            f |= Qt::ItemIsEditable;
        return f;
    }

private:
    QList<LyricsEditableRow>& rows_;
    QColor secondary_;
    QIcon insertIcon_;
    QIcon deleteIcon_;
    QString insertTip_;
    QString deleteTip_;
    QFont timeFont_;
};

// Return on an insert or delete cell runs that button alone; elsewhere it
// reaches the dialog's default button (Save).
class EditorTable : public QTableView {
public:
    using QTableView::QTableView;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        // While a cell editor is open, Return belongs to the editor and must not trigger a button.
        if (enter && state() != EditingState && currentIndex().isValid() &&
            (currentIndex().column() == kInsertColumn || currentIndex().column() == kDeleteColumn)) {
            Q_EMIT activated(currentIndex());
            // Accepting the event and skipping the base class keeps Return from travelling up to
            // the dialog, where it would press Save.
            event->accept();
            return;
        }
        QTableView::keyPressEvent(event);
    }
};

// Builds a flat button whose icon and text share one tint. The focus policy is set to strong so
// that it also takes focus on a click, not just by Tab.
QToolButton* linkButton(const QString& text, const QString& symbol, const QColor& tint, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setIcon(SymbolIcons::icon(symbol, tint));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setCursor(Qt::PointingHandCursor);
    b->setAccessibleName(text);
    QPalette p = b->palette();
    p.setColor(QPalette::ButtonText, tint);
    b->setPalette(p);
    return b;
}
}  // namespace

// The rows are moved into rows_ before the model is built on a reference to them. The widgets
// belong to the dialog through their Qt parents.
LyricsEditorView::LyricsEditorView(const AppContext& context, std::shared_ptr<Track> track, LyricsManager* lyrics,
                                   Lyrics::Origin origin, std::function<void(bool)> onSaved,
                                   QList<LyricsEditableRow> rows, QWidget* parent)
    : QDialog(parent),
      context_(context),
      track_(std::move(track)),
      lyrics_(lyrics),
      origin_(origin),
      onSaved_(std::move(onSaved)),
      rows_(std::move(rows)) {
    setObjectName(QStringLiteral("lyricsEditorSheet"));
    const QString title = context_.text(QStringLiteral("ios.lyricsEditor.title"));
    LyricSheetChrome::prepare(this, context_.theme, QSize(560, 640), title);
    const ThemeTokens tokens = ThemeTokens::from(context_.theme);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QHBoxLayout* header = LyricSheetChrome::headerRow(this, context_.theme, title);
    header->addStretch(1);
    auto* cancel = new QPushButton(context_.text(QStringLiteral("common.cancel")), this);
    cancel->setObjectName(QStringLiteral("editorCancelButton"));
    // Push buttons in a dialog are auto-default by default, so a focused Cancel would otherwise
    // take over Return from Save.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(cancel);
    saveButton_ = new QPushButton(context_.text(QStringLiteral("ios.lyricsEditor.save")), this);
    saveButton_->setObjectName(QStringLiteral("editorSaveButton"));
    saveButton_->setDefault(true);
    connect(saveButton_, &QPushButton::clicked, this, [this] { save(); });
    header->addWidget(saveButton_);
    column->addLayout(header);
    column->addWidget(LyricSheetChrome::divider(context_.theme, this));

    rowsBox_ = new QWidget(this);
    rowsLayout_ = new QVBoxLayout(rowsBox_);
    rowsLayout_->setContentsMargins(18, 18, 18, 8);
    rowsLayout_->setSpacing(8);
    auto* model = new EditorRowModel(rows_, context_, this);
    auto* table = new EditorTable(rowsBox_);
    table->setObjectName(QStringLiteral("editorRows"));
    table->setAccessibleName(title);
    table->setModel(model);
    table->setShowGrid(false);
    table->setFrameShape(QFrame::NoFrame);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    // Fixed row heights spare the view from measuring each row's contents, which matters for long
    // transcripts.
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(30);
    table->horizontalHeader()->setSectionResizeMode(kTimeColumn, QHeaderView::Fixed);
    table->horizontalHeader()->setSectionResizeMode(kTextColumn, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(kInsertColumn, QHeaderView::Fixed);
    table->horizontalHeader()->setSectionResizeMode(kDeleteColumn, QHeaderView::Fixed);
    table->setColumnWidth(kTimeColumn, 48);
    table->setColumnWidth(kInsertColumn, 28);
    table->setColumnWidth(kDeleteColumn, 28);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Typing on a text cell starts editing at once. The other columns are not editable, so these
    // triggers have no effect there.
    table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                           QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab leaves the table for the next control and doesn't step through every cell; the arrow
    // keys still move between cells.
    table->setTabKeyNavigation(false);
    {
        QPalette p = table->palette();
        p.setColor(QPalette::Base, tokens.background);
        p.setColor(QPalette::AlternateBase, tokens.background);
        p.setColor(QPalette::Text, tokens.primaryText);
        table->setPalette(p);
    }
    // A click or Return on the insert or delete cell runs it.
    const auto act = [this](const QModelIndex& index) {
        if (!index.isValid() || index.row() >= rows_.size())
            return;
        // The id is copied, because the row it comes from may be removed or moved in memory by the
        // call below.
        const QUuid id = rows_[index.row()].id;
        if (index.column() == kInsertColumn)
            insertRow(id);
        else if (index.column() == kDeleteColumn)
            deleteRow(id);
    };
    connect(table, &QAbstractItemView::clicked, this, act);
    // This signal also arrives for time and text cells, where nothing should run and the current
    // cell should stay put.
    connect(table, &QAbstractItemView::activated, this, [act, table](const QModelIndex& index) {
        if (index.column() != kInsertColumn && index.column() != kDeleteColumn)
            return;
        // Row and column are saved first, because act resets the model and the index no longer
        // stands for the same row afterwards.
        const int row = index.row();
        const int column = index.column();
        act(index);
        // The keyboard stays where it was: on the new row's text, or the next row.
        const int rows = table->model()->rowCount();
        // Inserting at row 3 of 5 leaves 6 rows and moves to row 4, text column. Deleting row 4,
        // the last of 5, leaves 4 rows, so the clamp picks row 3 in the delete column. With no
        // rows left there is no cell to choose.
        if (rows > 0)
            table->setCurrentIndex(table->model()->index(std::min(column == kInsertColumn ? row + 1 : row, rows - 1),
                                                         column == kInsertColumn ? kTextColumn : column));
    });
    // Typing changes whether any row has text, so Save has to be checked again after each
    // committed edit.
    connect(model, &QAbstractItemModel::dataChanged, this, &LyricsEditorView::updateState);
    rowsLayout_->addWidget(table, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 8, 0, 0);
    buttons->setSpacing(10);
    auto* add = linkButton(context_.text(QStringLiteral("ios.lyricsEditor.addLine")), QStringLiteral("plus.circle"),
                           tokens.accentBright, rowsBox_);
    add->setObjectName(QStringLiteral("editorAddLine"));
    connect(add, &QToolButton::clicked, this, &LyricsEditorView::addLine);
    auto* paste = linkButton(context_.text(QStringLiteral("ios.lyricsEditor.pasteAction")),
                             QStringLiteral("doc.on.clipboard"), tokens.accentBright, rowsBox_);
    paste->setObjectName(QStringLiteral("editorPaste"));
    connect(paste, &QToolButton::clicked, this, &LyricsEditorView::openPaste);
    buttons->addWidget(add);
    buttons->addWidget(paste);
    buttons->addStretch(1);
    rowsLayout_->addLayout(buttons);
    column->addWidget(rowsBox_, 1);

    hint_ = LyricSheetChrome::label(QString(), 12, QFont::Normal, tokens.secondaryText, this);
    hint_->setObjectName(QStringLiteral("editorHint"));
    hint_->setWordWrap(true);
    hint_->setContentsMargins(18, 0, 18, 14);
    column->addWidget(hint_);
    // Has to come last, as it uses both the Save button and the hint label.
    updateState();
}

LyricsEditorView::~LyricsEditorView() = default;

// Call this after rows_ has changed, not before: the model reads the list anew and updateState
// judges the new contents.
void LyricsEditorView::rebuildRows() {
    if (auto* model = findChild<EditorRowModel*>())
        model->reset();
    updateState();
}

// Save and hint follow different tests. A list with one blank row disables Save, yet it is not
// empty, so the hint is the retranscribe note and not the empty one.
void LyricsEditorView::updateState() {
    saveButton_->setEnabled(hasContent());
    hint_->setText(context_.text(rows_.isEmpty() ? QStringLiteral("ios.lyricsEditor.emptyHint")
                                                 : QStringLiteral("ios.lyricsEditor.retranscribeNote")));
}

void LyricsEditorView::insertRow(const QUuid& id) {
    LyricsEditorRows::insertRow(rows_, id);
    rebuildRows();
}

void LyricsEditorView::deleteRow(const QUuid& id) {
    LyricsEditorRows::deleteRow(rows_, id);
    rebuildRows();
}

// The reset in rebuildRows clears the current cell, so the new row is looked up afterwards as the
// last one. It always exists, since a row was just added. Making it current lets the user type its
// text straight away.
void LyricsEditorView::addLine() {
    LyricsEditorRows::addLine(rows_);
    rebuildRows();
    if (auto* table = findChild<QTableView*>(QStringLiteral("editorRows"))) {
        const QModelIndex last = table->model()->index(int(rows_.size()) - 1, kTextColumn);
        table->scrollTo(last);
        table->setCurrentIndex(last);
    }
}

void LyricsEditorView::openPaste() {
    // The text is built from the current rows at each opening, so whatever was left from a
    // cancelled paste is replaced.
    pasteText_ = LyricsEditorRows::pasteText(rows_);
    // The dialog is built on first use and then kept hidden between uses, so its connections are
    // made just once.
    if (!paste_) {
        const ThemeTokens tokens = ThemeTokens::from(context_.theme);
        auto* dialog = new QDialog(this);
        dialog->setObjectName(QStringLiteral("lyricsPasteSheet"));
        const QString title = context_.text(QStringLiteral("ios.lyricsEditor.pasteTitle"));
        LyricSheetChrome::prepare(dialog, context_.theme, QSize(500, 420), title);
        // Closing must not destroy the dialog, because it and its editor are used again at the
        // next opening.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
        auto* column = new QVBoxLayout(dialog);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        QHBoxLayout* header = LyricSheetChrome::headerRow(dialog, context_.theme, title);
        header->setContentsMargins(16, 16, 16, 16);
        header->addStretch(1);
        auto* cancel = new QPushButton(context_.text(QStringLiteral("common.cancel")), dialog);
        cancel->setObjectName(QStringLiteral("pasteCancelButton"));
        cancel->setAutoDefault(false);
        connect(cancel, &QPushButton::clicked, this, &LyricsEditorView::cancelPaste);
        header->addWidget(cancel);
        auto* apply = new QPushButton(context_.text(QStringLiteral("ios.lyricsEditor.pasteApply")), dialog);
        apply->setObjectName(QStringLiteral("pasteApplyButton"));
        apply->setDefault(true);
        connect(apply, &QPushButton::clicked, this, &LyricsEditorView::applyPaste);
        header->addWidget(apply);
        column->addLayout(header);
        column->addWidget(LyricSheetChrome::divider(context_.theme, dialog));
        pasteEditor_ = new QPlainTextEdit(dialog);
        pasteEditor_->setObjectName(QStringLiteral("pasteEditor"));
        pasteEditor_->setAccessibleName(title);
        pasteEditor_->setFont(ThemeTokens::systemFont(14));
        // Tab moves on to the buttons and doesn't put a tab character into the lyrics.
        pasteEditor_->setTabChangesFocus(true);
        pasteEditor_->setFrameShape(QFrame::NoFrame);
        {
            QPalette p = pasteEditor_->palette();
            p.setColor(QPalette::Base, withOpacity(tokens.surface, 0.25));
            p.setColor(QPalette::Text, tokens.primaryText);
            pasteEditor_->setPalette(p);
        }
        auto* pad = new QVBoxLayout();
        pad->setContentsMargins(12, 12, 12, 12);
        pad->addWidget(pasteEditor_);
        column->addLayout(pad, 1);
        // pasteText_ follows the editor on every change, so applyPaste can read it without
        // touching the widget.
        connect(pasteEditor_, &QPlainTextEdit::textChanged, this, [this] { pasteText_ = pasteEditor_->toPlainText(); });
        // Escape closes the dialog only (as Cancel does).
        connect(dialog, &QDialog::rejected, this, [this] { pasteText_ = pasteEditor_->toPlainText(); });
        paste_ = dialog;
    }
    {
        // Without the blocker, filling the editor would emit textChanged and write the text back
        // into pasteText_.
        const QSignalBlocker block(pasteEditor_);
        pasteEditor_->setPlainText(pasteText_);
    }
    // open returns at once and doesn't wait for an answer; the outcome arrives later through
    // applyPaste or cancelPaste.
    paste_->open();
    pasteEditor_->setFocus();
}

// Works before the dialog was ever built, since applyPaste reads pasteText_ alone. The blocker
// keeps that string exactly as given, not as the editor hands it back.
void LyricsEditorView::setPasteText(const QString& text) {
    pasteText_ = text;
    if (pasteEditor_) {
        const QSignalBlocker block(pasteEditor_);
        pasteEditor_->setPlainText(text);
    }
}

bool LyricsEditorView::isPastePresented() const { return paste_ && paste_->isVisible(); }

// Replaces all rows, so a paste that yields no lines leaves the editor empty. The duration is
// passed on only when it is finite and above zero; otherwise the parser gets none.
void LyricsEditorView::applyPaste() {
    std::optional<double> duration;
    if (track_ && std::isfinite(track_->duration()) && track_->duration() > 0)
        duration = track_->duration();
    // The old rows are passed in to recover translations, and the assignment happens after the new
    // list is complete. The new rows have new ids, so an id held from before no longer finds a
    // row.
    rows_ = LyricsEditorRows::rowsFromPaste(pasteText_, duration, rows_);
    rebuildRows();
    if (paste_)
        paste_->hide();
}

// Hides the dialog and leaves rows_ untouched.
void LyricsEditorView::cancelPaste() {
    if (paste_)
        paste_->hide();
}

// Returns false just when the manager refuses the lines, and the dialog then stays open. With no
// text in any row, or without a manager or track, it closes with nothing stored and onSaved_ is
// not called.
bool LyricsEditorView::save() {
    const QList<TimedSubtitleLine> lines = LyricsEditorRows::savedLines(rows_);
    if (!lines.isEmpty() && lyrics_ && track_) {
        std::optional<QString> language;
        // The language of the cached lyrics is handed on with the edited lines, because rows carry
        // no language. With nothing cached it stays unset.
        if (const auto cached = lyrics_->cacheStore().cachedLyrics(*track_))
            language = cached->language;
        const bool ok = lyrics_->saveUserLyrics(lines, *track_, origin_, language);
        // The callback hears of success and failure alike, and runs before the dialog is accepted.
        if (onSaved_)
            onSaved_(ok);
        // A refused save keeps the edits on screen; the presenter says so.
        if (!ok)
            return false;
    }
    accept();
    return true;
}

}  // namespace corvanel
