/*
 * Sets up an audio service whose engine, clock, output device and file opener are all fakes, so
 * that tests control timing and file contents. A test makes a track with track(), which registers
 * its length and a release counter under the track's name; load() then passes it through the
 * service, whose resolver hands out the counter and whose opener looks up the length. Names are
 * the only link between these steps, so they must be unique within a test. The opener runs off the
 * main thread, which is why the lengths are kept under a lock.
 */
#pragma once

#include "model/Track.h"
#include "playback/AudioService.h"
#include "support/ConsoleCapture.h"
#include "support/EventLoopWait.h"
#include "support/FakeAudioEngine.h"
#include "support/FakeClock.h"
#include "support/FakeOutputDeviceMonitor.h"
#include "support/PlaybackEventCapture.h"
#include "support/RecordingAudioServiceDelegate.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <map>

namespace corvanel::test {

// An AudioService on the fake engine in virtual time, with an opener that
// knows each file's length by name (44.1 kHz stereo) and counts the ends of
// file access per track.
class AudioServiceFixture : public ::testing::Test {
protected:
    static constexpr double kRate = 44100;

    AudioServiceFixture() {
        auto fake = std::make_unique<FakeAudioEngine>();
        // The service owns the engine; this pointer is only for looking at it and dangles once the
        // service is gone.
        engine = fake.get();
        service =
            std::make_unique<AudioService>(std::move(fake), &monitor, [this](const QUrl& url) { return open(url); });
        service->setDelegate(&delegate);
        service->fileLoader().setTrackURLResolver([this](Track& track) -> std::optional<ResolvedFileURL> {
            const QString name = track.title();
            // Throws for a title that track() has not registered. The counter is captured by
            // value, so a late release still has something to count on.
            auto counter = releases.at(name);
            const auto url = track.fileURL();
            if (!url)
                return std::nullopt;
            return ResolvedFileURL{*url, [counter] { counter->fetch_add(1); }};
        });
    }
    ~AudioServiceFixture() override {
        if (service)
            service->setDelegate(nullptr);
        service.reset();
    }

    // A track whose file exists in the temporary folder; `frames` is what the opener reports.
    std::shared_ptr<Track> track(const QString& name, std::int64_t frames) {
        const QString path = dir.path() + QLatin1Char('/') + name;
        QFile file(path);
        // Opening for writing creates an empty file. The loader checks that the file exists, while
        // its contents are never read here.
        file.open(QIODevice::WriteOnly);
        file.close();
        auto t = std::make_shared<Track>();
        t->setId(QUuid::createUuid());
        t->setTitle(name);
        t->setFileURLString(path);
        releases[name] = std::make_shared<std::atomic<int>>(0);
        std::lock_guard<std::mutex> guard(lengthsLock);
        lengths[name] = frames;
        return t;
    }

    AudioFileOpenResult open(const QUrl& url) {
        std::lock_guard<std::mutex> guard(lengthsLock);
        const QString name = url.fileName();
        // Removing a name from the lengths is therefore how a test makes the opening fail.
        if (!lengths.contains(name))
            return AudioFileOpenResult{nullptr, QStringLiteral("The operation couldn't be completed.")};
        auto file = std::make_shared<AudioFile>();
        file->url = url;
        file->path = url.toLocalFile();
        file->sampleRate = kRate;
        file->channelCount = 2;
        file->lengthFrames = lengths[name];
        return AudioFileOpenResult{file, QString()};
    }

    // Loads and waits for the outcome.
    std::optional<AudioLoadResult> load(const std::shared_ptr<Track>& t) {
        bool done = false;
        std::optional<AudioLoadResult> outcome;
        service->load(t, [&](const std::optional<AudioLoadResult>& r) {
            outcome = r;
            done = true;
        });
        // Spins the event loop, since completions are delivered through it. An empty result means
        // that the load was superseded or stopped, or that this wait timed out.
        EXPECT_TRUE(runEventsUntil([&] { return done; }));
        return outcome;
    }

    // Installs a file of `seconds` and forgets what the load reported.
    void install(double seconds, const QString& name = QStringLiteral("song.flac")) {
        const auto outcome = load(track(name, std::int64_t(std::llround(seconds * kRate))));
        // A failed ASSERT leaves only this function, not the test that called it.
        ASSERT_TRUE(outcome && outcome->succeeded());
        // Assigned in place, so the pointer held by the service stays valid.
        delegate = RecordingAudioServiceDelegate();
        events.clear();
        console.lines.clear();
    }

    int released(const QString& name) const { return releases.at(name)->load(); }

    FakeClock clock;
    PlaybackEventCapture events;
    ConsoleCapture console;
    FakeOutputDeviceMonitor monitor;
    RecordingAudioServiceDelegate delegate;
    QTemporaryDir dir;
    std::mutex lengthsLock;
    QHash<QString, std::int64_t> lengths;
    std::map<QString, std::shared_ptr<std::atomic<int>>> releases;
    FakeAudioEngine* engine = nullptr;
    std::unique_ptr<AudioService> service;
};

}  // namespace corvanel::test
