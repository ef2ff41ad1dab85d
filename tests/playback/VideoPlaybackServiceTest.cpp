/*
 * Drives a VideoPlaybackService through a FakeMediaPlayerEngine and a FakeClock, so no real media
 * is decoded and no real time passes. A test loads a track, calls the service, then plays the
 * backend's part by emitting engine signals or setting engine values. Results are read from three
 * places: the service's current state, the values the fake engine recorded, and the callbacks
 * collected by the delegate. Loading comes first in the tests, because play with no item loaded is
 * itself reported as a failure.
 */
#include "playback/VideoPlaybackService.h"

#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "support/FakeClock.h"
#include "support/FakeMediaPlayerEngine.h"
#include "support/InterfaceLanguageScope.h"
#include "support/MediaFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Everything the backend reports, in order.
class RecordingVideoDelegate final : public VideoPlaybackServiceDelegate {
public:
    // State changes go into the text log as well as the vector, because the log is shared with the
    // finished callback and is the one place where the order of the two can be checked.
    void videoPlaybackServiceDidChangeState(const PlaybackState& s) override {
        states.push_back(s);
        log << QStringLiteral("state ") + s.diagnosticName();
    }
    void videoPlaybackServiceDidUpdateTime(double t) override { times.push_back(t); }
    void videoPlaybackServiceDidFinishPlaying() override {
        ++finished;
        log << QStringLiteral("finished");
    }
    void videoPlaybackServiceDidFail(const AudioError& e) override { failures.push_back(e); }
    void videoPlaybackServiceDidChangeVisualContentState(PlaybackVisualContentState s) override { visuals.push_back(s); }
    void videoPlaybackServiceDidNotify() override {}
    void videoPlaybackServiceDidUpdateMediaInfo() override {}

    std::vector<PlaybackState> states;
    std::vector<double> times;
    std::vector<AudioError> failures;
    std::vector<PlaybackVisualContentState> visuals;
    int finished = 0;
    QStringList log;
};

// Leaving out agent or referrer sets a null string on the track, which the header tests expect to
// reach the engine as an empty value.
std::shared_ptr<Track> streamTrack(const QString& url, const QString& agent = QString(),
                                   const QString& referrer = QString()) {
    auto t = std::make_shared<Track>();
    t->setTitle(QStringLiteral("Station"));
    t->setIsLiveStream(true);
    t->setFileURLString(url);
    t->setRemoteStreamUserAgent(agent);
    t->setRemoteStreamReferrer(referrer);
    return t;
}

}  // namespace

// Member order matters: members are destroyed in reverse, so the service goes first, while the
// delegate, the temporary directory and the clock still exist. The service owns the engine, so the
// raw pointer is valid only as long as the service lives.
class VideoPlaybackServiceTest : public ::testing::Test {
protected:
    VideoPlaybackServiceTest() {
        auto e = std::make_unique<FakeMediaPlayerEngine>();
        // The pointer is taken before the move, since the unique_ptr is null afterwards.
        engine = e.get();
        service = std::make_unique<VideoPlaybackService>(std::move(e));
        service->setDelegate(&delegate);
    }
    // The body runs before any member is destroyed, so the service is detached from the delegate
    // before its own teardown begins.
    ~VideoPlaybackServiceTest() override { service->setDelegate(nullptr); }

    // Creates a real file whose bytes are plain text. What counts for the service here is that the
    // file exists and which extension its name has.
    std::shared_ptr<Track> fileTrack(const QString& name) {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not really a movie");
        f.close();
        auto t = std::make_shared<Track>();
        t->setTitle(name);
        t->setFileURLString(QUrl::fromLocalFile(path).toString());
        return t;
    }
    // Returns the load error, or an empty optional on success. The callback captures locals by
    // reference, so it has to run before load returns; the check on called holds the service to
    // that.
    std::optional<AudioError> load(const std::shared_ptr<Track>& track) {
        std::optional<AudioError> result;
        bool called = false;
        service->load(track, [&](const std::optional<AudioError>& e) {
            result = e;
            called = true;
        });
        EXPECT_TRUE(called);
        return result;
    }

    FakeClock clock;
    QTemporaryDir dir;
    FakeMediaPlayerEngine* engine = nullptr;
    RecordingVideoDelegate delegate;
    std::unique_ptr<VideoPlaybackService> service;
};

