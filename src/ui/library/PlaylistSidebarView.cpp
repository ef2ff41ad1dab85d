#include "ui/library/PlaylistSidebarView.h"

#include "model/Playlist.h"
#include "platform/files/DirectoryListing.h"
#include "ui/library/DropTargetOverlayView.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/GlowRenderer.h"
#include "ui/kit/ReadingDirection.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>

namespace corvanel {

namespace {
enum Role { IDRole = Qt::UserRole + 1, FavoriteRole, SelectedRole };

// A row's padding around its content: leading, top, trailing, bottom.
constexpr int kLeading = 16;
constexpr int kTop = 10;
constexpr int kTrailing = 12;
constexpr int kBottom = 8;
constexpr int kRowGap = 2;       // between rows
constexpr int kListPadding = 8;  // above the first row and below the last
// Kept free below the rows, however many there are, for folders to drop on.
constexpr int kFreeArea = 44;
constexpr double kGlowRadius = 6;
constexpr double kGlowOpacity = 0.8;

QFont rowFont() { return ThemeTokens::systemFont(12.25); }

// The name's colour: the accent when chosen (darkened until it reads on the
// column's ground, as on light themes with a light accent), the brightened
// accent under the pointer, else the secondary text.
QColor nameColor(const ThemeTokens& theme, bool selected, bool hovered) {
    if (selected)
        return readableOn(theme.accent, theme.background, 4.5);
    if (hovered)
        return theme.accentBright;
    return theme.secondaryText;
}
}  // namespace

class PlaylistSidebarView::Model : public QAbstractListModel {
public:
    struct Row {
        QUuid id;
        QString name;
        bool favorites = false;
        int count = 0;
    };
    std::vector<Row> rows;
    std::optional<PlaylistIdentifier> selected;
    std::function<void(const QUuid&, const QString&)> rename;

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= int(rows.size()))
            return {};
        const Row& r = rows[std::size_t(index.row())];
        switch (role) {
            case Qt::DisplayRole:
            case Qt::EditRole:
            case Qt::AccessibleTextRole:
            case Qt::ToolTipRole: return r.name;
            case IDRole: return r.id;
            case FavoriteRole: return r.favorites;
            case SelectedRole: return selected && *selected == PlaylistIdentifier::custom(r.id);
            default: return {};
        }
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QAbstractListModel::flags(index) | Qt::ItemIsDropEnabled;
        if (index.isValid() && !rows[std::size_t(index.row())].favorites)
            f |= Qt::ItemIsEditable;
        return f;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole || !index.isValid())
            return false;
        // Plain text on one line; a blank name changes nothing.
        QString name = value.toString();
        name.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
        name = name.trimmed();
        Row& r = rows[std::size_t(index.row())];
        if (name.isEmpty() || name == r.name)
            return false;
        const QUuid id = r.id;
        if (rename)
            rename(id, name);  // the host reloads; rows are rebuilt from it
        return true;
    }
    void reset(std::vector<Row> fresh) {
        beginResetModel();
        rows = std::move(fresh);
        endResetModel();
    }
};

