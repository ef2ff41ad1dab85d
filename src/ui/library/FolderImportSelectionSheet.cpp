/*
 * Shows the proposed folders as painted, tickable rows and reports the outcome through one of two
 * callbacks. The ticks live in a single place, the set selected_, keyed by folder URL; the model
 * and the delegate hold a reference to the sheet and read that set whenever they are asked, so
 * there is no copy to keep in step. Clicks and Space go through toggleCandidateSelection, which
 * changes the set, has the affected rows repainted and updates the import button. Confirming and
 * cancelling both set finished_ before calling out and then close through finish, so whichever
 * comes first shuts out the other.
 */
#include "ui/library/FolderImportSelectionSheet.h"

#include "model/CommonStringKey.h"
#include "model/LocalizationManager.h"
#include "ui/kit/LayoutMirror.h"
#include "ui/kit/ReadingDirection.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/kit/CountText.h"

#include <QAbstractListModel>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace corvanel {
namespace {

QString text(const QString& key) {
    return LocalizationManager::shared().localizedString(key);
}

// The count picks the wording's key and is also written in the default locale, so digits and
// grouping follow that locale.
QString songCount(int count) {
    return countText(text(rawValue(songCountKey(count))), QLocale().toString(count));
}

constexpr int kRowHeight = 56;

}  // namespace

// A read-only window on the sheet's candidates and ticks. The candidates stay as they were after
// construction, so no row insertions or resets are signalled; only ticks change.
class FolderImportSelectionSheet::Model : public QAbstractListModel {
public:
    explicit Model(FolderImportSelectionSheet& sheet) : sheet_(sheet) {}
    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat list: a valid parent is a row, and rows have no children.
        return parent.isValid() ? 0 : int(sheet_.selection_.candidates.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const auto& c = sheet_.selection_.candidates[index.row()];
        switch (role) {
        // The delegate paints from the candidate itself, so these texts serve other readers of the
        // model, such as accessibility tools.
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return c.playlistName;
        case Qt::CheckStateRole:
            return sheet_.selected_.contains(c.url) ? Qt::Checked : Qt::Unchecked;
        case Qt::ToolTipRole:
            return c.url.toLocalFile();
        default:
            return {};
        }
    }
    // No roles are named, which tells the view that every role of the row may have changed.
    void changed(int row) { Q_EMIT dataChanged(index(row), index(row)); }

private:
    FolderImportSelectionSheet& sheet_;
};

// Draws one row: tick, folder symbol, name with an optional badge, and the song count below. It
// reads the sheet directly instead of going through the model's roles.
class FolderImportSelectionSheet::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(FolderImportSelectionSheet& sheet) : QStyledItemDelegate(&sheet), sheet_(sheet) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The height must stay the same for every row, because the list is told its item sizes are
        // uniform.
        return QSize(option.rect.width(), kRowHeight);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (index.row() >= sheet_.selection_.candidates.size())
            return;
        const auto& c = sheet_.selection_.candidates[index.row()];
        const bool checked = sheet_.selected_.contains(c.url);
        const ThemeTokens theme = ThemeTokens::current();
        const QRect r = option.rect;
        const qreal dpr = p->device()->devicePixelRatioF();
        // The painter is shared by the rows of the view; without this save and the restore at the
        // end, font, pen and antialiasing would carry over into the next row.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(r, withOpacity(theme.accent, 0.06));
        if (option.state & QStyle::State_HasFocus) {
            p->setPen(QPen(withOpacity(theme.accent, 0.6), 1));
            // The half-pixel inset puts the one-pixel pen on whole pixels inside the row, so the
            // edges stay sharp and are not clipped.
            p->drawRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        // Laid out left to right, then mirrored with the row where it reads right to left.
        const Qt::LayoutDirection dir = option.direction;
        // Takes left-to-right coordinates. In a row 480 wide starting at 0, the tick at 16 with
        // width 18 lands at 480 - 16 - 18 = 446 when mirrored.
        const auto place = [&](const QRectF& logical) { return LayoutMirror::visualRect(dir, r, logical); };
        // The running left edge: the tick starts at 16, the folder symbol at 46 and the texts at
        // 76, counted from the row's left.
        int x = r.left() + 16;
        const int cy = r.center().y();
        p->drawPixmap(place(QRect(x, cy - 9, 18, 18)).toRect(),
                      SymbolIcons::pixmap(checked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"),
                                          QSize(18, 18), checked ? theme.accent : theme.secondaryText, dpr));
        x += 18 + 12;
        p->drawPixmap(place(QRect(x, cy - 9, 18, 18)).toRect(),
                      SymbolIcons::pixmap(QStringLiteral("folder.fill"), QSize(18, 18), withOpacity(theme.accent, 0.85),
                                          dpr));
        x += 18 + 12;
        const int right = r.right() - 16 - 8;
        const QFont nameFont = ThemeTokens::systemFont(13, QFont::DemiBold);
        const QFont badgeFont = ThemeTokens::systemFont(10, QFont::DemiBold);
        const QString badge = c.alreadyImported ? text(QStringLiteral("playlist.dropzone.folderAlreadyImported")) : QString();
        // Room kept for the badge before the name is cut: 12 for the padding inside the pill and 6
        // for the gap before it. A badge text 60 wide takes 78; in a row 480 wide the name then
        // has 455 - 76 - 78 = 301.
        const int badgeWidth = badge.isEmpty() ? 0 : QFontMetrics(badgeFont).horizontalAdvance(badge) + 12 + 6;
        const QFontMetrics nm(nameFont);
        // Line breaks and runs of blanks in the name become single spaces, as it has one line
        // only. The lower bound of 0 covers a row too narrow for the badge.
        const QString name =
            ReadingDirection::elided(nm, c.playlistName.simplified(), Qt::ElideRight, std::max(0, right - x - badgeWidth), dir);
        const int nameTop = cy - nm.height() - 1;
        p->setFont(nameFont);
        p->setPen(theme.primaryText);
        p->drawText(place(QRect(x, nameTop, nm.horizontalAdvance(name) + 1, nm.height())),
                    LayoutMirror::leading(dir) | Qt::AlignVCenter, name);
        if (!badge.isEmpty()) {
            const QFontMetrics bm(badgeFont);
            const QRectF pill = place(QRectF(x + nm.horizontalAdvance(name) + 6, nameTop + (nm.height() - bm.height() - 4) / 2.0,
                                             bm.horizontalAdvance(badge) + 12, bm.height() + 4));
            QPainterPath capsule;
            capsule.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
            p->fillPath(capsule, withOpacity(theme.secondaryText, 0.18));
            p->setFont(badgeFont);
            p->setPen(theme.secondaryText);
            p->drawText(pill, Qt::AlignCenter, badge);
        }
        p->setFont(ThemeTokens::systemFont(11));
        p->setPen(theme.secondaryText);
        p->drawText(place(QRect(x, cy + 2, std::max(0, right - x), nm.height())),
                    LayoutMirror::leading(dir) | Qt::AlignTop, songCount(c.directMediaCount));
        p->setPen(withOpacity(theme.secondaryText, 0.12));
        p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        p->restore();
    }

