#pragma once

#include <QWidget>
#include <functional>

class QLabel;

namespace corvanel {

class ImportMusicButton;

// The track column with nothing to list: no search results, no playlists
// yet (pointing at the add button below the sidebar), or an empty playlist
// (drop files here, or the import button).
class PlaylistEmptyStateView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { noResults, noPlaylists, noTracks };
    explicit PlaylistEmptyStateView(std::function<void()> importAction, QWidget* parent = nullptr);

    void setMode(Mode mode);
    Mode mode() const { return mode_; }
    QString headline() const;
    ImportMusicButton* importButton() const { return importButton_; }
    // "Click + below to create your first playlist", shown with no playlists.
    QWidget* createPlaylistHint() const { return createHint_; }

private:
    Mode mode_ = Mode::noTracks;
    QLabel* headline_;
    QWidget* createHint_;
    QWidget* tracksHint_;
    ImportMusicButton* importButton_;
};

}  // namespace corvanel
