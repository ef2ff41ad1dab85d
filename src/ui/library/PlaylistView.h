#pragma once

#include "app/AppContext.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QToolButton;

namespace corvanel {

class PlaylistSidebarView;
class PlaylistTrackListModel;
class PlaylistViewState;
class ToastContainerView;
class ToastManager;

// The playlist section: the playlist column, the search and sort header and
// the track list of the selected list, with the view's own toasts 16 px
// above its bottom. Logic lives in PlaylistViewState; this lays it out and
// wires keys, clicks, drags and drops to it.
class PlaylistView : public QWidget {
    Q_OBJECT
public:
    // Asks the user to confirm; `confirmed` runs only on yes. Window-modal,
    // never a nested event loop.
    using Confirmation = std::function<void(QWidget* parent, const QString& title, const QString& message,
                                            const QString& confirmText, std::function<void()> confirmed)>;
    // Asks for a playlist name; `chosen` runs with the text on OK.
    using NameRequest = std::function<void(QWidget* parent, const QString& title, const QString& message,
                                           std::function<void(const QString&)> chosen)>;

    explicit PlaylistView(const AppContext& context, QWidget* parent = nullptr);
    ~PlaylistView() override;

    PlaylistViewState& state() { return *state_; }
    ToastManager& toastManager() { return *toasts_; }
    QListView* trackList() const { return trackList_; }
    PlaylistSidebarView* sidebar() const { return sidebar_; }
    QLineEdit* searchField() const { return search_; }
    ToastContainerView* toastContainer() const { return toastContainer_; }

    void setConfirmation(Confirmation confirmation) { confirm_ = std::move(confirmation); }
    void setNameRequest(NameRequest request) { askName_ = std::move(request); }

    void requestNewPlaylist();
    void requestDeletePlaylist(const QUuid& id);
    void requestMoveCurrentTrackToTrash();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshTracks();
    void refreshHeader();
    void showTrackMenu(const QPoint& pos);
    void importFiles(const QList<QUrl>& urls, const std::shared_ptr<class Playlist>& playlist, std::optional<int> at);

    AppContext context_;
    std::unique_ptr<ToastManager> toasts_;
    std::unique_ptr<PlaylistViewState> state_;
    PlaylistSidebarView* sidebar_ = nullptr;
    QLabel* title_ = nullptr;
    QLineEdit* search_ = nullptr;
    QToolButton* sortButton_ = nullptr;
    QToolButton* newButton_ = nullptr;
    QListView* trackList_ = nullptr;
    PlaylistTrackListModel* model_ = nullptr;
    QLabel* empty_ = nullptr;
    ToastContainerView* toastContainer_ = nullptr;
    Confirmation confirm_;
    NameRequest askName_;
};

// Registers the view as the playlist section's content.
void registerPlaylistView();

}  // namespace corvanel