private:
    FolderImportSelectionSheet& sheet_;
};

// The ticks are filled in first, since the model, the delegate and the import button's first state
// all depend on them.
FolderImportSelectionSheet::FolderImportSelectionSheet(FolderImportSelection selection, std::function<void()> onCancel,
                                                       ImportCallback onImport, QWidget* parent)
    : QDialog(parent),
      selection_(std::move(selection)),
      onCancel_(std::move(onCancel)),
      onImport_(std::move(onImport)) {
    // Folders imported before are still listed and can be ticked by hand; they only start
    // unticked. Three candidates with one already imported open with two ticks.
    for (const auto& c : selection_.candidates)
        if (!c.alreadyImported)
            selected_.insert(c.url);
    const ThemeTokens theme = ThemeTokens::current();
    setWindowTitle(text(QStringLiteral("common.importFolder")));
    setWindowModality(Qt::WindowModal);
    setFixedSize(480, 540);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.background);
    pal.setColor(QPalette::Base, theme.background);
    setPalette(pal);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(SymbolIcons::pixmap(QStringLiteral("folder.badge.plus"), QSize(22, 22), theme.accent,
                                        devicePixelRatioF()));
    header->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(text(QStringLiteral("common.importFolder")), this);
    title->setFont(ThemeTokens::systemFont(15, QFont::DemiBold));
    QPalette tp = title->palette();
    tp.setColor(QPalette::WindowText, theme.primaryText);
    title->setPalette(tp);
    // A path that ends in a slash, such as the root itself, has no file name; the whole path is
    // shown then.
    QString folderName = QFileInfo(selection_.rootURL.toLocalFile()).fileName();
    if (folderName.isEmpty())
        folderName = selection_.rootURL.toLocalFile();
    subtitle_ = folderName.simplified();
    auto* subtitle = new QLabel(this);
    // Otherwise QLabel would guess the format, and a folder name that looks like markup would be
    // rendered as such.
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setFont(ThemeTokens::systemFont(12));
    // The limit of 400 stays below the room left in the header: 480 minus 32 for margins, 22 for
    // the symbol and 10 for spacing is 416. The uncut name stays in subtitle_.
    subtitle->setText(
        ReadingDirection::elided(QFontMetrics(subtitle->font()), subtitle_, Qt::ElideMiddle, 400, layoutDirection()));
    subtitle->setToolTip(selection_.rootURL.toLocalFile());
    // A folder name in Latin letters still lines up under the title.
    subtitle->setAlignment(LayoutMirror::leading(layoutDirection()) | Qt::AlignVCenter);
    tp.setColor(QPalette::WindowText, theme.secondaryText);
    subtitle->setPalette(tp);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);
    auto line = [this, &theme] {
        auto* divider = new QFrame(this);
        divider->setFixedHeight(1);
        divider->setAutoFillBackground(true);
        QPalette dp = divider->palette();
        dp.setColor(QPalette::Window, withOpacity(theme.secondaryText, 0.2));
        divider->setPalette(dp);
        return divider;
    };
    column->addWidget(line());

    model_ = new Model(*this);
    list_ = new QListView(this);
    list_->setModel(model_);
    list_->setItemDelegate(new Delegate(*this));
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    // Without tracking and hover events the delegate would not get the mouse-over state for its
    // highlight.
    list_->setMouseTracking(true);
    list_->setAttribute(Qt::WA_Hover);
    // Ticks are kept apart from the view's own selection. The current row still moves with the
    // arrow keys, and Space acts on it.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setAccessibleName(text(QStringLiteral("common.importFolder")));
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // The whole row is the target, not only the tick symbol.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.row() < selection_.candidates.size())
            toggleCandidateSelection(selection_.candidates[index.row()].url);
    });
    list_->installEventFilter(this);
    column->addWidget(list_, 1);
    column->addWidget(line());

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 16, 16, 16);
    footer->setSpacing(12);
    footer->addStretch(1);
    cancel_ = new QPushButton(text(QStringLiteral("common.cancel")), this);
    // Buttons in a dialog are auto-default unless told otherwise, and a focused Cancel would then
    // take over Enter from the import button.
    cancel_->setAutoDefault(false);
    import_ = new QPushButton(text(QStringLiteral("common.importFolder")), this);
    import_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &FolderImportSelectionSheet::cancel);
    connect(import_, &QPushButton::clicked, this, &FolderImportSelectionSheet::confirmFolderImport);
    footer->addWidget(cancel_);
    footer->addWidget(import_);
    column->addLayout(footer);
    import_->setEnabled(!selected_.isEmpty());
    // Gives Space a row to act on from the start; an empty proposal has no row 0.
    if (!selection_.candidates.isEmpty())
        list_->setCurrentIndex(model_->index(0));
    list_->setFocus();
}