TEST_F(VideoPlaybackServiceTest, AFilePlaysPausesSeeksAndEndsStoppedThenFinished) {
    ASSERT_FALSE(load(fileTrack(QStringLiteral("clip.MOV"))));
    EXPECT_EQ(service->currentState(), PlaybackState::idle());
    // A local file is reported as visual on load alone, before the engine has given any picture
    // size or track list.
    EXPECT_EQ(delegate.visuals, std::vector{PlaybackVisualContentState::visual});
    engine->length = 30.0;

    service->setPlaybackRate(1.5f);
    service->play();
    // play alone gives only loading; playing follows once the engine says so.
    EXPECT_EQ(service->currentState(), PlaybackState::loading());
    EXPECT_DOUBLE_EQ(engine->rate, 1.5);
    engine->setControl(MediaPlayerTimeControl::playing);
    EXPECT_EQ(service->currentState(), PlaybackState::playing());

    clock.advance(1.0);
    // Ticks at 0.5 and 1.0 make two reports, so a count of three needs one more besides them.
    EXPECT_GE(delegate.times.size(), 3u) << "a time report every half second";

    service->seek(-5);
    service->seek(99);
    // Targets are clamped to the item's length of 30: -5 becomes 0 and 99 becomes 30.
    EXPECT_EQ(engine->seeks, (std::vector<double>{0.0, 30.0}));
    Q_EMIT engine->seekFinished();
    EXPECT_DOUBLE_EQ(delegate.times.back(), 30.0);

    service->pause();
    EXPECT_EQ(service->currentState(), PlaybackState::paused());
    service->pause();
    EXPECT_EQ(delegate.states.back(), PlaybackState::paused());

    // 29.95 of 30 is not the exact end, yet it is close enough for play to seek back to 0 first.
    engine->time = 29.95;
    service->play();
    EXPECT_EQ(engine->seeks.back(), 0.0) << "at the end, play starts again";

    // Clearing the log leaves just the callbacks caused by the end of the item, so the comparison
    // fixes both their order and their number.
    delegate.log.clear();
    Q_EMIT engine->playedToEnd();
    EXPECT_EQ(delegate.log, (QStringList{QStringLiteral("state stopped"), QStringLiteral("finished")}));
    // A late waiting signal after the end must not turn stopped back into loading.
    engine->setControl(MediaPlayerTimeControl::waitingToPlay);
    EXPECT_EQ(service->currentState(), PlaybackState::stopped());

    // stop drops the item, so the play that follows fails instead of resuming.
    service->stop();
    service->play();
    ASSERT_FALSE(delegate.failures.empty());
    EXPECT_EQ(delegate.failures.back(), AudioError::loadFailed(QStringLiteral("No video loaded")));
}

TEST_F(VideoPlaybackServiceTest, LoadsThatCannotWork) {
    struct Case {
        const char* what;
        std::shared_ptr<Track> track;
        AudioError expected;
    };
    auto noURL = streamTrack(QString());
    noURL->setFileURLString(QString());
    auto missing = std::make_shared<Track>();
    missing->setTitle(QStringLiteral("gone"));
    missing->setFileURLString(QUrl::fromLocalFile(dir.path() + QStringLiteral("/gone.mp4")).toString());
    // Each row isolates one cause. The mkv file exists, so its extension is what gets refused;
    // gone.mp4 has an accepted extension but was never created. The stream rows show that rtsp and
    // file addresses are refused for a live track.
    const Case cases[] = {
        {"mkv", fileTrack(QStringLiteral("film.mkv")), AudioError::unsupportedFormat()},
        {"missing file", missing, AudioError::fileNotFound()},
        {"rtsp stream", streamTrack(QStringLiteral("rtsp://example.com/live")), AudioError::invalidURL()},
        {"file stream", streamTrack(QStringLiteral("file:///etc/passwd")), AudioError::invalidURL()},
        {"stream without address", noURL, AudioError::invalidURL()},
    };
    for (const auto& c : cases) {
        const auto error = load(c.track);
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(*error, c.expected) << c.what;
        EXPECT_EQ(service->currentState(), PlaybackState::error(c.expected)) << c.what;
        // A refused load must leave the engine empty. One service handles every row, so this also
        // shows that nothing carries over from the row before.
        EXPECT_FALSE(engine->hasItem()) << c.what;
    }
    // The scheme is matched without regard to case, and a live stream reports a duration of 0.
    EXPECT_FALSE(load(streamTrack(QStringLiteral("HTTPS://radio.example/stream"))));
    EXPECT_TRUE(engine->isLive);
    EXPECT_DOUBLE_EQ(service->duration(), 0.0);
}

