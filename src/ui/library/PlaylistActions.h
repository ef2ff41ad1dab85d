#pragma once

#include "ui/kit/AppContext.h"

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <functional>
#include <memory>

class QListView;
class QMenu;
class QWidget;

namespace corvanel {

class FileRevealer;
class ImagePicker;
class LyricShareSheet;
class LyricsManager;
class Playlist;
class PlaylistNameDialog;
class PlaylistTrackListModel;
class PlaylistViewState;
class ToastManager;
class Track;
class TrackMetadataEditView;
struct PodcastEpisodeDetails;

// What the playlist view does on request: a track's context menu and the
// menus and sheets it opens (tag editor, episode information, lyric card,
// file sharing), and the questions asked before a playlist is made, cleared
// or deleted or a track's file is trashed. Menus, sheets and questions
// belong to the host widget.
class PlaylistActions : public QObject {
    Q_OBJECT
public:
    // Asks the user to confirm; `confirmed` runs only on yes. Window-modal,
    // never a nested event loop.
    using Confirmation = std::function<void(QWidget* parent, const QString& title, const QString& message,
                                            const QString& confirmText, std::function<void()> confirmed)>;

    struct Parts {
        PlaylistViewState* state = nullptr;
        ToastManager* toasts = nullptr;           // the view's own
        PlaylistTrackListModel* model = nullptr;  // the shown rows
        QListView* list = nullptr;                // repainted when a row starts playing
        QWidget* host = nullptr;                  // parent of the menus and sheets
    };

    PlaylistActions(const AppContext& context, Parts parts);

    void setConfirmation(Confirmation confirmation) { confirm_ = std::move(confirmation); }
    void setImagePicker(ImagePicker* picker) { imagePicker_ = picker; }
    void setFileRevealer(FileRevealer* revealer) { revealer_ = revealer; }
    // The lyrics manager the share card resolves with (default: the default providers).
    void setLyricsManagerMaker(std::function<std::unique_ptr<LyricsManager>()> maker) {
        makeLyricsManager_ = std::move(maker);
    }

    // The context menu of the shown row (built when it opens), owned by the
    // caller; none for a row without a track.
    QMenu* buildMenu(int row);
    // The tag editor for the track (window-modal); the open one, if any.
    TrackMetadataEditView* editTrack(const std::shared_ptr<Track>& track);
    TrackMetadataEditView* trackEditor() const;
    // The information sheet of a podcast episode, window-modal.
    void showEpisodeDetails(const PodcastEpisodeDetails& details);
    // The lyric share card for the track, window-modal; the open one, if any.
    LyricShareSheet* shareLyrics(const std::shared_ptr<Track>& track);
    LyricShareSheet* lyricShareSheet() const;
    // Offers copy and reveal for a local audio file; a warning toast otherwise.
    void shareTrackFile(const std::shared_ptr<Track>& track);
    QMenu* shareMenu() const;
    void revealInFileManager(const std::shared_ptr<Track>& track);
    // Asks for the new playlist's name; the open question, if any.
    PlaylistNameDialog* requestNewPlaylist();
    PlaylistNameDialog* nameQuestion() const;
    void requestClearPlaylist(const QUuid& id);
    void requestDeletePlaylist(const QUuid& id);
    // Asks, then moves the track's file to the trash.
    void requestMoveToTrash(const std::shared_ptr<Track>& track);
    // The playing track, when the selected list is a playlist.
    void requestMoveCurrentTrackToTrash();

private:
    // A name or title left blank reads "Untitled" / "Unknown" in the questions.
    QString shownName(const Playlist& playlist) const;
    QString shownTitle(const Track& track) const;

    AppContext context_;
    Parts parts_;
    Confirmation confirm_;
    ImagePicker* imagePicker_ = nullptr;
    FileRevealer* revealer_ = nullptr;
    std::function<std::unique_ptr<LyricsManager>()> makeLyricsManager_;
    QPointer<TrackMetadataEditView> editor_;
    QPointer<LyricShareSheet> lyricShareSheet_;
    QPointer<QMenu> shareMenu_;
    QPointer<PlaylistNameDialog> nameQuestion_;
};

}  // namespace corvanel
