/*
 * Carries out what the user asks of tracks and playlists, putting a menu, a dialog or a
 * confirmation in between where one is needed. The work itself is done by the operations reached
 * through parts_.state. Clearing, deleting and moving to the trash go through confirm_, and the
 * operation sits in the callback handed to it. The share menu, the track editor, the lyric sheet
 * and the name question are each remembered in a member, so a new request closes the earlier one
 * first. Nothing here blocks: callbacks run later and therefore capture by value.
 */
#include "ui/library/PlaylistActions.h"

#include "model/LocalizationManager.h"
#include "model/Playlist.h"
#include "model/ToastManager.h"
#include "model/Track.h"
#include "platform/desktop/FileRevealer.h"
#include "player/PlayerManager.h"
#include "ui/kit/DestructiveConfirmation.h"
#include "ui/kit/PodcastEpisodeDetailsView.h"
#include "ui/kit/ReadingDirection.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeTokens.h"
#include "ui/library/PlaylistNameDialog.h"
#include "ui/library/PlaylistTrackListModel.h"
#include "ui/library/PlaylistViewState.h"
#include "ui/library/TrackMetadataEditView.h"
#include "ui/lyrics/LyricShareSheet.h"
#include "web/PodcastEpisodeDetails.h"

#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>

namespace corvanel {
namespace {

void defaultConfirmation(QWidget* parent, const QString& title, const QString& message, const QString& confirmText,
                         std::function<void()> confirmed) {
    askBeforeDestroying(parent, DestructiveQuestion{title, message, confirmText, {}}, std::move(confirmed));
}

}  // namespace

// Being a child of the host, this object is destroyed with it. The default confirmation is in
// place from the start, so confirm_ can be called without a check.
PlaylistActions::PlaylistActions(const AppContext& context, Parts parts)
    : QObject(parts.host),
      context_(context),
      parts_(parts),
      confirm_(defaultConfirmation) {}

// Builds the menu for one row, or returns null when the row has no track. The menu comes back
// unshown, with the host as parent and no delete-on-close, so the caller has to show it and
// dispose of it; otherwise it stays until the host goes.
QMenu* PlaylistActions::buildMenu(int row) {
    const auto track = parts_.model->trackAt(row);
    if (!track)
        return nullptr;
    const ThemeTokens theme = ThemeTokens::current();
    // Both helpers are used only while the menu is being built, which is why capturing the local
    // theme by reference works.
    auto icon = [&theme](const char* name) { return SymbolIcons::icon(QLatin1String(name), theme.primaryText); };
    auto text = [this](const char* key) { return parts_.state->text(QLatin1String(key)); };
    auto* menu = new QMenu(parts_.host);
    // playTrack takes a row, so this entry keeps the number. The track entries hold a shared
    // pointer instead, which keeps the track alive as long as the menu does.
    menu->addAction(icon("play.fill"), text("playlist.contextMenu.play"), this, [this, row] {
        parts_.state->queueSync().playTrack(row);
        parts_.list->viewport()->update();
    });
    menu->addAction(icon("text.line.first.and.arrowtriangle.forward"), text("playlist.contextMenu.playNext"), this,
                    [this, track] { parts_.state->operations().playNext(track); });
    menu->addSeparator();
    menu->addAction(icon("folder.fill"), text("playlist.contextMenu.showInFinder"), this,
                    [this, track] { revealInFileManager(track); });
    menu->addAction(icon("square.and.arrow.up"), text("playlist.contextMenu.shareTrackFile"), this,
                    [this, track] { shareTrackFile(track); });
    menu->addSeparator();
    menu->addAction(icon("square.and.pencil"), text("track.edit.menu"), this, [this, track] { editTrack(track); });
    // Worked out now, as the menu opens: the entry acts on what it showed.
    if (auto details = PodcastEpisodeDetails::fromTrack(*track)) {
        QAction* info = menu->addAction(icon("info.circle"), text("track.info.menu"), this,
                                        [this, details = *details] { showEpisodeDetails(details); });
        // A fixed name by which the entry can be found whatever language its text is in.
        info->setObjectName(QStringLiteral("info"));
    }
    // The share card comes with its view; without one there is nothing to offer.
    if (LyricShareSheet::hasShareView()) {
        QAction* share = menu->addAction(icon("text.below.photo"), text("ios.lyricShare.title"), this,
                                         [this, track] { shareLyrics(track); });
        share->setObjectName(QStringLiteral("lyricShare"));
    }
    QMenu* addTo = menu->addMenu(icon("plus.circle"), text("playlist.contextMenu.addTo"));
    const auto selected = parts_.state->selectedPlaylist();
    // Tested in this order because there may be no selection; uuid() is read below only when this
    // is true.
    const bool custom = selected && selected->kind() == PlaylistIdentifier::Kind::custom;
    for (const auto& p : parts_.state->playlists()) {
        // The open playlist is not offered as a target: with A, B and C, and B open, the submenu
        // lists A and C.
        if (custom && p->id() == selected->uuid())
            continue;
        QString name = p->name().simplified();
        if (name.isEmpty())
            name = text("playlist.contextMenu.untitled");
        // Cut at 240 pixels, so one long playlist name cannot stretch the submenu.
        QAction* a =
            addTo->addAction(icon("list.bullet"), ReadingDirection::elided(QFontMetrics(menu->font()), name, Qt::ElideRight,
                                                                           240, menu->layoutDirection()));
        // Keeps only the id and looks the playlist up again on the click, instead of holding on to
        // the object listed when the menu was built.
        connect(a, &QAction::triggered, this, [this, track, id = p->id()] {
            parts_.state->operations().addTrackToPlaylist(track, parts_.state->playlistWithID(id));
        });
    }
    // Reached without any playlists, and also when the only one is the one now open. The disabled
    // line explains the empty submenu.
    if (addTo->isEmpty())
        addTo->addAction(text("playlist.empty.noPlaylists"))->setEnabled(false);
    menu->addSeparator();
    // Both entries need a custom playlist on view. Removing acts at once, while moving to the
    // trash asks first.
    if (custom) {
        const QUuid id = selected->uuid();
        menu->addAction(icon("minus.circle.fill"), text("common.remove"), this,
                        [this, id, track] { parts_.state->operations().removeTrackFromPlaylist(id, track); });
        menu->addAction(icon("trash.fill"), text("playlist.contextMenu.moveToTrash"), this,
                        [this, track] { requestMoveToTrash(track); });
    }
    return menu;
}

// Does nothing for a missing track, a track without a local file, or when no revealer has been
// set.
void PlaylistActions::revealInFileManager(const std::shared_ptr<Track>& track) {
    if (!track)
        return;
    const auto url = track->fileURL();
    if (url && url->isLocalFile() && revealer_)
        revealer_->reveal(*url);
}

// Offers copying and revealing in a small menu. A null track and one without a shareable file take
// the same path: a warning toast and no menu.
void PlaylistActions::shareTrackFile(const std::shared_ptr<Track>& track) {
    const auto url = track ? PlaylistOperations::shareableFileURL(*track) : std::nullopt;
    if (!url) {
        parts_.toasts->show(ToastType::warning,
                            parts_.state->text(QStringLiteral("playlist.alert.shareTrackUnavailable.message")), 3.0);
        return;
    }
    // No share sheet here: copying the file (as a file, for pasting into a
    // file manager or a mail) and revealing it are what the desktop offers.
    if (shareMenu_)
        shareMenu_->close();
    auto* menu = new QMenu(parts_.host);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const ThemeTokens theme = ThemeTokens::current();
    menu->addAction(SymbolIcons::icon(QStringLiteral("doc.on.doc"), theme.primaryText),
                    parts_.state->text(QStringLiteral("common.copy")), this, [url = *url] {
                        auto* data = new QMimeData;
                        data->setUrls({url});
                        // The clipboard takes ownership of the data object, so it is not deleted
                        // here.
                        QApplication::clipboard()->setMimeData(data);
                    });
    menu->addAction(SymbolIcons::icon(QStringLiteral("folder.fill"), theme.primaryText),
                    parts_.state->text(QStringLiteral("playlist.contextMenu.showInFinder")), this,
                    [this, track] { revealInFileManager(track); });
    shareMenu_ = menu;
    // popup returns at once, and the menu deletes itself on closing. Its top left corner is asked
    // for at the middle of the host.
    menu->popup(parts_.host->mapToGlobal(parts_.host->rect().center()));
}

QMenu* PlaylistActions::shareMenu() const { return shareMenu_; }

// Opens the editor and returns it, or null without a track or a library. It deletes itself on
// closing, so the returned pointer must not be used after that.
TrackMetadataEditView* PlaylistActions::editTrack(const std::shared_ptr<Track>& track) {
    if (!track || !context_.library)
        return nullptr;
    if (editor_)
        editor_->close();
    auto* editor = new TrackMetadataEditView(*context_.library, track, parts_.host);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    editor->setImagePicker(imagePicker_);
    editor->setConfirmation(confirm_);
    // Only an accepted edit reports changed tracks; a cancelled one leaves the state alone.
    connect(editor, &QDialog::accepted, this, [this] { parts_.state->libraryTracksChanged(); });
    editor_ = editor;
    editor->open();
    return editor;
}

void PlaylistActions::showEpisodeDetails(const PodcastEpisodeDetails& details) {
    auto* sheet = new PodcastEpisodeDetailsView(details, {}, parts_.host->window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->open();
}

// Follows the editor's pattern: an earlier sheet is closed, and the new one is opened without
// blocking and deletes itself on closing. The sheet's parent is the top-level window, and being
// window-modal it blocks input to that window meanwhile.
LyricShareSheet* PlaylistActions::shareLyrics(const std::shared_ptr<Track>& track) {
    if (!track)
        return nullptr;
    if (lyricShareSheet_)
        lyricShareSheet_->close();
    auto* sheet = new LyricShareSheet(context_, track, makeLyricsManager_, parts_.host->window());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    lyricShareSheet_ = sheet;
    sheet->open();
    return sheet;
}

LyricShareSheet* PlaylistActions::lyricShareSheet() const { return lyricShareSheet_; }

TrackMetadataEditView* PlaylistActions::trackEditor() const { return editor_; }

// An earlier question is closed first, so two name dialogs are not left open together. The
// playlist is created in the callback, not before this returns.
PlaylistNameDialog* PlaylistActions::requestNewPlaylist() {
    if (nameQuestion_)
        nameQuestion_->close();
    nameQuestion_ = PlaylistNameDialog::ask(
        parts_.host,
        {parts_.state->text(QStringLiteral("playlist.alert.newPlaylist.title")),
         parts_.state->text(QStringLiteral("playlist.alert.newPlaylist.message")),
         parts_.state->text(QStringLiteral("common.create")), QString()},
        [this](const QString& name) { parts_.state->operations().createPlaylist(name); });
    return nameQuestion_;
}

PlaylistNameDialog* PlaylistActions::nameQuestion() const { return nameQuestion_; }

// Trimming serves only the test for blankness: a name of three spaces becomes the untitled text,
// while " Mix " is shown with its spaces.
QString PlaylistActions::shownName(const Playlist& playlist) const {
    return playlist.name().trimmed().isEmpty() ? parts_.state->text(QStringLiteral("playlist.contextMenu.untitled"))
                                               : playlist.name();
}

// The same rule for track titles, with a text of its own for blank ones.
QString PlaylistActions::shownTitle(const Track& track) const {
    return track.title().trimmed().isEmpty() ? parts_.state->text(QStringLiteral("track.unknown.title"))
                                             : track.title();
}

// Looks the playlist up twice: now, to name it in the question and to stop if the id is unknown,
// and again on confirmation, since the answer may come much later.
void PlaylistActions::requestClearPlaylist(const QUuid& id) {
    const auto p = parts_.state->playlistWithID(id);
    if (!p)
        return;
    confirm_(parts_.host, parts_.state->text(QStringLiteral("playlist.alert.clearPlaylist.title")),
             LocalizationManager::fillPlaceholders(
                 parts_.state->text(QStringLiteral("playlist.alert.clearPlaylist.message")), {shownName(*p)}),
             parts_.state->text(QStringLiteral("common.clear")),
             [this, id] { parts_.state->operations().clearPlaylist(parts_.state->playlistWithID(id)); });
}

// As with clearing, an unknown id asks nothing. Here the callback passes on the id alone, without
// a second lookup.
void PlaylistActions::requestDeletePlaylist(const QUuid& id) {
    const auto p = parts_.state->playlistWithID(id);
    if (!p)
        return;
    confirm_(parts_.host, parts_.state->text(QStringLiteral("playlist.alert.deletePlaylist.title")),
             LocalizationManager::fillPlaceholders(
                 parts_.state->text(QStringLiteral("playlist.alert.deletePlaylist.messageNamed")), {shownName(*p)}),
             parts_.state->text(QStringLiteral("common.delete")),
             [this, id] { parts_.state->operations().deletePlaylist(id); });
}

// Keeps to the condition buildMenu sets for its trash entry: a custom playlist must be selected.
// Without a player or a current track it does nothing.
void PlaylistActions::requestMoveCurrentTrackToTrash() {
    const auto current = context_.player ? context_.player->currentTrack() : nullptr;
    const auto selected = parts_.state->selectedPlaylist();
    if (!current || !selected || selected->kind() != PlaylistIdentifier::Kind::custom)
        return;
    requestMoveToTrash(current);
}

// The callback holds the very track named in the question, so if playback moves on while the
// question is open, the answer still applies to that track.
void PlaylistActions::requestMoveToTrash(const std::shared_ptr<Track>& track) {
    if (!track)
        return;
    confirm_(parts_.host, parts_.state->text(QStringLiteral("playlist.alert.moveToTrash.title")),
             LocalizationManager::fillPlaceholders(
                 parts_.state->text(QStringLiteral("playlist.alert.moveToTrash.messageNamed")), {shownTitle(*track)}),
             parts_.state->text(QStringLiteral("playlist.contextMenu.moveToTrash")),
             [this, track] { parts_.state->operations().moveTrackToTrash(track); });
}

}  // namespace corvanel