FolderImportSelectionSheet::~FolderImportSelectionSheet() = default;

QString FolderImportSelectionSheet::headerSubtitle() const {
    return subtitle_;
}

// Flips one folder's tick and does nothing once the sheet has answered. QSet::remove returns false
// when the URL was absent, and that is the case in which it is added.
void FolderImportSelectionSheet::toggleCandidateSelection(const QUrl& url) {
    if (finished_)
        return;
    if (!selected_.remove(url))
        selected_.insert(url);
    // The loop runs on after a match, because candidates with the same URL share one tick and each
    // of their rows needs repainting.
    for (int i = 0; i < selection_.candidates.size(); ++i)
        if (selection_.candidates[i].url == url)
            model_->changed(i);
    import_->setEnabled(!selected_.isEmpty());
}

// Walks the candidates and not the set, since QSet has no dependable order: with A, B and C
// offered, ticking C and then A still yields A, C. Without ticks the sheet stays open.
void FolderImportSelectionSheet::confirmFolderImport() {
    if (finished_ || selected_.isEmpty())
        return;
    QList<FolderPlaylistCandidate> kept;
    for (const auto& c : selection_.candidates)
        if (selected_.contains(c.url))
            kept << c;
    // Set before the callback, so a callback that calls back into the sheet meets the guard and
    // cannot trigger a second answer.
    finished_ = true;
    if (onImport_)
        onImport_(kept);
    finish();
}

void FolderImportSelectionSheet::cancel() {
    if (finished_)
        return;
    finished_ = true;
    if (onCancel_)
        onCancel_();
    finish();
}

// QDialog's own ways of dismissal, such as the window's close button, arrive here and so run
// onCancel too.
void FolderImportSelectionSheet::reject() {
    cancel();
}

// Calls done directly, because going through reject would lead back to cancel. The result code is
// Rejected even after an import, so callers must rely on the callbacks to tell the two apart.
void FolderImportSelectionSheet::finish() {
    QDialog::done(QDialog::Rejected);
}

bool FolderImportSelectionSheet::eventFilter(QObject* watched, QEvent* event) {
    // The list would take Space for its own selection: it toggles the row.
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space) {
        // Handled by the sheet and reported as consumed, so the list never sees this key press.
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void FolderImportSelectionSheet::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
        // Without a current row, as in an empty list, Space goes on to QDialog.
        if (list_->currentIndex().isValid() && list_->currentIndex().row() < selection_.candidates.size()) {
            toggleCandidateSelection(selection_.candidates[list_->currentIndex().row()].url);
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Returning here keeps QDialog from also clicking the default button for the same key
        // press.
        confirmFolderImport();
        return;
    case Qt::Key_Escape:
        cancel();
        return;
    default:
        break;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace corvanel
