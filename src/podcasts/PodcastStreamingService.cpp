#include "podcasts/PodcastStreamingService.h"

#include "model/MediaFormats.h"
#include "platform/files/AppPaths.h"
#include "platform/media/GstMediaPlayerEngine.h"
#include "platform/media/PodcastStreamSource.h"
#include "platform/net/WebURL.h"
#include "podcasts/PodcastResourceLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QThreadPool>
#include <cmath>

namespace corvanel {

QString PodcastStreamingService::defaultCacheFolder() {
    return QDir(AppPaths::cacheDir()).filePath(QString::fromLatin1(PodcastResourceLoader::kCacheFolderName));
}

PodcastStreamingService::PodcastStreamingService(QObject* parent)
    : PodcastStreamingService(std::make_unique<GstMediaPlayerEngine>(), defaultCacheFolder(), parent) {}

PodcastStreamingService::PodcastStreamingService(std::unique_ptr<MediaPlayerEngine> engine, const QString& cacheFolder,
                                                 QObject* parent)
    : QObject(parent),
      engine_(std::move(engine)),
      cacheFolder_(cacheFolder),
      transport_(*engine_, this,
                 {[this](const PlaybackState& state) {
                      if (delegate_)
                          delegate_->podcastStreamingServiceDidChangeState(state);
                  },
                  [this](double seconds) {
                      if (delegate_)
                          delegate_->podcastStreamingServiceDidUpdateTime(seconds);
                  }}) {
    // Files of a process that ended without cleaning up (up to 250 MiB each);
    // only older ones, so a load started meanwhile keeps its file.
    const QDateTime startedAt = QDateTime::currentDateTimeUtc().addSecs(-1);
    QThreadPool::globalInstance()->start(
        [folder = cacheFolder_, startedAt] { PodcastResourceLoader::removeLeftoverCacheFiles(folder, startedAt); });

    connect(engine_.get(), &MediaPlayerEngine::timeControlChanged, this, [this] { transport_.applyTimeControl(); });
    connect(engine_.get(), &MediaPlayerEngine::seekFinished, this, [this] { transport_.reportKnownTime(); });
    connect(engine_.get(), &MediaPlayerEngine::playedToEnd, this, [this] {
        // A failed load's source ends its stream too: that is no finished episode.
        if (hasReportedFailure_)
            return;
        // Nor is a stream that ended where its host gave out: what had come played.
        if (loader_ && !loader_->lostReason().isEmpty())
            return reportFailure(loader_->lostReason());
        transport_.setPlaybackRequested(false);
        setState(PlaybackState::stopped());
        if (delegate_)
            delegate_->podcastStreamingServiceDidFinishPlaying();
    });
    connect(engine_.get(), &MediaPlayerEngine::failed, this, [this](const QString& message) {
        reportFailure(message.trimmed().isEmpty() ? QStringLiteral("Podcast playback failed") : message);
    });
}

PodcastStreamingService::~PodcastStreamingService() {
    delegate_ = nullptr;
    reset();
}

// Loading.

void PodcastStreamingService::load(const QUrl& url, LoadCompletion completion) {
    setState(PlaybackState::loading());
    reset();
    currentURL_.reset();
    hasReportedFailure_ = false;
    const quint64 generation = ++loadGeneration_;
    if (!isWebURL(url)) {
        setState(PlaybackState::error(AudioError::invalidURL()));
        if (completion)
            completion(AudioError::invalidURL());
        return;
    }
    PodcastResourceLoader::Failure failure;
    auto loader = PodcastResourceLoader::create(url, MediaFormats::isSupportedAudioFile(url, std::nullopt),
                                                cacheFolder_, &failure);
    if (!loader) {
        const auto error = AudioError::loadFailed(failure.message);
        setState(PlaybackState::error(error));
        if (completion)
            completion(error);
        return;
    }
    // The loader reports on its own thread; everything moves to the main
    // thread and is dropped when another load or a stop came since.
    QPointer<PodcastStreamingService> self(this);
    const auto onMain = [self, generation](std::function<void(PodcastStreamingService&)> fn) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, fn = std::move(fn)] {
                if (self && self->loadGeneration_ == generation)
                    fn(*self);
            },
            Qt::QueuedConnection);
    };
    loader->onContentInformation = [onMain](qint64) {
        onMain([](PodcastStreamingService& s) { s.finishLoad(s.loadGeneration_, std::nullopt); });
    };
    loader->onFailure = [onMain](const PodcastResourceLoader::Failure& f) {
        onMain([message = f.message](PodcastStreamingService& s) {
            if (s.pendingCompletion_)
                s.finishLoad(s.loadGeneration_, AudioError::loadFailed(message));
            else
                s.reportFailure(message);
        });
    };
    loader->onCacheCompleted = [self, generation](const PodcastStreamCacheFile& file) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, file] {
                // Nobody takes a file of an item that was replaced: it goes.
                if (!self || self->loadGeneration_ != generation || !self->delegate_) {
                    QFile::remove(file.temporaryURL.toLocalFile());
                    return;
                }
                self->delegate_->podcastStreamingServiceDidCompleteCache(file);
            },
            Qt::QueuedConnection);
    };
    loader_ = loader;
    currentURL_ = url;
    pendingCompletion_ = std::move(completion);
    loader->start();
}

