// The playlist view's state on a real store and a real player on fake
// backends: restoring the selection, following a playlist update.
#include "ui/library/PlaylistViewState.h"
#include "library/PlaylistCatalog.h"
#include "library/LibraryTrackRemoval.h"

#include "ui/library/PlaylistViewStateFixture.h"

namespace corvanel::test {
namespace {

using PlaylistViewStateTest = PlaylistViewStateFixture;

TEST_F(PlaylistViewStateTest, RestoresTheStoredSelection) {
    struct Case {
        const char* name;
        bool withPlaylists;
        QString storedText;  // "first", "second" and "gone" stand for custom ids
        QString expected;
    };
    // With playlists present, the cases that name no existing playlist all fall back to the first
    // one. Without playlists the outcomes differ: an absent key selects allTracks, while
    // unreadable text leaves nothing selected.
    const std::vector<Case> cases{
        {"absent, playlists", true, QString(), "first"},
        {"allTracks, playlists", true, "allTracks", "first"},
        {"junk, playlists", true, "custom:not-a-uuid\n%@<b>", "first"},
        {"second exists", true, "second", "second"},
        {"deleted playlist", true, "gone", "first"},
        {"music library", true, "musicLibrary:allSongs", "first"},
        {"absent, none", false, QString(), "allTracks"},
        {"junk, none", false, "\x01\x02", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases run in one fixture, so playlists left by the previous round are deleted first;
        // otherwise they would shift what "first" and "second" mean.
        for (const auto& p : library->playlistCatalog().fetchPlaylists())
            library->trackRemoval().deletePlaylist(p->id());
        std::shared_ptr<Playlist> first, second;
        if (c.withPlaylists) {
            first = playlist(QStringLiteral("First"), {});
            second = playlist(QStringLiteral("Second"), {});
        }
        // Labels follow the order the catalog returns, not the order of creation above. The list
        // is empty when withPlaylists is false, so such cases must not use "first" or "second".
        const auto ids = library->playlistCatalog().fetchPlaylists();
        auto textFor = [&](const QString& s) {
            if (s == QLatin1String("first"))
                return PlaylistIdentifier::custom(ids[0]->id()).storageString();
            if (s == QLatin1String("second"))
                return PlaylistIdentifier::custom(ids[1]->id()).storageString();
            // A fresh random id matches no playlist, which stands in for a deleted one. It differs
            // on every call, so "gone" can serve as stored text but not as an expected value.
            if (s == QLatin1String("gone"))
                return PlaylistIdentifier::custom(QUuid::createUuid()).storageString();
            return s;
        };
        // A null QString means the key is absent, which is a different case from storing an empty
        // string.
        if (c.storedText.isNull())
            defaults->remove(PlaylistViewState::kSelectionKey);
        else
            defaults->setValue(PlaylistViewState::kSelectionKey, textFor(c.storedText));
        PlaylistViewState& s = makeState();
        s.loadPlaylistsAndRestoreSelection();
        const QString expected = c.expected == QLatin1String("<none>") ? QString() : textFor(c.expected);
        EXPECT_EQ(s.selectedPlaylist() ? s.selectedPlaylist()->storageString() : QString(), expected);
        // A restored selection must also be written back, so "gone" ends with the first playlist's
        // id in storage. When nothing is selected, the stored text is left unchecked.
        if (!expected.isEmpty()) {
            EXPECT_EQ(stored(), expected);
        }
    }
}

TEST_F(PlaylistViewStateTest, PlaylistDidUpdateSwitchesToTheStoredList) {
    auto a = playlist(QStringLiteral("A"), {});
    auto b = playlist(QStringLiteral("B"), {});
    PlaylistViewState& s = makeState();
    s.loadPlaylistsAndRestoreSelection();
    int rebuilds = 0;
    // Connected after the initial load, so only rebuilds requested from here on are counted.
    QObject::connect(&s, &PlaylistViewState::sidebarRebuildRequested, [&] { ++rebuilds; });
    // Either playlist may be the one restored, so the test takes whichever is not selected;
    // otherwise the update might have nothing to switch.
    const auto other = s.selectedPlaylist()->uuid() == a->id() ? b : a;
    // Written straight to the defaults, bypassing the state, so its selection and the stored one
    // disagree until the update is handled.
    defaults->setValue(PlaylistViewState::kSelectionKey, PlaylistIdentifier::custom(other->id()).storageString());
    s.handlePlaylistDidUpdate();
    EXPECT_EQ(s.selectedPlaylist(), PlaylistIdentifier::custom(other->id()));
    EXPECT_TRUE(console.contains(QStringLiteral("[PlaylistView] 🔄 Switched to playlist from storage: ")));
    // Junk in storage leaves the selection alone; the sidebar is rebuilt each time.
    defaults->setValue(PlaylistViewState::kSelectionKey, QStringLiteral("custom:junk"));
    s.handlePlaylistDidUpdate();
    EXPECT_EQ(s.selectedPlaylist(), PlaylistIdentifier::custom(other->id()));
    // One rebuild comes from the switch and one from the junk text that changed nothing.
    EXPECT_EQ(rebuilds, 2);
}

}  // namespace
}  // namespace corvanel::test