TEST_F(VideoPlaybackServiceTest, TheUserAgentLosesControlCharactersAndBlanks) {
    // Control characters are removed, not replaced by a space, so the two lines of the second row
    // join into one and cannot become two header lines. Blanks are trimmed at the ends but kept
    // inside. A value of nothing but blanks ends up empty; QString compares null and empty as
    // equal, so either would pass.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("  Kavio/1.0 (Linux)  "), QStringLiteral("Kavio/1.0 (Linux)")},
        {QStringLiteral("Agent\r\nX-Injected: 1"), QStringLiteral("AgentX-Injected: 1")},
        {QStringLiteral(" \r\n\t "), QString()},
        {QString(), QString()},
    };
    for (const auto& [given, sent] : cases) {
        ASSERT_FALSE(load(streamTrack(QStringLiteral("http://radio.example/live"), given)));
        EXPECT_EQ(engine->userAgent, sent) << given.toStdString();
    }
}

TEST_F(VideoPlaybackServiceTest, TheReferrerGoesWithTheStreamCleanedLikeTheUserAgent) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral(" https://stations.example/page "), QStringLiteral("https://stations.example/page")},
        {QStringLiteral("https://a.example/\r\nCookie: x"), QStringLiteral("https://a.example/Cookie: x")},
        {QStringLiteral("https://a.example/\nX-Injected: 1"), QStringLiteral("https://a.example/X-Injected: 1")},
        {QStringLiteral("\t\r\n"), QString()},
        {QString(), QString()},
    };
    for (const auto& [given, sent] : cases) {
        ASSERT_FALSE(load(streamTrack(QStringLiteral("http://radio.example/live"), QStringLiteral("Agent"), given)));
        EXPECT_EQ(engine->referrer, sent) << given.toStdString();
        // The agent is checked in each row so that cleaning the referrer cannot disturb it.
        EXPECT_EQ(engine->userAgent, QStringLiteral("Agent"));
    }
}

TEST_F(VideoPlaybackServiceTest, FadesFollowTheEasedCurveOnTheMonotonicClock) {
    ASSERT_FALSE(load(fileTrack(QStringLiteral("a.mp4"))));
    engine->setVolume(0.0);
    int done = 0;
    service->fadeVolume(1.0f, 1.0, [&] { ++done; });
    clock.setWallClock(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC));  // set back: no effect
    clock.advance(0.5);
    // Halfway through, a linear fade would stand at 0.5. The expected 0.875 is 1 - (1 - 0.5)^3, a
    // curve that rises fast and then flattens; the tolerance leaves room for the fade moving in
    // steps.
    EXPECT_NEAR(engine->volume(), 0.875, 0.02);
    EXPECT_EQ(done, 0);
    // The total is now 1.1 s, past the 1 s fade, so the volume must land exactly on the target and
    // the callback run once.
    clock.advance(0.6);
    EXPECT_DOUBLE_EQ(engine->volume(), 1.0);
    EXPECT_EQ(done, 1);

    // A zero duration sets the volume and calls back before fadeVolume returns, with no clock
    // advance. The tolerance is needed because 0.2f widened to double is not exactly 0.2.
    service->fadeVolume(0.2f, 0.0, [&] { ++done; });
    EXPECT_NEAR(engine->volume(), 0.2, 1e-6);
    EXPECT_EQ(done, 2);
    // With only 0.005 left to the target, the fade completes at once and leaves the volume as it
    // is.
    engine->setVolume(0.995);
    service->fadeVolume(1.0f, 1.0, [&] { ++done; });
    EXPECT_EQ(done, 3);
    EXPECT_NEAR(engine->volume(), 0.995, 1e-6);

    int first = 0;
    // The second fade starts before any time has passed. Advancing 2 s goes beyond the end of
    // both, so a first fade that was still alive would have called back.
    service->fadeVolume(0.0f, 1.0, [&] { ++first; });
    service->fadeVolume(1.0f, 1.0, [&] { ++done; });
    clock.advance(2.0);
    EXPECT_EQ(first, 0) << "a replaced fade never completes";
    EXPECT_EQ(done, 4);
}

