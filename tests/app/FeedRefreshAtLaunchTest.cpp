// The real executable refreshes a due feed subscription after its restore.

#include "library/LibraryManager.h"
#include "library/PlaylistCatalog.h"
#include "model/StoreStack.h"
#include "model/ModelContext.h"
#include "model/Playlist.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "support/EventLoopWait.h"
#include "support/LoopbackHttpServer.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace corvanel;

TEST(KavioFeedRefresh, ADueSubscriptionIsRefreshedAfterTheRestore) {
    test::LoopbackHttpServer server;
    server.on(QStringLiteral("/feed.xml"),
              test::HttpResponse{200,
                                 {{"Content-Type", "application/rss+xml"}, {"ETag", "\"1\""}},
                                 "<?xml version=\"1.0\"?><rss><channel><title>Launch Show</title>"
                                 "<item><title>Fresh</title><guid>f-1</guid><itunes:duration>60</itunes:duration>"
                                 "<enclosure url=\"https://cdn.example/fresh.mp3\" type=\"audio/mpeg\"/></item>"
                                 "</channel></rss>"});
    QTemporaryDir home;
    // The folders carry the names of the XDG variables, so the loop further down can point each
    // variable at its folder, and the child process finds the store and settings seeded here.
    const QString store = home.path() + QStringLiteral("/XDG_DATA_HOME/Corvanel/CorvanelModel.sqlite");
    QDir().mkpath(QFileInfo(store).absolutePath());
    QDir().mkpath(home.path() + QStringLiteral("/XDG_CONFIG_HOME/Corvanel"));
    QDir().mkpath(home.path() + QStringLiteral("/XDG_RUNTIME_DIR"));
    QUuid playlistID;
    UserDefaults::setStandard(
        std::make_unique<UserDefaults>(home.path() + QStringLiteral("/XDG_CONFIG_HOME/Corvanel/Corvanel.conf")));
    {
        // The inner scope closes the library and its store before the child opens the same file;
        // only the playlist's ID is carried out.
        StoreStack stack(store);
        LibraryManager library(nullptr, &stack);
        test::drainEvents();
        auto playlist = library.playlistCatalog().createPlaylist(QStringLiteral("Launch Show"));
        // The new playlist gets a feed address but no time of a last check, which is what makes
        // the subscription due.
        playlist->setPodcastFeedURLString(server.url(QStringLiteral("/feed.xml")).toString());
        ASSERT_TRUE(stack.persistentContainer().viewContext().save().ok());
        playlistID = playlist->id();
    }
    UserDefaults::setStandard(nullptr);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kavio.*=true"));
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
        env.insert(QString::fromLatin1(var), home.path() + QLatin1Char('/') + QLatin1String(var));
    QProcess kavio;
    kavio.setProcessEnvironment(env);
    kavio.setProcessChannelMode(QProcess::MergedChannels);
    kavio.start(QStringLiteral(KAVIO_EXECUTABLE), {});
    ASSERT_TRUE(kavio.waitForStarted());
    QByteArray output;
    // The 60 s limit holds for each wait, not for the whole loop, and the loop also ends when the
    // child exits early. The test takes the maintenance line as the sign that the refresh is
    // stored, because it reads the store next while the child is still running.
    while (!output.contains("🧹 Library maintenance") && kavio.waitForReadyRead(60000))
        output += kavio.readAll();
    EXPECT_TRUE(output.contains("🧹 Library maintenance")) << output.toStdString();
    {
        StoreStack stack(store);
        auto context = stack.persistentContainer().newBackgroundContext();
        auto playlist = context->object<Playlist>(playlistID);
        ASSERT_TRUE(playlist);
        const auto tracks = context->tracks(*playlist);
        ASSERT_EQ(tracks.size(), 1u) << output.toStdString();
        EXPECT_EQ(tracks[0]->title(), "Fresh");
        EXPECT_TRUE(tracks[0]->isPodcastEpisode());
        // Matches the ETag header the server sent, quotes included, so the validator was stored as
        // received.
        EXPECT_EQ(playlist->podcastETag(), "\"1\"");
        EXPECT_TRUE(playlist->podcastLastCheckedAt().has_value());
    }
    // Exactly one request: the launch neither skipped the feed nor fetched it twice.
    EXPECT_EQ(server.requestCount(), 1);
    // terminate() asks the process to quit rather than killing it, so the exit code of 0 also
    // shows an orderly shutdown.
    kavio.terminate();
    ASSERT_TRUE(kavio.waitForFinished(30000));
    EXPECT_EQ(kavio.exitCode(), 0);
}

}  // namespace
