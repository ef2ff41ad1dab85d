/*
 * Opens audio files on a serial queue and holds the installed file together with its access lease.
 * A load starts with begin, which supersedes the previous one, then open checks the source and
 * queues the work, and the result returns to the main thread. There only a load that is still
 * current reaches the outcome callbacks; a superseded one completes with no result. The lease is
 * released on each path that ends without an opened file.
 */
#include "playback/AudioFileLoader.h"

#include "model/MediaFormats.h"
#include "playback/PlaybackDiagnostics.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/GstAudioFileOpener.h"

#include <QFileInfo>

namespace corvanel {
namespace {

const QString kSource = QStringLiteral("AudioService");

double nowSeconds() { return Clock::shared().monotonicSeconds(); }

}  // namespace

// Posted results test the owner before using a raw pointer to this loader, so the loader must live
// as long as its owner. An empty opener selects GstAudioFileOpener.
AudioFileLoader::AudioFileLoader(QObject* owner, AudioFileOpener opener, Outcomes outcomes)
    : owner_(owner),
      outcomes_(std::move(outcomes)),
      audioFileOpenQueue_(std::make_unique<SerialQueue>(QStringLiteral("com.corvanel.audio-file-open"))),
      audioFileOpener_(opener ? std::move(opener) : AudioFileOpener(&GstAudioFileOpener::open)) {}

AudioFileLoader::~AudioFileLoader() {
    releaseLease();
    // Loads still queued find the owner gone and complete with no result.
    if (pendingAudioLoadRequest_)
        pendingAudioLoadRequest_->cancel();
    audioFileOpenQueue_.reset();
}

// Dropping the lease after its release makes a second call do nothing.
void AudioFileLoader::releaseLease() {
    if (fileAccessLease_) {
        fileAccessLease_->release();
        fileAccessLease_.reset();
    }
}

// Ends access to the previous file first, then holds the new lease until the next install, clear
// or destruction.
void AudioFileLoader::install(const OpenedFile& opened) {
    releaseLease();
    fileAccessLease_ = opened.lease;
    audioFile_ = opened.file;
    currentURL_ = opened.url;
}

void AudioFileLoader::clear() {
    releaseLease();
    audioFile_.reset();
    currentURL_.reset();
}

// Supersedes a load in two ways: the cancelled request, shared with the queued job, can stop it
// before it opens the file, and the new generation makes a late result stale.
AudioFileLoader::LoadStart AudioFileLoader::begin() {
    if (pendingAudioLoadRequest_)
        pendingAudioLoadRequest_->cancel();
    ++audioLoadGeneration_;
    auto request = std::make_shared<AudioLoadRequest>();
    pendingAudioLoadRequest_ = request;
    return LoadStart{audioLoadGeneration_, request};
}

void AudioFileLoader::cancelPendingAudioLoad() {
    if (pendingAudioLoadRequest_) {
        pendingAudioLoadRequest_->cancel();
        pendingAudioLoadRequest_.reset();
    }
    // Moves on even when nothing is pending, so a LoadStart handed out earlier stops being
    // current.
    ++audioLoadGeneration_;
}

bool AudioFileLoader::isCurrent(const LoadStart& load) const {
    return load.generation == audioLoadGeneration_ && !load.request->isCancelled();
}

// A resolver set on the loader takes precedence over the track's own lookup. The lease wraps the
// resolver's stop callback, so releasing it ends the access.
std::optional<std::pair<QUrl, std::shared_ptr<AudioFileLoader::FileAccessLease>>> AudioFileLoader::resolveAudioSource(
    const std::shared_ptr<Track>& track) {
    if (!track)
        return std::nullopt;
    auto resolved = trackURLResolver_ ? trackURLResolver_(*track) : track->resolvedFileURL();
    if (!resolved)
        return std::nullopt;
    return std::make_pair(resolved->url, std::make_shared<FileAccessLease>(resolved->stopAccessing));
}

// Checks the URL and extension on the calling thread and leaves the existence test and the opening
// to the queue. Early failures go through runOnMain too, so callers are told on the main thread
// either way.
void AudioFileLoader::open(const LoadStart& load, const std::shared_ptr<Track>& track, AudioLoadCompletion completion) {
    QPointer<QObject> owner = owner_;
    AudioFileLoader* self = this;
    auto failEarly = [&](const AudioError& error) {
        runOnMain([owner, self, error, load, completion] {
            if (!owner) {
                if (completion)
                    completion(std::nullopt);
                return;
            }
            self->handleLoadFailure(error, load, completion);
        });
    };

    auto source = resolveAudioSource(track);
    if (!source) {
        failEarly(AudioError::fileNotFound());
        return;
    }
    OpenedFile opened;
    // Track values are copied now, so the queued job does not touch the track.
    opened.loudnessAnalyzed = track->loudnessAnalyzed();
    opened.loudnessLUFS = track->loudnessLUFS();
    opened.url = source->first;
    opened.lease = source->second;
    const QUrl url = opened.url;
    // These URLs name no local path, so they skip both the local-file test and the existence check
    // on the queue.
    const bool libraryItem = url.scheme() == QLatin1String("ipod-library");
    if (!libraryItem && !url.isLocalFile()) {
        // Access was already taken when the source was resolved, so rejecting the URL has to give
        // it back.
        opened.lease->release();
        failEarly(AudioError::invalidURL());
        return;
    }
    const QString extension = MediaFormats::pathExtension(url);
    // A name without an extension passes and is left for the opener to judge.
    if (!extension.isEmpty() && !MediaFormats::supportedAudioExtensions().contains(extension)) {
        opened.lease->release();
        failEarly(AudioError::unsupportedFormat());
        return;
    }

    const double startTime = nowSeconds();
    const bool checkExistence = !libraryItem;
    // Copied so that the queued job need not read the loader, which may be gone by then.
    const AudioFileOpener opener = audioFileOpener_;
    audioFileOpenQueue_->async([load, opened, completion, checkExistence, opener, owner, self, startTime] {
        // Tested only before the work starts. A load cancelled during the opening runs to its end
        // and is discarded by finishAudioLoad.
        if (load.request->isCancelled()) {
            opened.lease->release();
            runOnMain([completion] {
                if (completion)
                    completion(std::nullopt);
            });
            return;
        }
        AudioFileOpenResult result;
        // Stands when the file is missing; a file that exists but does not open replaces it with
        // the opener's own message.
        AudioError failure = AudioError::fileNotFound();
        if (!checkExistence || QFileInfo::exists(opened.url.toLocalFile())) {
            result = opener(opened.url);
            if (!result.file)
                failure = AudioError::audioFileError(result.errorDescription);
        }
        runOnMain([=] {
            if (!owner) {
                opened.lease->release();
                if (completion)
                    completion(std::nullopt);
                return;
            }
            self->finishAudioLoad(result, failure, load, opened, startTime, completion);
        });
    });
}

void AudioFileLoader::finishAudioLoad(const AudioFileOpenResult& result, const AudioError& failure,
                                      const LoadStart& load, const OpenedFile& opened, double startTime,
                                      const AudioLoadCompletion& completion) {
    auto complete = [&completion](const std::optional<AudioLoadResult>& outcome) {
        if (completion)
            completion(outcome);
    };
    // A stale result changes nothing: its lease is given back and neither outcome callback hears
    // of it.
    if (!isCurrent(load)) {
        opened.lease->release();
        complete(std::nullopt);
        return;
    }
    // Cleared before the callbacks run, so one that begins another load does not have its new
    // request wiped afterwards.
    if (pendingAudioLoadRequest_ == load.request)
        pendingAudioLoadRequest_.reset();
    if (!result.file) {
        opened.lease->release();
        outcomes_.failed(failure);
        complete(AudioLoadResult::failure(failure));
        return;
    }
    OpenedFile installed = opened;
    installed.file = result.file;
    // The lease travels with the opened file and is not released here; the receiver takes it over,
    // as install does.
    outcomes_.opened(installed);
    // The time runs from before queueing, so it includes the wait behind earlier loads.
    PlaybackDiagnostics::note(QStringLiteral("Audio file opened off-main in ") +
                                  QString::number(nowSeconds() - startTime, 'f', 3) + QStringLiteral("s: ") +
                                  opened.url.fileName(),
                              kSource);
    complete(AudioLoadResult::success());
}

// The counterpart of finishAudioLoad for failures before queueing. No lease is passed in, because
// open has released it or never obtained one.
void AudioFileLoader::handleLoadFailure(const AudioError& error, const LoadStart& load,
                                        const AudioLoadCompletion& completion) {
    if (!isCurrent(load)) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    if (pendingAudioLoadRequest_ == load.request)
        pendingAudioLoadRequest_.reset();
    outcomes_.failed(error);
    if (completion)
        completion(AudioLoadResult::failure(error));
}

}  // namespace corvanel