TEST_F(VideoPlaybackServiceTest, AStreamIsDecidedByItsPictureItsTracksOrTheConfirmation) {
    ASSERT_FALSE(load(streamTrack(QStringLiteral("http://tv.example/live"))));
    EXPECT_TRUE(delegate.visuals.empty());
    engine->setSize(QSize(1280, 720));
    EXPECT_EQ(service->visualContentState(), PlaybackVisualContentState::visual);

    // A new load resets the decision of the previous stream to unknown.
    ASSERT_FALSE(load(streamTrack(QStringLiteral("http://radio.example/live"))));
    EXPECT_EQ(service->visualContentState(), PlaybackVisualContentState::unknown);
    Q_EMIT engine->streamsFound(MediaPlayerStreams{0, 1});
    EXPECT_EQ(service->visualContentState(), PlaybackVisualContentState::audioOnly);

    // No tracks known: audio only 0.6 s after it became ready, unless a
    // newer load came first.
    ASSERT_FALSE(load(streamTrack(QStringLiteral("http://radio.example/other"))));
    // An empty track list decides nothing, which leaves the choice to the timed confirmation.
    Q_EMIT engine->streamsFound(MediaPlayerStreams{});
    Q_EMIT engine->readyToPlay();
    clock.advance(0.3);
    delegate.visuals.clear();
    ASSERT_FALSE(load(streamTrack(QStringLiteral("http://radio.example/third"))));
    // The old wait had 0.3 s left and would have ended within this second. The third stream has
    // not become ready, so it has no wait of its own yet.
    clock.advance(1.0);
    EXPECT_TRUE(delegate.visuals.empty()) << "the first load's confirmation is dropped";
    Q_EMIT engine->readyToPlay();
    // 0.59 s and then 0.61 s bracket the 0.6 s wait from both sides.
    clock.advance(0.59);
    EXPECT_EQ(service->visualContentState(), PlaybackVisualContentState::unknown);
    clock.advance(0.02);
    EXPECT_EQ(service->visualContentState(), PlaybackVisualContentState::audioOnly);
    // audioOnly is not final: a picture arriving later still changes the state to visual.
    engine->setSize(QSize(640, 360));
    EXPECT_EQ(service->visualContentState(), PlaybackVisualContentState::visual);
    service->stop();
    EXPECT_EQ(service->visualContentState(), PlaybackVisualContentState::unknown);
}

TEST_F(VideoPlaybackServiceTest, AStallShowsLoadingAndFailuresReportTheirText) {
    ASSERT_FALSE(load(streamTrack(QStringLiteral("http://radio.example/live"))));
    service->play();
    EXPECT_DOUBLE_EQ(engine->rate, 1.0) << "a live stream plays at 1";
    engine->setControl(MediaPlayerTimeControl::playing);
    engine->setControl(MediaPlayerTimeControl::waitingToPlay);
    engine->setControl(MediaPlayerTimeControl::playing);
    // The size is asserted first because the index below subtracts 2 from an unsigned value.
    ASSERT_GE(delegate.states.size(), 3u);
    EXPECT_EQ(delegate.states[delegate.states.size() - 2], PlaybackState::loading());
    EXPECT_EQ(delegate.states.back(), PlaybackState::playing());

    Q_EMIT engine->failed(QStringLiteral("Not Found (404)"));
    EXPECT_EQ(service->currentState(), PlaybackState::error(AudioError::loadFailed(QStringLiteral("Not Found (404)"))));
    ASSERT_EQ(delegate.failures.size(), 1u);
    // Empty engine text is replaced by a general message, so the delegate never gets a failure
    // without words here.
    Q_EMIT engine->failed(QString());
    EXPECT_EQ(delegate.failures.back(), AudioError::loadFailed(QStringLiteral("Video playback failed")));
}

// A failure the engine gives no words for, and play with nothing loaded, are
// said in the interface language.
TEST_F(VideoPlaybackServiceTest, AFailureWithoutWordsReadsInTheInterfaceLanguage) {
    corvanel::test::InterfaceLanguageScope interfaceLanguage(dir.filePath(QStringLiteral("defaults.conf")));
    // Expected texts are UTF-8 bytes, hence fromUtf8 at each comparison. The language is switched
    // before the load in each pass, and failures pile up across passes, so back() picks the
    // newest.
    const struct {
        SupportedLanguage language;
        const char* text;
        const char* noVideo;
    } cases[] = {
        {SupportedLanguage::german, "Videowiedergabe fehlgeschlagen", "Kein Video geladen"},
        {SupportedLanguage::arabic, "فشل تشغيل الفيديو", "لم يُحمَّل أي فيديو"},
        {SupportedLanguage::english, "Video playback failed", "No video loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LocalizationManager::shared().setLanguage(c.language);
        ASSERT_FALSE(load(streamTrack(QStringLiteral("http://radio.example/live"))));
        service->play();
        Q_EMIT engine->failed(QString());
        ASSERT_FALSE(delegate.failures.empty());
        EXPECT_EQ(delegate.failures.back(), AudioError::loadFailed(QString::fromUtf8(c.text)));

        // Play with nothing loaded.
        service->stop();
        // Play without an item both notifies the delegate and puts the service into an error
        // state, with the same localized text in each.
        service->play();
        EXPECT_EQ(delegate.failures.back(), AudioError::loadFailed(QString::fromUtf8(c.noVideo)));
        EXPECT_EQ(service->currentState(), PlaybackState::error(AudioError::loadFailed(QString::fromUtf8(c.noVideo))));
    }
}
