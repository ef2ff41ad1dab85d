/*
 * Checks what a load does from the request to the installed file: its order of events, its
 * failures, and what happens when another load, a stop or the end of the service overtakes it. The
 * tests hold the fake opener on a semaphore to keep a load in flight while they act, then release
 * it and run the event loop until the completions arrive. Two things are followed throughout: each
 * load completes, with an empty outcome if it was overtaken, and each file access that was begun
 * ends exactly once. The last tests leave the service out and run the GStreamer opener on real
 * files.
 */
#include "AudioServiceFixture.h"

#include "platform/media/GstAudioFileOpener.h"
#include "support/AudioFixtures.h"

#include <QSemaphore>

using namespace corvanel;
using namespace corvanel::test;

class AudioServiceLoadTest : public AudioServiceFixture {
protected:
    // Makes the opener wait, for the file of that name, until released.
    void holdOpening(const QString& name) {
        std::lock_guard<std::mutex> guard(lengthsLock);
        held = name;
    }
    // Lets one held opening through. The semaphore keeps the permit, so this may also come before
    // the opener starts to wait.
    void releaseOpening() { gate.release(); }

    AudioFileOpenResult open(const QUrl& url) {
        QString wait;
        {
            // Only the name is copied under the lock. Waiting with the lock held would block
            // track() and holdOpening() on the main thread, and the base open() takes the same
            // non-recursive mutex.
            std::lock_guard<std::mutex> guard(lengthsLock);
            wait = held;
        }
        if (url.fileName() == wait)
            gate.acquire();
        return AudioServiceFixture::open(url);
    }

    // The base open() is not virtual, so the opener made in the base constructor can't reach the
    // one above. The service is therefore built again with a lambda that calls this class's
    // open(), and the engine pointer and the resolver are renewed with it, since both belonged to
    // the first service.
    AudioServiceLoadTest() {
        // The same service, with an opener that can be held.
        service->setDelegate(nullptr);
        auto fake = std::make_unique<FakeAudioEngine>();
        engine = fake.get();
        service =
            std::make_unique<AudioService>(std::move(fake), &monitor, [this](const QUrl& url) { return open(url); });
        service->setDelegate(&delegate);
        service->fileLoader().setTrackURLResolver([this](Track& track) -> std::optional<ResolvedFileURL> {
            auto counter = releases.at(track.title());
            const auto url = track.fileURL();
            if (!url)
                return std::nullopt;
            return ResolvedFileURL{*url, [counter] { counter->fetch_add(1); }};
        });
    }

    QString held;
    QSemaphore gate;
};

TEST_F(AudioServiceLoadTest, ASuccessfulLoadInstallsTheFileWithItsLoudnessBeforeCompleting) {
    auto t = track(QStringLiteral("a.flac"), 441000);
    t->setLoudnessAnalyzed(true);
    t->setLoudnessLUFS(-8.0);
    service->setLoudnessNormalizationEnabled(true);
    std::optional<AudioLoadResult> outcome;
    bool done = false;
    double gainAtCompletion = 0;
    service->load(t, [&](const std::optional<AudioLoadResult>& r) {
        outcome = r;
        // Read inside the completion, because the gain must already be set when the caller hears
        // of the success, not some time after.
        gainAtCompletion = service->outputLevel().loudnessGainDB();
        done = true;
    });
    EXPECT_FALSE(done) << "the completion never runs within load";
    EXPECT_EQ(service->currentState(), PlaybackState::loading());
    ASSERT_TRUE(runEventsUntil([&] { return done; }));
    ASSERT_TRUE(outcome && outcome->succeeded());
    // The track measures -8 LUFS and no target is set here, so -6 dB also fixes the default target
    // at -14 LUFS.
    EXPECT_DOUBLE_EQ(gainAtCompletion, -6.0);
    EXPECT_EQ(service->currentState(), PlaybackState::idle());
    EXPECT_DOUBLE_EQ(service->currentPlaybackTime(), 0.0);
    // 441000 frames at 44100 per second.
    EXPECT_DOUBLE_EQ(service->duration(), 10.0);
    EXPECT_EQ(service->fileLoader().currentURL()->fileName(), "a.flac");
    // The access has to last as long as the file is installed, not just until it has been opened.
    EXPECT_EQ(released(QStringLiteral("a.flac")), 0) << "held while installed";
    EXPECT_EQ(delegate.log, (QStringList{"state:loading", "state:idle"}));
    EXPECT_TRUE(console.count(QStringLiteral("📝 [AudioService] Audio file opened off-main in ")) == 1);
}