class PlaylistSidebarView::Delegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The row being renamed: its name gives way to "[" field "]".
    mutable QPersistentModelIndex editing;
    // The row a drag of files is over: what a drop would go into.
    QPersistentModelIndex dropTarget;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), QFontMetrics(rowFont()).height() + kTop + kBottom + kRowGap);
    }
    // The row without the gap below it.
    static QRect rowRect(const QRect& itemRect) { return itemRect.adjusted(0, 0, 0, -kRowGap); }
    static QRect contentRect(const QRect& itemRect) {
        return rowRect(itemRect).adjusted(kLeading, kTop, -kTrailing, -kBottom);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ThemeTokens theme = ThemeTokens::current();
        const bool selected = index.data(SelectedRole).toBool();
        const bool target = dropTarget.isValid() && dropTarget == index;
        const bool hovered = (option.state & QStyle::State_MouseOver) || target;
        const QRect row = rowRect(option.rect);
        const QRect content = contentRect(option.rect);
        const QFont font = rowFont();
        const QFontMetrics metrics(font);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setFont(font);
        if (target) {
            // Where the dragged files would go: a tinted, framed row.
            p->setPen(QPen(withOpacity(theme.accent, 0.9), 1.5));
            p->setBrush(withOpacity(theme.accent, 0.18));
            p->drawRoundedRect(QRectF(row).adjusted(2.75, 0.75, -2.75, -0.75), 4, 4);
            p->setBrush(Qt::NoBrush);
        }
        if (editing.isValid() && editing == index) {
            // "[" and "]" hold the field between them; the field draws itself.
            p->setPen(theme.secondaryText);
            p->drawText(content, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, QStringLiteral("["));
            p->drawText(content, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, QStringLiteral("]"));
        } else {
            // No fill: the chosen and the hovered row show by the name's
            // colour and the accent glow around what the row draws.
            const bool favorite = index.data(FavoriteRole).toBool();
            const double dpr = p->device()->devicePixelRatioF();
            const int heart = 10;
            int x = content.left();
            QRect heartRect;
            if (favorite) {
                heartRect = QStyle::visualRect(option.direction, content,
                                               QRect(x, content.center().y() - heart / 2, heart, heart));
                x += heart + 6;
            }
            const QRect textRect = QStyle::visualRect(
                option.direction, content, QRect(x, content.top(), std::max(0, content.right() - x + 1), content.height()));
            const Qt::Alignment leading = QStyle::visualAlignment(option.direction, Qt::AlignLeft);
            const QString name = ReadingDirection::elided(metrics, index.data().toString(), Qt::ElideRight,
                                                         textRect.width(), option.direction);
            const QPixmap heartPixmap =
                favorite ? SymbolIcons::pixmap(QStringLiteral("heart.fill"), QSize(heart, heart), theme.accent, dpr)
                         : QPixmap();
            if (selected || hovered) {
                QImage mask(row.size() * dpr, QImage::Format_ARGB32_Premultiplied);
                mask.setDevicePixelRatio(dpr);
                mask.fill(Qt::transparent);
                {
                    QPainter m(&mask);
                    m.translate(-row.topLeft());
                    m.setFont(font);
                    m.setPen(Qt::black);
                    m.drawText(textRect, Qt::AlignVCenter | leading | Qt::TextSingleLine, name);
                    if (favorite)
                        m.drawPixmap(heartRect, heartPixmap);
                }
                GlowRenderer::drawGlow(*p, row.topLeft(),
                                       QStringLiteral("sidebar:%1:%2:%3x%4:%5")
                                           .arg(name)
                                           .arg(favorite)
                                           .arg(row.width())
                                           .arg(row.height())
                                           .arg(int(option.direction)),
                                       mask, kGlowRadius, withOpacity(theme.accent, kGlowOpacity));
            }
            if (favorite)
                p->drawPixmap(heartRect, heartPixmap);
            p->setPen(nameColor(theme, selected, hovered));
            p->drawText(textRect, Qt::AlignVCenter | leading | Qt::TextSingleLine, name);
        }
        if (option.state & QStyle::State_HasFocus) {
            if (const auto* view = qobject_cast<const QWidget*>(option.widget); view && FocusRing::isShown(view))
                FocusRing::paint(*p, QRectF(row).adjusted(2, 0, -2, 0), 4.0, theme.background);
        }
        p->restore();
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const ThemeTokens theme = ThemeTokens::current();
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        edit->setFont(rowFont());
        edit->setMaxLength(1000);
        edit->setPlaceholderText(placeholder);
        // Plain: no border, no ground of its own.
        edit->setAutoFillBackground(false);
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Base, Qt::transparent);
        pal.setColor(QPalette::Text, theme.primaryText);
        pal.setColor(QPalette::PlaceholderText, withOpacity(theme.secondaryText, 0.8));
        edit->setPalette(pal);
        editing = index;
        return edit;
    }
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override {
        editing = QPersistentModelIndex();
        QStyledItemDelegate::destroyEditor(editor, index);
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // Between the brackets, 2 px from each.
        const QRect content = contentRect(option.rect);
        const int bracket = QFontMetrics(rowFont()).horizontalAdvance(QLatin1Char('[')) + 2;
        editor->setGeometry(content.adjusted(bracket, -2, -bracket, 2));
    }

    QString placeholder;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        // Focus leaving the editor neither commits nor closes it: a click
        // elsewhere must not rename by accident, nor lose the typed text.
        if (event->type() == QEvent::FocusOut)
            return false;
        return QStyledItemDelegate::eventFilter(object, event);
    }
};

