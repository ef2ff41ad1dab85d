/*
 * Checks how a play mode and a playback rate are chosen: from a playlist's stored value when an id
 * is given, or from the global setting when there is no id or the id matches no playlist. The
 * tests write through the settings, the catalog or the playback object itself, then read back
 * through the playback object, so a stale cached value shows up as a wrong mode. The object under
 * test reaches the library through a counting callback, which lets a test tell a cached answer
 * from a fresh read.
 */
#include "library/LibraryManager.h"
#include "library/PlaylistCatalog.h"
#include "model/StoreStack.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/SettingsManager.h"
#include "platform/defaults/UserDefaults.h"
#include "player/PlaylistPlaybackSettings.h"
#include "support/ConsoleCapture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace corvanel::test {
namespace {

// Members are destroyed in reverse order: the playback object goes before the settings, library
// and store it uses, and the store goes before its temporary folder. Keep the declaration order
// when adding members.
class PlaylistPlaybackSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        stack = std::make_unique<StoreStack>(dir.path() + QStringLiteral("/CorvanelModel.sqlite"));
        ASSERT_TRUE(stack->persistentContainer().isLoaded());
        library = std::make_unique<LibraryManager>(nullptr, stack.get());
        defaults = std::make_unique<UserDefaults>(dir.path() + QStringLiteral("/defaults.conf"));
        settings = std::make_unique<SettingsManager>(defaults.get());
        // The library is handed over as a callback rather than a reference, so its uses can be
        // counted in libraryUses.
        lists = std::make_unique<PlaylistPlaybackSettings>(*settings, [this]() -> LibraryManager& {
            ++libraryUses;
            return *library;
        });
    }
    ModelContext& view() { return stack->persistentContainer().viewContext(); }

    ConsoleCapture console;
    QTemporaryDir dir;
    std::unique_ptr<StoreStack> stack;
    std::unique_ptr<LibraryManager> library;
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<PlaylistPlaybackSettings> lists;
    int libraryUses = 0;
};

TEST_F(PlaylistPlaybackSettingsTest, TheModeComesFromThePlaylistElseTheSetting) {
    auto mix = library->playlistCatalog().createPlaylist(QStringLiteral("Mix"));
    const std::optional<QUuid> id = mix->id();
    struct Case {
        QString setting, stored;
        std::optional<QUuid> playlist;
        PlayMode expected;
    };
    // An unknown setting such as "garbage" reads as sequential. A playlist that exists but stored
    // no mode also gives sequential, even while the setting says shuffle; the setting takes over
    // just for no id or an unknown id.
    const Case cases[] = {
        {QStringLiteral("shuffle"), QString(), std::nullopt, PlayMode::shuffle},
        {QStringLiteral("garbage"), QString(), std::nullopt, PlayMode::sequential},
        {QStringLiteral("shuffle"), QString(), id, PlayMode::sequential},  // the playlist stored none
        {QStringLiteral("shuffle"), QStringLiteral("repeatOne"), id, PlayMode::repeatOne},
        {QStringLiteral("shuffle"), QStringLiteral("repeatOne"), QUuid::createUuid(), PlayMode::shuffle},  // gone
    };
    for (const Case& c : cases) {
        settings->setPlayerPlayMode(c.setting);
        mix->setPlayModeRaw(c.stored);
        ASSERT_TRUE(view().save().ok());
        EXPECT_EQ(lists->playMode(c.playlist), c.expected) << c.setting.toStdString() << " " << c.stored.toStdString();
    }
}

TEST_F(PlaylistPlaybackSettingsTest, AChangedModeIsSeenAfterCaching) {
    auto mix = library->playlistCatalog().createPlaylist(QStringLiteral("Mix"));
    const std::optional<QUuid> id = mix->id();
    EXPECT_EQ(lists->playMode(id), PlayMode::sequential);
    // Taken after the first read has filled the cache, so the hundred reads below must add nothing
    // to the count.
    const int uses = libraryUses;
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(lists->playMode(id), PlayMode::sequential);
    EXPECT_EQ(libraryUses, uses);  // read once, then from the cache

    lists->storePlayMode(id, PlayMode::repeatAll);  // stored here
    EXPECT_EQ(lists->playMode(id), PlayMode::repeatAll);
    // This write bypasses the playback object, so its cached repeatAll has to be noticed as out of
    // date.
    library->playlistCatalog().updatePlaylistPlayMode(*id, PlayMode::shuffle);  // stored elsewhere
    EXPECT_EQ(lists->playMode(id), PlayMode::shuffle);

    EXPECT_EQ(lists->playMode(std::nullopt), PlayMode::sequential);  // another list
    settings->setPlayerPlayMode(QStringLiteral("single"));  // the setting changed
    EXPECT_EQ(lists->playMode(std::nullopt), PlayMode::single);
    lists->storePlayMode(std::nullopt, PlayMode::repeatOne);
    EXPECT_EQ(settings->playerPlayMode(), QStringLiteral("repeatOne"));
    EXPECT_EQ(lists->playMode(std::nullopt), PlayMode::repeatOne);

    EXPECT_EQ(lists->playMode(id), PlayMode::shuffle);
    // With the playlist gone, the answer must drop the cached shuffle and fall back to the
    // setting, which became repeatOne above.
    view().deleteObject(library->playlistCatalog().fetchPlaylist(*id));  // the playlist went
    ASSERT_TRUE(view().save().ok());
    EXPECT_EQ(lists->playMode(id), PlayMode::repeatOne);
}

TEST_F(PlaylistPlaybackSettingsTest, RatesOfPlaylistsAndOfTheSetting) {
    auto mix = library->playlistCatalog().createPlaylist(QStringLiteral("Mix"));
    const std::optional<QUuid> id = mix->id();
    // The setting differs from 1.0 on purpose: a playlist without a stored rate must read 1.0 and
    // not inherit 2.0.
    settings->setPlaybackRate(2.0);
    EXPECT_DOUBLE_EQ(lists->playbackRate(std::nullopt), 2.0);
    EXPECT_DOUBLE_EQ(lists->playbackRate(id), 1.0);  // never stored one
    lists->storePlaybackRate(id, 1.5);
    EXPECT_DOUBLE_EQ(lists->playbackRate(id), 1.5);
    EXPECT_DOUBLE_EQ(settings->playbackRate(), 2.0);
    lists->storePlaybackRate(std::nullopt, 0.75);
    EXPECT_DOUBLE_EQ(settings->playbackRate(), 0.75);
    // An id without a playlist must neither keep 3.0 nor write it to the setting, so the read
    // falls back to 0.75.
    const std::optional<QUuid> gone = QUuid::createUuid();
    lists->storePlaybackRate(gone, 3.0);  // stored nowhere
    EXPECT_DOUBLE_EQ(lists->playbackRate(gone), 0.75);
}

}  // namespace
}  // namespace corvanel::test
