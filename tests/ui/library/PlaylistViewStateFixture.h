/*
 * Each test gets a library and player from the base fixture, and a view state is built over them
 * only when the test asks for one. Playlists can therefore be saved and selection text stored
 * before that state first reads them. The usual order is to make tracks and playlists, call
 * makeState, act, then read back titles, stored text or toasts.
 */
#pragma once

// A real store and a real player on fake backends, with a playlist view
// state over them and makers of lettered tracks and playlists.
#include "model/ToastManager.h"
#include "library/PlaylistCatalog.h"
#include "library/LibraryTrackList.h"
#include "platform/store/Database.h"
#include "player/PlayerFixture.h"
#include "ui/library/PlaylistViewState.h"

#include "support/EventLoopWait.h"

namespace corvanel::test {

class PlaylistViewStateFixture : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        library->trackList().loadTracks();
    }
    void TearDown() override {
        // The state holds raw pointers to the library, player and defaults, so it has to go before
        // the base fixture takes those down.
        state.reset();
        PlayerFixture::TearDown();
    }
    PlaylistViewState& makeState() {
        // Destroying the old state first keeps two from living side by side, since the assignment
        // below would build the new one before dropping the old. References from an earlier call
        // dangle after this.
        state.reset();
        state = std::make_unique<PlaylistViewState>(
            PlaylistViewState::Services{library.get(), player.get(), defaults.get(), &toasts, nullptr});
        return *state;
    }
    std::shared_ptr<Playlist> playlist(const QString& name, const std::vector<std::shared_ptr<Track>>& members) {
        auto p = library->playlistCatalog().createPlaylist(name);
        for (const auto& t : members)
            p->addTrack(t->id());
        EXPECT_TRUE(view().save().ok());
        return p;
    }
    // Tracks named A, B, C, ... in a playlist called "List".
    std::shared_ptr<Playlist> lettered(int count) {
        std::vector<std::shared_ptr<Track>> list;
        for (int i = 0; i < count; ++i)
            list.push_back(track(QString(QChar(u'A' + i)) + QStringLiteral(".flac")));
        library->trackList().loadTracks();
        return playlist(QStringLiteral("List"), list);
    }
    static QStringList titles(const std::vector<std::shared_ptr<Track>>& tracks) {
        QStringList out;
        for (const auto& t : tracks)
            out << t->title().section(QLatin1Char('.'), 0, 0);
        return out;
    }
    // The fallback text tells a missing key from one that holds an empty string.
    QString stored() { return defaults->stringValue(PlaylistViewState::kSelectionKey, QStringLiteral("<none>")); }
    QStringList toastTexts() {
        drainEvents();
        QStringList out;
        for (const auto& t : toasts.toasts())
            out << t.message;
        return out;
    }
    std::shared_ptr<Track> byTitle(const QString& letter) {
        // Matching includes the dot, so "A" finds "A.flac" but not "AB.flac"; no match gives null.
        for (const auto& t : library->tracks())
            if (t->title().startsWith(letter + QLatin1Char('.')))
                return t;
        return nullptr;
    }
    void refuseSaves() {
        // Two tables times three operations give six triggers, such as refuse_Playlist_UPDATE.
        // Each aborts its statement while reads still work, so save the playlists a test needs
        // before calling this.
        for (const char* table : {"Playlist", "PlaylistTrack"})
            for (const char* op : {"UPDATE", "INSERT", "DELETE"})
                view().database()->exec(QStringLiteral("CREATE TRIGGER refuse_%1_%2 BEFORE %2 ON \"%1\" BEGIN "
                                                       "SELECT RAISE(ABORT, 'store refused'); END")
                                            .arg(QLatin1String(table), QLatin1String(op)));
    }

    ToastManager toasts;
    std::unique_ptr<PlaylistViewState> state;
};

}  // namespace corvanel::test
