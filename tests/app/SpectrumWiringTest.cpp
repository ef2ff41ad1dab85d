/*
 * Checks that the spectrum analyzer listens to whichever backend is playing: the video backend's
 * tap source, the audio engine, or nothing for a streamed podcast episode. Both tests run the same
 * three-track sequence through one helper and pass in a callback that reads the analyzer's source
 * after each switch. One wires a local analyzer to the fixture's player, the other the shared
 * analyzer to the shared player, which teardown must undo.
 */
#include "app/SpectrumWiring.h"
#include "player/PlaybackBackends.h"
#include "player/PlayerFixture.h"
#include "player/PlayerLoading.h"
#include "stage/SpectrumAnalyzer.h"

#include <QUuid>

namespace corvanel::test {
namespace {

class SpectrumWiringTest : public PlayerFixture {
protected:
    void TearDown() override {
        // The analyzer goes before the shared player it was wired to, and both go before the
        // fixture's own teardown.
        SpectrumAnalyzer::setShared(nullptr);
        SpectrumAnalyzer::setSharedMaker(nullptr);
        if (PlayerManager::hasShared())
            PlayerManager::setShared(nullptr);
        PlayerFixture::TearDown();
    }

    std::shared_ptr<Track> videoTrack(const QString& name) {
        auto t = track(name);
        videoFiles.insert(dir.path() + QLatin1Char('/') + name);
        return t;
    }
    std::shared_ptr<Track> episode(const QString& url) {
        auto t = track(QStringLiteral("episode"), 300);
        t->setIsPodcastEpisode(true);
        t->setFileURLString(url);
        return t;
    }

    // Plays a picture, a song and an episode in turn; `source` says what the
    // analyzer taps after each.
    void playEachBackend(PlayerManager& p, const std::function<AudioOutputTapSource*()>& source,
                         FakeAudioEngine& videoTap) {
        auto clip = videoTrack(QStringLiteral("clip.mp4"));
        auto song = track(QStringLiteral("song.flac"));
        auto ep = episode(QStringLiteral("https://feeds.example/a.mp3"));
        p.setQueue({clip, song, ep}, 0, std::nullopt, false, std::nullopt);
        p.play();
        ASSERT_TRUE(video->completeLoad());
        ASSERT_EQ(p.backends().active(), PlaybackBackend::video);
        EXPECT_EQ(source(), &videoTap);

        p.play(song);
        // The clip was already playing, so isPlaying alone could be true too early; the loaded
        // track ID shows that the song has taken over.
        ASSERT_TRUE(runEventsUntil([&p, &song] {
            return p.playbackState().isPlaying() &&
                   p.loading().loader().loadedTrackID() == std::optional<QUuid>(song->id());
        }));
        ASSERT_EQ(p.backends().active(), PlaybackBackend::audio);
        EXPECT_EQ(source(), engine);

        p.play(ep);
        ASSERT_TRUE(podcast->completeLoad());
        ASSERT_EQ(p.backends().active(), PlaybackBackend::podcastStreaming);
        EXPECT_EQ(source(), nullptr);
    }
};

TEST_F(SpectrumWiringTest, TheTapFollowsTheBackendThatPlays) {
    FakeAudioEngine videoTap;
    video->tapSource = &videoTap;
    SpectrumAnalyzer analyzer(engine);
    followActiveBackend(analyzer, *player);
    analyzer.addViewer(QUuid::createUuid());
    ASSERT_TRUE(engine->outputTap);
    // Only what plays carries the tap.
    const auto source = [&] {
        // Each check holds both ways: an engine has an output tap exactly when it is the
        // analyzer's source, so a tap left behind after a switch fails here.
        EXPECT_EQ(bool(engine->outputTap), analyzer.source() == engine);
        EXPECT_EQ(bool(videoTap.outputTap), analyzer.source() == &videoTap);
        return analyzer.source();
    };
    playEachBackend(*player, source, videoTap);
}

TEST_F(SpectrumWiringTest, TheSharedAnalyzerHearsTheSharedPlayer) {
    FakeAudioEngine videoTap;
    video->tapSource = &videoTap;
    // The shared slot takes the player over, so the sequence below reaches it through
    // PlayerManager::shared().
    PlayerManager::setShared(std::move(player));
    wireSpectrumAnalyzer();
    EXPECT_EQ(SpectrumAnalyzer::shared().source(), engine);
    const auto source = [] { return SpectrumAnalyzer::shared().source(); };
    playEachBackend(PlayerManager::shared(), source, videoTap);
}

}  // namespace
}  // namespace corvanel::test
