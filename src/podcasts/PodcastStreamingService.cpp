#include "podcasts/PodcastStreamingService.h"

#include "model/MediaFormats.h"
#include "platform/files/AppPaths.h"
#include "platform/media/GstMediaPlayerEngine.h"
#include "platform/media/PodcastStreamSource.h"
#include "platform/net/WebURL.h"
#include "playback/VideoPlaybackService.h"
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

PodcastStreamingService::PodcastStreamingService(std::unique_ptr<MediaPlayerEngine> engine,
                                                 const QString& cacheFolder, QObject* parent)
    : QObject(parent), engine_(std::move(engine)), cacheFolder_(cacheFolder) {
    // Files of a process that ended without cleaning up (up to 250 MiB each);
    // only older ones, so a load started meanwhile keeps its file.
    const QDateTime startedAt = QDateTime::currentDateTimeUtc().addSecs(-1);
    QThreadPool::globalInstance()->start(
        [folder = cacheFolder_, startedAt] { PodcastResourceLoader::removeLeftoverCacheFiles(folder, startedAt); });

    connect(engine_.get(), &MediaPlayerEngine::timeControlChanged, this, [this] { applyTimeControl(); });
    connect(engine_.get(), &MediaPlayerEngine::seekFinished, this, [this] { reportKnownTime(); });
    connect(engine_.get(), &MediaPlayerEngine::playedToEnd, this, [this] {
        // A failed load's source ends its stream too: that is no finished episode.
        if (hasReportedFailure_)
            return;
        isPlaybackRequested_ = false;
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
    timeObserver_.start(VideoPlaybackService::kTimeReportInterval, this, [this] { reportKnownTime(); });
    setState(PlaybackState::idle());
    if (completion)
        completion(std::nullopt);
}

void PodcastStreamingService::reset() {
    isPlaybackRequested_ = false;
    volumeFade_.cancel();
    timeObserver_.stop();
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

void PodcastStreamingService::setState(const PlaybackState& state) {
    if (state == currentState_)
        return;
    currentState_ = state;
    if (delegate_)
        delegate_->podcastStreamingServiceDidChangeState(state);
}

void PodcastStreamingService::reportTime(double seconds) {
    if (delegate_)
        delegate_->podcastStreamingServiceDidUpdateTime(std::isfinite(seconds) ? seconds : 0.0);
}

void PodcastStreamingService::reportKnownTime() {
    // Unknown while a seek flushes: a 0 then would make the time jump.
    if (const double t = engine_->currentTime(); std::isfinite(t))
        reportTime(t);
}

void PodcastStreamingService::reportFailure(const QString& message) {
    if (hasReportedFailure_)
        return;
    hasReportedFailure_ = true;
    isPlaybackRequested_ = false;
    engine_->pause();
    if (loader_)
        loader_->cancel();
    const auto error = AudioError::loadFailed(message);
    setState(PlaybackState::error(error));
    if (delegate_)
        delegate_->podcastStreamingServiceDidFail(error);
}

void PodcastStreamingService::applyTimeControl() {
    if (!isPlaybackRequested_)
        return;
    setState(engine_->timeControl() == MediaPlayerTimeControl::playing ? PlaybackState::playing()
                                                                         : PlaybackState::loading());
}

// Transport.

double PodcastStreamingService::currentTime() const {
    const double t = engine_->currentTime();
    return std::isfinite(t) ? t : 0.0;
}

std::optional<double> PodcastStreamingService::itemDuration() const {
    if (!engine_->hasItem())
        return std::nullopt;
    const auto d = engine_->duration();
    if (!d || !std::isfinite(*d) || *d <= 0)
        return std::nullopt;
    return d;
}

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
    isPlaybackRequested_ = true;
    setState(PlaybackState::loading());
    shouldReclaimAudioSessionOnNextPlay_ = false;
    if (const auto d = itemDuration(); d && currentTime() >= std::max(*d - 0.1, 0.0))
        seek(0);
    const double rate = std::isfinite(playbackRate_) ? std::clamp(double(playbackRate_), 0.5, 3.0) : 1.0;
    engine_->play(rate);
    reportTime(currentTime());
    applyTimeControl();
}

void PodcastStreamingService::pause() {
    if (!isPlaybackRequested_ && currentState_ != PlaybackState::playing() && currentState_ != PlaybackState::idle())
        return;
    isPlaybackRequested_ = false;
    engine_->pause();
    reportTime(currentTime());
    setState(PlaybackState::paused());
}

void PodcastStreamingService::stop() {
    isPlaybackRequested_ = false;
    engine_->pause();
    reset();
    currentURL_.reset();
    setState(PlaybackState::stopped());
}

void PodcastStreamingService::seek(double seconds) {
    if (!engine_->hasItem() || std::isnan(seconds))
        return;
    double target = std::max(seconds, 0.0);
    if (const auto d = itemDuration())
        target = std::clamp(seconds, 0.0, *d);
    if (!std::isfinite(target))
        return;
    engine_->seek(target);
}

void PodcastStreamingService::setPlayerRate(float rate) {
    if (!std::isfinite(rate) || !engine_->hasItem())
        return;
    engine_->play(std::clamp(double(rate), 0.5, 3.0));
}

void PodcastStreamingService::setVolume(float volume) {
    if (const auto v = clampedVolume(volume))
        engine_->setVolume(*v);
}

float PodcastStreamingService::playerVolume() const { return float(engine_->volume()); }

void PodcastStreamingService::setPlayerVolume(float volume) { setVolume(volume); }

void PodcastStreamingService::fadeVolume(float target, double duration, std::function<void()> completion) {
    volumeFade_.start(*engine_, target, duration, std::move(completion));
}

}  // namespace corvanel
