/*
 * Builds on the player fixture by replacing the shared file panels and network monitor and by
 * pointing an AppContext at the player's objects. SetUp leaves `context.lyrics` alone, so a test
 * calls `useLyrics` before it builds a view that needs a manager. `writeFile` and `playing` then
 * supply a file on disk and a current track.
 */
#pragma once

#include "../../player/PlayerFixture.h"

#include "lyrics/LyricsManager.h"
#include "lyrics/LyricsProviderProtocol.h"
#include "model/NetworkStatusMonitor.h"
#include "platform/files/AppPaths.h"
#include "support/FakeNetworkPathMonitor.h"
#include "ui/kit/AppContext.h"
#include "ui/kit/FileDialogs.h"

#include <QDir>
#include <QFile>

namespace corvanel::test {

// Answers every panel with the path it was given.
class ScriptedDialogs : public FileDialogs {
public:
    std::optional<QString> answer;
    QString lastProposedName;
    // Counts open and save panels together, answered with a path or not.
    int opened = 0;
    void openFile(QWidget*, FilePanel, const QString&, const QStringList&, Answer reply) override {
        ++opened;
        reply(answer);
    }
    void saveFile(QWidget*, FilePanel, const QString&, const QString& proposed, const QStringList&,
                  Answer reply) override {
        ++opened;
        lastProposedName = proposed;
        reply(answer);
    }
};

// The lyric window's surroundings: the player fixture with an empty lyrics
// folder, a network that is up, scripted file panels and the views' context;
// a test gives it its lyrics manager with `useLyrics`.
class LyricWindowFixture : public PlayerFixture {
protected:
    void SetUp() override {
        PlayerFixture::SetUp();
        // Lyrics saved by an earlier test would otherwise still be there for this one.
        QDir(AppPaths::dataDir() + QStringLiteral("/Lyrics")).removeRecursively();
        NetworkStatusMonitor::setShared(
            std::make_unique<NetworkStatusMonitor>(std::make_unique<FakeNetworkPathMonitor>()));
        auto d = std::make_unique<ScriptedDialogs>();
        dialogs = d.get();
        FileDialogs::setShared(std::move(d));
        context.settings = settings.get();
        context.player = player.get();
        context.theme = AppTheme::current();
    }
    void TearDown() override {
        FileDialogs::setShared(nullptr);
        // The manager goes while the network monitor and the player still exist.
        lyrics.reset();
        NetworkStatusMonitor::setShared(nullptr);
        PlayerFixture::TearDown();
    }
    // A second call destroys the previous manager, so views built on it must be gone first. With
    // no argument the manager has no providers to search.
    void useLyrics(std::vector<std::unique_ptr<LyricsProviderProtocol>> providers = {}) {
        lyrics = std::make_unique<LyricsManager>(std::move(providers));
        context.lyrics = lyrics.get();
    }
    // An existing file of that name is overwritten; the data is flushed when `f` closes on return.
    QString writeFile(const QString& name, const QByteArray& text) {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    }
    // Queues the track alone and waits for playback; a failed wait is recorded, but the track is
    // still returned.
    std::shared_ptr<Track> playing(const QString& name) {
        auto t = track(name, 60);
        player->setQueue({t}, 0, std::nullopt, false, std::nullopt);
        EXPECT_TRUE(playAndWait());
        return t;
    }

    std::unique_ptr<LyricsManager> lyrics;
    ScriptedDialogs* dialogs = nullptr;
    AppContext context;
};

}  // namespace corvanel::test
