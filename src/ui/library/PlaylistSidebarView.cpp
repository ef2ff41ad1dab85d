#include "ui/library/PlaylistSidebarView.h"

#include "model/Playlist.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>

namespace corvanel {

namespace {
// The accent's share of a chosen row's ground.
constexpr double kSelectedRowTint = 0.22;
enum Role { IDRole = Qt::UserRole + 1, FavoriteRole, SelectedRole };
}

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

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), 30);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const ThemeTokens theme = ThemeTokens::current();
        const bool selected = index.data(SelectedRole).toBool();
        const bool hovered = option.state & QStyle::State_MouseOver;
        const QRect r = option.rect.adjusted(4, 2, -4, -2);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (selected || hovered) {
            p->setPen(Qt::NoPen);
            p->setBrush(withOpacity(theme.accent, selected ? kSelectedRowTint : 0.1));
            p->drawRoundedRect(r, 6, 6);
        }
        if (option.state & QStyle::State_HasFocus) {
            p->setPen(QPen(withOpacity(theme.accent, 0.7), 1));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        }
        int x = r.left() + 8;
        if (index.data(FavoriteRole).toBool()) {
            p->drawPixmap(QStyle::visualRect(option.direction, r, QRect(x, r.center().y() - 6, 12, 12)),
                          SymbolIcons::pixmap(QStringLiteral("heart.fill"), QSize(12, 12), theme.accent,
                                              p->device()->devicePixelRatioF()));
            x += 16;
        }
        const QFont font = ThemeTokens::systemFont(12.25, selected ? QFont::DemiBold : QFont::Normal);
        p->setFont(font);
        // The chosen list's name in the accent, readable on its tinted row.
        p->setPen(selected ? readableOn(theme.accent, mixColors(theme.playerBackground, theme.accent, kSelectedRowTint), 4.5)
                           : theme.primaryText);
        const QRect textRect =
            QStyle::visualRect(option.direction, r, QRect(x, r.top(), r.right() - 8 - x, r.height()));
        p->drawText(textRect,
                    Qt::AlignVCenter | QStyle::visualAlignment(option.direction, Qt::AlignLeft) | Qt::TextSingleLine,
                    QFontMetrics(font).elidedText(index.data().toString(), Qt::ElideRight, textRect.width()));
        p->restore();
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        edit->setFont(ThemeTokens::systemFont(12.25));
        edit->setMaxLength(1000);
        return edit;
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override {
        editor->setGeometry(option.rect.adjusted(8, 4, -8, -4));
    }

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
    setItemDelegate(new Delegate(this));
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
    if (state() == QAbstractItemView::EditingState)
        return;  // a rename in progress keeps its row
    std::vector<Model::Row> rows;
    for (const auto& p : playlists)
        if (p->isFavoritesPlaylist())
            rows.push_back({p->id(), p->name(), true, p->trackCount()});
    for (const auto& p : playlists)
        if (!p->isFavoritesPlaylist())
            rows.push_back({p->id(), p->name(), false, p->trackCount()});
    model_->reset(std::move(rows));
    setSelectedPlaylist(model_->selected);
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
    auto text = [this](const char* key) {
        return callbacks_.text ? callbacks_.text(QLatin1String(key)) : QString::fromLatin1(key);
    };
    QMenu menu(this);
    menu.addAction(text("common.rename"), this, [this, id] { startRename(id); });
    menu.addAction(text("playlist.contextMenu.clearPlaylist"), this, [this, id] {
        if (callbacks_.onClearPlaylist)
            callbacks_.onClearPlaylist(id);
    });
    menu.addSeparator();
    menu.addAction(text("common.delete"), this, [this, id] {
        if (callbacks_.onDeletePlaylist)
            callbacks_.onDeletePlaylist(id);
    });
    menu.exec(event->globalPos());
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
}  // namespace

void PlaylistSidebarView::dragEnterEvent(QDragEnterEvent* event) {
    if (localFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void PlaylistSidebarView::dragMoveEvent(QDragMoveEvent* event) {
    const bool onRow = indexAt(event->position().toPoint()).isValid();
    if ((onRow || callbacks_.onDropFolder) && !localFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
    else
        event->ignore();
}

void PlaylistSidebarView::dropEvent(QDropEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const QList<QUrl> files = localFiles(event->mimeData());
    if (files.isEmpty()) {
        event->ignore();
        return;
    }
    if (!index.isValid()) {
        if (!callbacks_.onDropFolder) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        callbacks_.onDropFolder(files);
        return;
    }
    event->acceptProposedAction();
    if (callbacks_.onDropFiles)
        callbacks_.onDropFiles(files, PlaylistIdentifier::custom(idAt(index.row())));
}

}  // namespace corvanel