PlaylistSidebarView::PlaylistSidebarView(Callbacks callbacks, QWidget* parent)
    : QListView(parent), callbacks_(std::move(callbacks)), model_(new Model) {
    model_->setParent(this);
    model_->rename = [this](const QUuid& id, const QString& name) {
        if (callbacks_.onRenamePlaylist)
            callbacks_.onRenamePlaylist(id, name);
    };
    setModel(model_);
    delegate_ = new Delegate(this);
    delegate_->placeholder =
        callbacks_.text ? callbacks_.text(QStringLiteral("playlist.alert.newPlaylist.placeholder")) : QString();
    setItemDelegate(delegate_);
    setViewportMargins(0, kListPadding, 0, kFreeArea);
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DropOnly);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAccessibleName(callbacks_.text ? callbacks_.text(QStringLiteral("playlist.window.title")) : QString());
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (callbacks_.onSelect)
            callbacks_.onSelect(PlaylistIdentifier::custom(idAt(index.row())));
    });
    connect(this, &QListView::activated, this, [this](const QModelIndex& index) {
        if (callbacks_.onSelect)
            callbacks_.onSelect(PlaylistIdentifier::custom(idAt(index.row())));
    });
}

PlaylistSidebarView::~PlaylistSidebarView() = default;

void PlaylistSidebarView::setPlaylists(const std::vector<std::shared_ptr<Playlist>>& playlists) {
    // The reset below closes the field; it opens again on the same playlist
    // with the text typed so far, and focus goes back where it was.
    QUuid renaming;
    QString typed;
    int cursor = 0;
    QPointer<QWidget> focus = QApplication::focusWidget();
    if (auto* field = delegate_->editing.isValid() ? qobject_cast<QLineEdit*>(indexWidget(delegate_->editing)) : nullptr) {
        renaming = idAt(delegate_->editing.row());
        typed = field->text();
        cursor = field->cursorPosition();
        if (focus == field)
            focus = nullptr;
    }
    std::vector<Model::Row> rows;
    for (const auto& p : playlists)
        if (p->isFavoritesPlaylist())
            rows.push_back({p->id(), p->name(), true, p->trackCount()});
    for (const auto& p : playlists)
        if (!p->isFavoritesPlaylist())
            rows.push_back({p->id(), p->name(), false, p->trackCount()});
    model_->reset(std::move(rows));
    setSelectedPlaylist(model_->selected);
    if (renaming.isNull() || rowOf(renaming) < 0)
        return;
    startRename(renaming);
    if (auto* field = qobject_cast<QLineEdit*>(indexWidget(model_->index(rowOf(renaming))))) {
        field->setText(typed);
        field->setCursorPosition(cursor);
    }
    if (focus)
        focus->setFocus();
}

void PlaylistSidebarView::rebuild(const std::vector<std::shared_ptr<Playlist>>& playlists) {
    dropRename();
    setPlaylists(playlists);
}

void PlaylistSidebarView::dropRename() {
    if (delegate_->editing.isValid())
        if (QWidget* field = indexWidget(delegate_->editing))
            closeEditor(field, QAbstractItemDelegate::RevertModelCache);
}

bool PlaylistSidebarView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    // A rename started on another row moves the field there; the text typed
    // on the first row is dropped (the base refuses while a field is open).
    const bool starts = trigger == AllEditTriggers || (editTriggers() & trigger);
    if (starts && index.isValid() && state() == EditingState && delegate_->editing.isValid() &&
        index != QModelIndex(delegate_->editing) && (model_->flags(index) & Qt::ItemIsEditable))
        dropRename();
    return QListView::edit(index, trigger, event);
}

void PlaylistSidebarView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    // A click on another row selects it and leaves the rename as it is: the
    // base would commit the typed name and close the field.
    if (state() == EditingState) {
        viewport()->update();
        return;
    }
    QListView::currentChanged(current, previous);
}

void PlaylistSidebarView::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton ? QPersistentModelIndex(indexAt(event->position().toPoint()))
                                                 : QPersistentModelIndex();
    QListView::mousePressEvent(event);
}

void PlaylistSidebarView::mouseReleaseEvent(QMouseEvent* event) {
    // While a field is open the base reports no click: the row clicked is
    // chosen all the same, and the rename stays as it is.
    const bool renaming = state() == EditingState;
    const QModelIndex index = indexAt(event->position().toPoint());
    QListView::mouseReleaseEvent(event);
    if (renaming && event->button() == Qt::LeftButton && index.isValid() && index == QModelIndex(pressed_) &&
        index != QModelIndex(delegate_->editing) && callbacks_.onSelect)
        callbacks_.onSelect(PlaylistIdentifier::custom(idAt(index.row())));
    pressed_ = QPersistentModelIndex();
}