TEST_F(AudioServiceLoadTest, OfTwoQuickLoadsOnlyTheSecondIsInstalledAndTheFirstLeaseEndsOnce) {
    auto first = track(QStringLiteral("first.flac"), 44100);
    auto second = track(QStringLiteral("second.flac"), 88200);
    // Keeps the first load from finishing before the second is requested.
    holdOpening(QStringLiteral("first.flac"));
    std::vector<std::optional<AudioLoadResult>> outcomes(2);
    int done = 0;
    service->load(first, [&](const std::optional<AudioLoadResult>& r) {
        outcomes[0] = r;
        ++done;
    });
    service->load(second, [&](const std::optional<AudioLoadResult>& r) {
        outcomes[1] = r;
        ++done;
    });
    releaseOpening();
    ASSERT_TRUE(runEventsUntil([&] { return done == 2; }));
    EXPECT_FALSE(outcomes[0]) << "the superseded load has no outcome";
    ASSERT_TRUE(outcomes[1] && outcomes[1]->succeeded());
    EXPECT_EQ(service->fileLoader().currentURL()->fileName(), "second.flac");
    EXPECT_DOUBLE_EQ(service->duration(), 2.0);
    // The overtaken load must give back its access itself, as its file is never installed and no
    // later load would end it.
    EXPECT_EQ(released(QStringLiteral("first.flac")), 1);
    EXPECT_EQ(released(QStringLiteral("second.flac")), 0);

    // Stops holding by name. Otherwise loading the first track again could wait for a second
    // permit that nobody gives.
    holdOpening(QString());
    service->load(first, [&](const std::optional<AudioLoadResult>&) { ++done; });
    ASSERT_TRUE(runEventsUntil([&] { return done == 3; }));
    EXPECT_EQ(released(QStringLiteral("second.flac")), 1) << "the next load ends the installed file's access";
}

TEST_F(AudioServiceLoadTest, AStopWhileTheOpenWaitsLeavesNothingInstalled) {
    auto blocker = track(QStringLiteral("blocker.flac"), 44100);
    auto waiting = track(QStringLiteral("waiting.flac"), 44100);
    holdOpening(QStringLiteral("blocker.flac"));
    int done = 0;
    std::vector<std::optional<AudioLoadResult>> outcomes(2);
    service->load(blocker, [&](const std::optional<AudioLoadResult>& r) {
        outcomes[0] = r;
        ++done;
    });
    service->load(waiting, [&](const std::optional<AudioLoadResult>& r) {
        outcomes[1] = r;
        ++done;
    });
    // Overtakes both loads, the held one and the one requested after it. Each still completes and
    // ends its access, but without an outcome.
    service->stop();
    releaseOpening();
    ASSERT_TRUE(runEventsUntil([&] { return done == 2; }));
    EXPECT_FALSE(outcomes[0]);
    EXPECT_FALSE(outcomes[1]);
    EXPECT_FALSE(service->audioFile());
    // A load finishing late must not turn this into idle or loading.
    EXPECT_EQ(service->currentState(), PlaybackState::stopped());
    EXPECT_EQ(released(QStringLiteral("blocker.flac")), 1);
    EXPECT_EQ(released(QStringLiteral("waiting.flac")), 1);
    EXPECT_FALSE(engine->playerPlaying);
}

TEST_F(AudioServiceLoadTest, LocationsAndExtensionsAreCheckedBeforeOpening) {
    struct Row {
        QString name;
        std::optional<AudioError> failure;  // none: opened
    };
    // The extension is compared without regard to case, and a file without one is left for the
    // opener to judge. Only a known wrong extension is refused up front.
    const Row rows[] = {
        {QStringLiteral("LOUD.MP3"), std::nullopt},
        {QStringLiteral("notes.txt"), AudioError::unsupportedFormat()},
        {QStringLiteral("no-extension"), std::nullopt},
    };
    for (const Row& r : rows) {
        // Cleared for each row, so that the count below belongs to this load alone.
        delegate.failures.clear();
        const auto outcome = load(track(r.name, 44100));
        ASSERT_TRUE(outcome) << r.name.toStdString();
        EXPECT_EQ(outcome->error, r.failure) << r.name.toStdString();
        if (r.failure) {
            EXPECT_EQ(service->currentState(), PlaybackState::error(*r.failure));
            ASSERT_EQ(delegate.failures.size(), 1u);
            // A refused file was already resolved, so its access has to end as well.
            EXPECT_EQ(released(r.name), 1);
        }
    }

    // Made through track() first and given its remote address afterwards, because the resolver
    // needs a counter registered under the title.
    auto remote = track(QStringLiteral("remote.mp3"), 44100);
    remote->setFileURLString(QStringLiteral("https://example.invalid/remote.mp3"));
    EXPECT_EQ(load(remote)->error, AudioError::invalidURL());
    auto nowhere = track(QStringLiteral("nowhere.mp3"), 44100);
    nowhere->setFileURLString(QString());
    EXPECT_EQ(load(nowhere)->error, AudioError::fileNotFound());

    // The opener still knows this name and would succeed, so the error proves that the file's
    // existence is checked before opening.
    auto deleted = track(QStringLiteral("deleted.flac"), 44100);
    QFile::remove(dir.path() + QStringLiteral("/deleted.flac"));
    EXPECT_EQ(load(deleted)->error, AudioError::fileNotFound());

    auto damaged = track(QStringLiteral("damaged.flac"), 44100);
    {
        std::lock_guard<std::mutex> guard(lengthsLock);
        lengths.remove(QStringLiteral("damaged.flac"));  // the opener fails on it
    }
    EXPECT_EQ(load(damaged)->error, AudioError::audioFileError(QStringLiteral("The operation couldn't be completed.")));
    EXPECT_EQ(released(QStringLiteral("damaged.flac")), 1);
}

