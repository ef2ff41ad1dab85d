#pragma once

#include "model/Track.h"
#include "playback/AudioError.h"
#include "playback/AudioLoadRequest.h"
#include "platform/media/AudioEngine.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace corvanel {

class SerialQueue;

// What a load ended with: the file installed, or a failure. Loads that were
// superseded or cancelled end with no result at all.
struct AudioLoadResult {
    std::optional<AudioError> error;
    bool succeeded() const { return !error.has_value(); }
    static AudioLoadResult success() { return {}; }
    static AudioLoadResult failure(AudioError e) { return AudioLoadResult{std::move(e)}; }
};
using AudioLoadCompletion = std::function<void(const std::optional<AudioLoadResult>&)>;

// The audio backend's file: resolves, checks and opens a track's file off the
// main thread (on the queue "com.corvanel.audio-file-open"), keeps only the
// latest load, and holds the installed file with the access to it.
class AudioFileLoader {
public:
    // Opens a URL for playing; runs on the open queue.
    using AudioFileOpener = std::function<AudioFileOpenResult(const QUrl&)>;
    // Where a track's file comes from; by default Track::resolvedFileURL().
    using TrackURLResolver = std::function<std::optional<ResolvedFileURL>(Track&)>;

    // Ends the access to one file exactly once, whichever thread releases it
    // first; discarding the lease releases it.
    class FileAccessLease {
    public:
        explicit FileAccessLease(std::function<void()> stopAccessing) : stopAccessing_(std::move(stopAccessing)) {}
        ~FileAccessLease() { release(); }
        FileAccessLease(const FileAccessLease&) = delete;
        FileAccessLease& operator=(const FileAccessLease&) = delete;
        void release() {
            std::function<void()> action;
            {
                std::lock_guard<std::mutex> guard(lock_);
                action.swap(stopAccessing_);
            }
            if (action)
                action();
        }

    private:
        std::mutex lock_;
        std::function<void()> stopAccessing_;
    };

    // A file opened for the current load, to install.
    struct OpenedFile {
        std::shared_ptr<const AudioFile> file;
        std::shared_ptr<FileAccessLease> lease;
        QUrl url;
        bool loudnessAnalyzed = false;
        double loudnessLUFS = 0;
    };
    // What the owner does, on the main thread, with the current load's outcome.
    struct Outcomes {
        std::function<void(const AudioError&)> failed;
        std::function<void(const OpenedFile&)> opened;
    };

    struct LoadStart {
        std::uint64_t generation;
        std::shared_ptr<AudioLoadRequest> request;
    };

    // `owner` owns the loader: once it is gone, loads complete with no result.
    // An empty opener means the GStreamer one.
    AudioFileLoader(QObject* owner, AudioFileOpener opener, Outcomes outcomes);
    ~AudioFileLoader();

    // Supersedes the load in flight; then the owner clears what it played.
    LoadStart begin();
    // Opens the track's file for `load`; `completion` runs once, later, on the main thread.
    void open(const LoadStart& load, const std::shared_ptr<Track>& track, AudioLoadCompletion completion);
    void cancelPendingAudioLoad();
    std::uint64_t audioLoadGeneration() const { return audioLoadGeneration_; }
    void setTrackURLResolver(TrackURLResolver resolver) { trackURLResolver_ = std::move(resolver); }

    std::shared_ptr<const AudioFile> audioFile() const { return audioFile_; }
    std::optional<QUrl> currentURL() const { return currentURL_; }
    // Takes the opened file, ending the access to the one before.
    void install(const OpenedFile& opened);
    // Drops the installed file and ends the access to it.
    void clear();

private:
    std::optional<std::pair<QUrl, std::shared_ptr<FileAccessLease>>> resolveAudioSource(
        const std::shared_ptr<Track>& track);
    bool isCurrent(const LoadStart& load) const;
    void handleLoadFailure(const AudioError& error, const LoadStart& load, const AudioLoadCompletion& completion);
    void finishAudioLoad(const AudioFileOpenResult& result, const AudioError& failure, const LoadStart& load,
                         const OpenedFile& opened, double startTime, const AudioLoadCompletion& completion);
    void releaseLease();

    QPointer<QObject> owner_;
    Outcomes outcomes_;
    std::unique_ptr<SerialQueue> audioFileOpenQueue_;
    AudioFileOpener audioFileOpener_;
    std::uint64_t audioLoadGeneration_ = 0;
    TrackURLResolver trackURLResolver_;
    std::shared_ptr<AudioLoadRequest> pendingAudioLoadRequest_;
    std::shared_ptr<const AudioFile> audioFile_;
    std::optional<QUrl> currentURL_;
    std::shared_ptr<FileAccessLease> fileAccessLease_;
};

}  // namespace corvanel