void PlaylistSidebarView::setSelectedPlaylist(const std::optional<PlaylistIdentifier>& selected) {
    model_->selected = selected;
    const int row = selected && selected->kind() == PlaylistIdentifier::Kind::custom ? rowOf(selected->uuid()) : -1;
    if (row >= 0 && state() != QAbstractItemView::EditingState)
        setCurrentIndex(model_->index(row));
    viewport()->update();
}

int PlaylistSidebarView::rowOf(const QUuid& id) const {
    for (std::size_t i = 0; i < model_->rows.size(); ++i)
        if (model_->rows[i].id == id)
            return int(i);
    return -1;
}

QUuid PlaylistSidebarView::idAt(int row) const {
    return row >= 0 && row < int(model_->rows.size()) ? model_->rows[std::size_t(row)].id : QUuid();
}

void PlaylistSidebarView::startRename(const QUuid& id) {
    const int row = rowOf(id);
    if (row >= 0)
        edit(model_->index(row));
}

void PlaylistSidebarView::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid() || index.data(FavoriteRole).toBool())
        return;
    const QUuid id = idAt(index.row());
    QMenu menu(this);
    fillRowMenu(&menu, id);
    menu.exec(event->globalPos());
}

void PlaylistSidebarView::fillRowMenu(QMenu* menu, const QUuid& id) {
    auto text = [this](const char* key) {
        return callbacks_.text ? callbacks_.text(QLatin1String(key)) : QString::fromLatin1(key);
    };
    const QColor ink = ThemeTokens::current().primaryText;
    auto icon = [&ink](const char* name) { return SymbolIcons::icon(QLatin1String(name), ink); };
    menu->addAction(icon("pencil"), text("common.rename"), this, [this, id] { startRename(id); });
    menu->addSeparator();
    menu->addAction(icon("eraser.line.dashed.fill"), text("playlist.contextMenu.clearPlaylist"), this, [this, id] {
        if (callbacks_.onClearPlaylist)
            callbacks_.onClearPlaylist(id);
    });
    menu->addAction(icon("document.on.trash"), text("common.delete"), this, [this, id] {
        if (callbacks_.onDeletePlaylist)
            callbacks_.onDeletePlaylist(id);
    });
}

void PlaylistSidebarView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete &&
        state() != QAbstractItemView::EditingState && currentIndex().isValid() &&
        !currentIndex().data(FavoriteRole).toBool()) {
        if (callbacks_.onDeletePlaylist)
            callbacks_.onDeletePlaylist(idAt(currentIndex().row()));
        return;
    }
    QListView::keyPressEvent(event);
}

namespace {
QList<QUrl> localFiles(const QMimeData* data) {
    QList<QUrl> files;
    if (data && data->hasUrls())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files << url;
    return files;
}

bool isFolder(const QUrl& url) {
    return DirectoryListing::kindOf(url.toLocalFile()) == DirectoryEntry::Kind::directory;
}
}  // namespace

int PlaylistSidebarView::freeAreaHeight() { return kFreeArea; }

int PlaylistSidebarView::dropTargetRow() const {
    return delegate_->dropTarget.isValid() ? delegate_->dropTarget.row() : -1;
}

QModelIndex PlaylistSidebarView::rowUnder(const QPoint& at) const {
    // Beside a row (over the scroll bar) still counts as on it; above or
    // below the shown rows is the free area.
    if (at.y() < 0 || at.y() >= viewport()->height())
        return {};
    return indexAt(QPoint(std::clamp(at.x(), 0, std::max(0, viewport()->width() - 1)), at.y()));
}

bool PlaylistSidebarView::event(QEvent* event) {
    // Drags over the column's own margins, the free strip at its foot above
    // all: outside the rows. Those over the viewport arrive through the
    // handlers below (and, when refused there, pass on up as they came).
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop: {
            auto* drag = static_cast<QDropEvent*>(event);
            const QPoint at = drag->position().toPoint();
            if (viewport()->geometry().contains(at))
                break;
            const QPoint inViewport = viewport()->mapFrom(this, at);
            if (event->type() == QEvent::Drop) {
                dropAt(drag, inViewport);
                return true;
            }
            if (event->type() == QEvent::DragEnter)
                dragEntered(drag->mimeData());
            dragOver(drag, inViewport);
            return true;
        }
        case QEvent::DragLeave:
            dragLeft();
            return true;
        default: break;
    }
    return QListView::event(event);
}