void PodcastStreamingService::finishLoad(quint64 generation, std::optional<AudioError> error) {
    if (generation != loadGeneration_ || !pendingCompletion_)
        return;
    LoadCompletion completion = std::exchange(pendingCompletion_, {});
    if (error) {
        if (loader_)
            loader_->cancel();
        setState(PlaybackState::error(*error));
        if (completion)
            completion(error);
        return;
    }
    QUrl address = *currentURL_;
    address.setScheme(QString::fromLatin1(PodcastStreamSource::kScheme));
    MediaPlayerItem item;
    item.url = address;
    item.byteSource = loader_;
    item.audioOnly = true;
    engine_->installItem(item);
    transport_.startTimeReports();
    setState(PlaybackState::idle());
    if (completion)
        completion(std::nullopt);
}

void PodcastStreamingService::reset() {
    transport_.setPlaybackRequested(false);
    transport_.cancelVolumeFade();
    transport_.stopTimeReports();
    engine_->pause();
    engine_->clearItem();
    if (auto loader = std::exchange(loader_, nullptr))
        loader->cancel();
    // A load still waiting for its probe ends without a result: its caller
    // moved on (a stop or a newer load).
    pendingCompletion_ = {};
    ++loadGeneration_;
}

// Reports, all on the main thread.

void PodcastStreamingService::reportFailure(const QString& message) {
    if (hasReportedFailure_)
        return;
    hasReportedFailure_ = true;
    transport_.setPlaybackRequested(false);
    engine_->pause();
    if (loader_)
        loader_->cancel();
    const auto error = AudioError::loadFailed(message);
    setState(PlaybackState::error(error));
    if (delegate_)
        delegate_->podcastStreamingServiceDidFail(error);
}

// Transport.

std::optional<double> PodcastStreamingService::itemDuration() const { return transport_.itemDuration(); }

void PodcastStreamingService::play() {
    if (!engine_->hasItem()) {
        const auto error = AudioError::loadFailed(QStringLiteral("No podcast loaded"));
        setState(PlaybackState::error(error));
        if (delegate_)
            delegate_->podcastStreamingServiceDidFail(error);
        return;
    }
    // The item failed already (its download broke while it prerolled): the
    // failure stands, a play cannot turn it into loading.
    if (hasReportedFailure_)
        return;
    shouldReclaimAudioSessionOnNextPlay_ = false;
    transport_.play(itemDuration(), MediaPlayerTransport::clampedRate(transport_.playbackRate()));
}

void PodcastStreamingService::pause() { transport_.pause(); }

void PodcastStreamingService::stop() {
    transport_.setPlaybackRequested(false);
    engine_->pause();
    reset();
    currentURL_.reset();
    setState(PlaybackState::stopped());
}

void PodcastStreamingService::seek(double seconds) { transport_.seek(seconds, itemDuration()); }

void PodcastStreamingService::setPlayerRate(float rate) { transport_.setPlayerRate(rate); }

void PodcastStreamingService::setVolume(float volume) { transport_.setVolume(volume); }

float PodcastStreamingService::playerVolume() const { return transport_.volume(); }

void PodcastStreamingService::setPlayerVolume(float volume) { setVolume(volume); }

void PodcastStreamingService::fadeVolume(float target, double duration, std::function<void()> completion) {
    transport_.fadeVolume(target, duration, std::move(completion));
}

}  // namespace corvanel