TEST_F(AudioServiceLoadTest, ALoadOfADiscardedServiceCompletesWithNoOutcome) {
    auto t = track(QStringLiteral("late.flac"), 44100);
    holdOpening(QStringLiteral("late.flac"));
    bool done = false;
    // Starts as a success, so that the empty outcome below can only come from the completion.
    std::optional<AudioLoadResult> outcome = AudioLoadResult::success();
    service->load(t, [&](const std::optional<AudioLoadResult>& r) {
        outcome = r;
        done = true;
    });
    // Given before the service is destroyed, so that a destructor waiting for the opening could
    // not hang.
    releaseOpening();
    service->setDelegate(nullptr);
    // The completion must not depend on the service being alive. The fixture's destructor allows
    // for the empty pointer.
    service.reset();
    ASSERT_TRUE(runEventsUntil([&] { return done; }));
    EXPECT_FALSE(outcome);
    EXPECT_EQ(released(QStringLiteral("late.flac")), 1);
}

TEST_F(AudioServiceLoadTest, PlayDuringALoadIsRejected) {
    auto t = track(QStringLiteral("slow.flac"), 44100);
    holdOpening(QStringLiteral("slow.flac"));
    bool done = false;
    service->load(t, [&](const std::optional<AudioLoadResult>&) { done = true; });
    bool played = true;
    service->play([&](bool ok) { played = ok; });
    // Checked without running the event loop: the refusal is reported before play returns.
    EXPECT_FALSE(played);
    releaseOpening();
    // The completion writes to a local variable, so the load has to finish before the test ends.
    ASSERT_TRUE(runEventsUntil([&] { return done; }));
}

// The real opener on files that are not what they claim.
class AudioServiceBadFileTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
};

TEST_F(AudioServiceBadFileTest, TheOpenerReportsUnreadableFilesAndReadsMislabelledOnes) {
    // The spec gives frames, sample rate and channels; the lengths expected below are these frame
    // counts.
    ASSERT_TRUE(writeAudioFile(path("good.wav"), ToneSpec{22050, 44100, 2}));
    ASSERT_TRUE(writeAudioFile(path("wav-named.flac"), ToneSpec{22050, 44100, 1}));
    ASSERT_TRUE(writeAudioFile(path("cut.flac"), ToneSpec{44100, 44100, 2}));
    ASSERT_TRUE(truncateFile(path("cut.flac"), 20));  // inside the header
    QFile text(path("text.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("this is not audio\n");
    text.close();
    QFile zero(path("zero.flac"));
    ASSERT_TRUE(zero.open(QIODevice::WriteOnly));
    zero.close();

    const auto good = GstAudioFileOpener::open(QUrl::fromLocalFile(path("good.wav")));
    ASSERT_TRUE(good.file);
    EXPECT_EQ(good.file->lengthFrames, 22050);
    EXPECT_EQ(good.file->sampleRate, 44100.0);
    EXPECT_EQ(good.file->channelCount, 2);
    const auto mislabelled = GstAudioFileOpener::open(QUrl::fromLocalFile(path("wav-named.flac")));
    ASSERT_TRUE(mislabelled.file);
    EXPECT_EQ(mislabelled.file->lengthFrames, 22050);
    // Each failure must come with a description, because the service passes that text on in its
    // audioFileError.
    for (const char* bad : {"cut.flac", "text.mp3", "zero.flac", "missing.wav"}) {
        const auto result = GstAudioFileOpener::open(QUrl::fromLocalFile(path(bad)));
        EXPECT_FALSE(result.file) << bad;
        EXPECT_FALSE(result.errorDescription.isEmpty()) << bad;
    }
    // Only local files can be opened; a URL of another scheme gives no file.
    EXPECT_FALSE(GstAudioFileOpener::open(QUrl(QStringLiteral("ipod-library://item/item.mp3?id=1"))).file);
}