void PlaylistSidebarView::dragEntered(const QMimeData* data) {
    const QList<QUrl> files = localFiles(data);
    dragHoldsFolder_ = std::any_of(files.begin(), files.end(), isFolder);
}

void PlaylistSidebarView::dragEnterEvent(QDragEnterEvent* event) {
    dragEntered(event->mimeData());
    dragOver(event, event->position().toPoint());
}

void PlaylistSidebarView::dragMoveEvent(QDragMoveEvent* event) {
    QListView::dragMoveEvent(event);  // scrolls the rows near the edges
    dragOver(event, event->position().toPoint());
}

void PlaylistSidebarView::dragLeaveEvent(QDragLeaveEvent* event) {
    QListView::dragLeaveEvent(event);
    dragLeft();
}

void PlaylistSidebarView::dropEvent(QDropEvent* event) { dropAt(event, event->position().toPoint()); }

void PlaylistSidebarView::dragOver(QDropEvent* event, const QPoint& at) {
    if (localFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        showDropTarget({}, false);
        return;
    }
    dragInside_ = true;
    const QModelIndex row = rowUnder(at);
    const bool makesPlaylists =
        !row.isValid() && callbacks_.onDropFolder && (dragHoldsFolder_ || model_->rows.empty());
    showDropTarget(row, makesPlaylists);
    if (row.isValid() || makesPlaylists) {
        event->acceptProposedAction();
        return;
    }
    // Plain files outside the rows: refused here, and kept from the window
    // behind, which would do something the column does not show.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
}

void PlaylistSidebarView::dragLeft() {
    // Passing between the rows and the strip at the foot, the drag leaves one
    // part of the column for another at once: the zone stays unless no part
    // takes the drag up again.
    dragInside_ = false;
    QTimer::singleShot(0, this, [this] {
        if (!dragInside_)
            showDropTarget({}, false);
    });
}

void PlaylistSidebarView::dropAt(QDropEvent* event, const QPoint& at) {
    stopAutoScroll();
    dragInside_ = false;
    showDropTarget({}, false);
    const QList<QUrl> files = localFiles(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    if (const QModelIndex row = rowUnder(at); row.isValid()) {
        event->acceptProposedAction();
        if (callbacks_.onDropFiles)
            callbacks_.onDropFiles(files, PlaylistIdentifier::custom(idAt(row.row())));
        return;
    }
    // Folders become playlists; on a column without any, plain files make
    // the first one.
    QList<QUrl> making;
    std::copy_if(files.begin(), files.end(), std::back_inserter(making), isFolder);
    if (making.isEmpty() && model_->rows.empty())
        making = files;
    if (making.isEmpty() || !callbacks_.onDropFolder) {
        event->setDropAction(Qt::IgnoreAction);
        event->accept();
        return;
    }
    event->acceptProposedAction();
    callbacks_.onDropFolder(making);
}

void PlaylistSidebarView::showDropTarget(const QModelIndex& row, bool column) {
    if (QModelIndex(delegate_->dropTarget) != row) {
        const QModelIndex before = delegate_->dropTarget;
        delegate_->dropTarget = row;
        if (before.isValid())
            viewport()->update(visualRect(before));
        if (row.isValid())
            viewport()->update(visualRect(row));
    }
    setDropTargeted(column);
}

void PlaylistSidebarView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    if (dropOverlay_)
        dropOverlay_->setGeometry(rect());
}

void PlaylistSidebarView::setDropTargeted(bool targeted) {
    if (targeted == (dropOverlay_ != nullptr))
        return;
    if (!targeted) {
        delete dropOverlay_;
        dropOverlay_ = nullptr;
        return;
    }
    // Each drag starts the zone afresh, from its resting look.
    auto text = [this](const char* key) {
        return callbacks_.text ? callbacks_.text(QLatin1String(key)) : QString::fromLatin1(key);
    };
    dropOverlay_ = new DropTargetOverlayView(text("playlist.dropzone.dropFolderCreate"),
                                             text("playlist.dropzone.releaseToImport"), this);
    dropOverlay_->setGeometry(rect());
    dropOverlay_->show();
    dropOverlay_->raise();
}

}  // namespace corvanel
