/*
 * Doubles for services around the player: audio route, Now Playing, window icon and cloud
 * downloads. The Now Playing and icon doubles only record. The route monitor and the download
 * waiter also send events back, one through its delegate and the other through the completion kept
 * with a wait. Those callbacks run on the thread of the caller, before changeRoute() or
 * finishWait() returns.
 */
#pragma once

#include "library/CloudDownloadWaiter.h"
#include "model/Track.h"
#include "playback/AudioRoute.h"
#include "playback/NowPlayingCenter.h"
#include "player/WindowIconUpdater.h"

#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel::test {

// A route monitor whose changes the test makes.
class FakeAudioRouteMonitor final : public AudioRouteMonitor {
public:
    void setDelegate(AudioRouteManagerDelegate* d) override { delegate = d; }
    void startMonitoring() override { monitoring = true; }
    AudioRoute currentRoute() const override { return route; }
    // Switches to `to` and tells the delegate, as the system monitor does on the main thread.
    void changeRoute(AudioRoute to) {
        const AudioRoute from = route;
        // Updated before the report, so a delegate that calls currentRoute() from its handler gets
        // the new route.
        route = to;
        // Switching to the route already in use is silent. The monitoring flag plays no part, so
        // changes are reported even before startMonitoring().
        if (from != to && delegate)
            delegate->handleAudioRouteChange(from, to);
    }

    AudioRouteManagerDelegate* delegate = nullptr;
    AudioRoute route = AudioRoute::builtInSpeaker;
    bool monitoring = false;
};

// Keeps every Now Playing call.
class RecordingNowPlayingCenter final : public NowPlayingCenter {
public:
    struct Entry {
        std::shared_ptr<Track> track;
        double elapsed = 0;
        double duration = 0;
        double rate = 0;
    };
    void updateNowPlaying(const std::shared_ptr<Track>& track, double elapsed, double duration,
                          double rate) override {
        calls << QStringLiteral("updateNowPlaying");
        entry = Entry{track, elapsed, duration, rate};
    }
    void updatePlaybackState(bool isPlaying, std::optional<double> elapsed, double rate) override {
        calls << QStringLiteral("updatePlaybackState");
        lastIsPlaying = isPlaying;
        // While not playing, the rate counts as 0 whatever was passed: (false, 10, 1.5) records 0.
        // The rate inside entry stays as updateNowPlaying() set it.
        lastRate = isPlaying ? rate : 0;
        if (entry && elapsed)
            entry->elapsed = *elapsed;
    }
    void updateElapsedTime(double elapsed, double duration) override {
        calls << QStringLiteral("updateElapsedTime");
        // Recorded even without an entry, so an update that arrives after clearNowPlaying() still
        // shows.
        elapsedUpdates.push_back(elapsed);
        if (entry) {
            entry->elapsed = elapsed;
            entry->duration = duration;
        }
    }
    void clearNowPlaying() override {
        calls << QStringLiteral("clearNowPlaying");
        // Only the entry goes; the last playing flag, the rate and the elapsed history survive a
        // clear.
        entry.reset();
    }

    std::optional<Entry> entry;
    // Empty until the first updatePlaybackState(), which tells "not reported yet" from "reported
    // as not playing".
    std::optional<bool> lastIsPlaying;
    double lastRate = 0;
    std::vector<double> elapsedUpdates;
    QStringList calls;
};

// Keeps every dock icon request.
class RecordingWindowIcon final : public WindowIconUpdater {
public:
    void scheduleIconUpdate(const std::optional<QImage>& image) override {
        calls << (image ? QStringLiteral("image") : QStringLiteral("reset"));
    }
    void updateWindowIcon(const std::shared_ptr<Track>& track) override {
        // A null track and a track with an empty title both log the bare "track:".
        calls << QStringLiteral("track:") + (track ? track->title() : QString());
    }
    QStringList calls;
};

// Cloud items the test names; waits end when the test says.
class FakeCloudDownloadWaiter final : public CloudDownloadWaiter {
public:
    bool needsDownload(const QUrl& url) const override { return placeholders.contains(url); }
    void waitForDownload(const QUrl& url, const Configuration& configuration,
                         std::function<void(bool)> completion) override {
        waits.push_back(Wait{url, configuration, std::move(completion)});
    }
    // Ends the oldest wait; a downloaded file stops being a placeholder.
    bool finishWait(bool downloaded = true) {
        if (waits.empty())
            return false;
        // Moved out and erased before the completion runs, because that completion may call
        // waitForDownload() and grow the vector, which could invalidate a reference into it.
        Wait w = std::move(waits.front());
        waits.erase(waits.begin());
        // Done before the completion, so needsDownload() already answers false inside it. After a
        // failed wait the URL remains a placeholder.
        if (downloaded)
            placeholders.remove(w.url);
        if (w.completion)
            w.completion(downloaded);
        return true;
    }

    struct Wait {
        QUrl url;
        Configuration configuration;
        std::function<void(bool)> completion;
    };
    QSet<QUrl> placeholders;
    std::vector<Wait> waits;
};

}  // namespace corvanel::test
