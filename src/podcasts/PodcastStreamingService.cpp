/*
 * Plays a podcast episode by letting a media player read the bytes that a loader fetches from the
 * web. A load starts the loader and waits for its first report, queued to the main thread; then
 * the item is installed in the player with the loader as its byte source. Player signals, loader
 * reports and the caller's commands meet in the transport's state, and the delegate hears of the
 * changes. A generation number, raised by a load and by a reset, tells a late loader report from a
 * current one. A failure flag silences the errors that follow a first failure.
 */
#include "podcasts/PodcastStreamingService.h"

#include "model/LocalizationManager.h"
#include "model/MediaFormats.h"
#include "model/ToastStringKey.h"
#include "model/TransportErrorText.h"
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
namespace {

// The episode's host as the address names it, with the port it names.
QString serverOf(const std::optional<QUrl>& url) {
    if (!url)
        return {};
    QString name = url->host();
    // QUrl::host() gives an IPv6 address without its brackets. They are put back before a port can
    // follow, or the port would read as part of the address.
    if (name.contains(u':'))
        name = u'[' + name + u']';
    if (url->port() != -1)
        name += u':' + QString::number(url->port());
    return name;
}

// Why the episode's bytes did not come, in the interface's language.
QString failureText(const PodcastResourceLoader::Failure& failure, const std::optional<QUrl>& url) {
    using Code = PodcastResourceLoader::Failure::Code;
    using Transport = TransportError::Code;
    const LocalizationManager& l10n = LocalizationManager::shared();
    const QStringList server{serverOf(url)};
    // Transport faults with a text of their own name the server. Other codes leave this switch and
    // reach transportErrorText() below.
    if (failure.code == Code::transport && failure.transportCode) {
        switch (*failure.transportCode) {
            case Transport::timedOut:
                return l10n.localizedString(ToastStringKey::playbackTimedOut, server);
            case Transport::networkConnectionLost:
                return l10n.localizedString(ToastStringKey::playbackConnectionLost, server);
            case Transport::cannotConnectToHost:
            case Transport::notConnectedToInternet:
                return l10n.localizedString(ToastStringKey::playbackCannotConnect, server);
            case Transport::cannotFindHost:
                return l10n.localizedString(ToastStringKey::playbackHostNotFound, server);
            default:
                break;
        }
    }
    if (failure.code == Code::badServerResponse) {
        // The single statuses are tested before the general limit: 403 reads as access denied, 500
        // as a server error with its number. A status below 400 that still counts as a bad
        // response, such as 302, gets the bad-answer text.
        const int status = failure.httpStatus;
        if (status == 404 || status == 410)
            return l10n.localizedString(ToastStringKey::playbackNotFound);
        if (status == 401 || status == 403 || status == 407)
            return l10n.localizedString(ToastStringKey::playbackAccessDenied);
        if (status >= 400)
            return l10n.localizedString(ToastStringKey::playbackServerError, {QString::number(status)});
        return l10n.localizedString(ToastStringKey::playbackBadAnswer, server);
    }
    switch (failure.code) {
        case Code::cannotDecodeContentData:
            return l10n.localizedString(ToastStringKey::playbackNotAudio, server);
        case Code::resourceChanged:
            return l10n.localizedString(ToastStringKey::playbackEpisodeChanged);
        case Code::dataLengthExceedsMaximum:
            return transportErrorText(Transport::dataLengthExceedsMaximum);
        case Code::cancelled:
            return transportErrorText(Transport::cancelled);
        case Code::transport:
            return transportErrorText(failure.transportCode.value_or(Transport::unknown));
        // badServerResponse has returned above, so of these two a cache fault alone reaches the
        // general text.
        case Code::cache:
        case Code::badServerResponse:
            break;
    }
    return l10n.localizedString(ToastStringKey::playbackPodcastFailed);
}

}  // namespace

QString PodcastStreamingService::defaultCacheFolder() {
    return QDir(AppPaths::cacheDir()).filePath(QString::fromLatin1(PodcastResourceLoader::kCacheFolderName));
}

PodcastStreamingService::PodcastStreamingService(QObject* parent)
    : PodcastStreamingService(std::make_unique<GstMediaPlayerEngine>(), defaultCacheFolder(), parent) {}

// The transport takes the engine by reference in the initializer list, so engine_ has to stay
// declared before transport_ in the class. The two callbacks read delegate_ when they run: a
// delegate set later is reached, and a null one is skipped.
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
    // The task copies the folder and the time and does not hold this, so it can outlive the
    // service. With a start at 12:00:05 the limit it gets is 12:00:04.
    QThreadPool::globalInstance()->start(
        [folder = cacheFolder_, startedAt] { PodcastResourceLoader::removeLeftoverCacheFiles(folder, startedAt); });

    connect(engine_.get(), &MediaPlayerEngine::timeControlChanged, this, [this] { transport_.applyTimeControl(); });
    connect(engine_.get(), &MediaPlayerEngine::seekFinished, this, [this] { transport_.reportKnownTime(); });
    connect(engine_.get(), &MediaPlayerEngine::playedToEnd, this, [this] {
        // A failed load's source ends its stream too: that is no finished episode.
        if (hasReportedFailure_)
            return;
        // Nor is a stream that ended where its host gave out: what had come played.
        if (loader_)
            if (const auto lost = loader_->lostFailure())
                return reportFailure(failureText(*lost, currentURL_));
        transport_.setPlaybackRequested(false);
        setState(PlaybackState::stopped());
        if (delegate_)
            delegate_->podcastStreamingServiceDidFinishPlaying();
    });
    connect(engine_.get(), &MediaPlayerEngine::failed, this, [this](const QString& message) {
        // The source read the loader's failure: its reason, not the player's.
        if (loader_)
            if (const auto failure = loader_->loadFailure())
                return reportFailure(failureText(*failure, currentURL_));
        reportFailure(message.trimmed().isEmpty()
                          ? LocalizationManager::shared().localizedString(ToastStringKey::playbackPodcastFailed)
                          : message);
    });
}

// The delegate goes first, since reset() changes the transport and cancels the loader, and nothing
// of that should reach a delegate during destruction. Reports still queued find their QPointer
// empty.
PodcastStreamingService::~PodcastStreamingService() {
    delegate_ = nullptr;
    reset();
}

// Loading.

void PodcastStreamingService::load(const QUrl& url, LoadCompletion completion) {
    // The old item is torn down before the new address is looked at, so an invalid address also
    // ends what was playing. The failure flag has to fall here, as no other place clears it.
    setState(PlaybackState::loading());
    reset();
    currentURL_.reset();
    hasReportedFailure_ = false;
    // reset() has raised the number once and this raises it again, say from 4 to 6. The callbacks
    // below keep the 6 and count as current while it stands.
    const quint64 generation = ++loadGeneration_;
    // A bad address and a refused loader are answered at once: the completion runs before load()
    // returns, with currentURL_ and loader_ empty.
    if (!isWebURL(url)) {
        setState(PlaybackState::error(AudioError::invalidURL()));
        if (completion)
            completion(AudioError::invalidURL());
        return;
    }
    PodcastResourceLoader::Failure failure;
    PodcastResourceLoader::Limits limits;
    if (loaderIdleTimeout_)
        limits.idleTimeoutSeconds = *loaderIdleTimeout_;
    auto loader = PodcastResourceLoader::create(url, MediaFormats::isSupportedAudioFile(url, std::nullopt),
                                                cacheFolder_, &failure, limits);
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
    // The application object is the target because the service may be gone when the call runs. The
    // number is compared on the main thread, where load() and reset() change it, so no lock is
    // needed.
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
    // While the completion is pending, the load itself failed and its caller is told; afterwards
    // an installed item broke and the delegate is told. The text is made on the main thread
    // because currentURL_ belongs there.
    loader->onFailure = [onMain](const PodcastResourceLoader::Failure& f) {
        onMain([f](PodcastStreamingService& s) {
            const QString message = failureText(f, s.currentURL_);
            if (s.pendingCompletion_)
                s.finishLoad(s.loadGeneration_, AudioError::loadFailed(message));
            else
                s.reportFailure(message);
        });
    };
    // onMain does not serve here: it drops an outdated report silently, and the finished file
    // would stay on disk. This call runs in either case and removes the file if the service, the
    // load or the delegate is gone.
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
    // These members are set before start(), since the reports it leads to read them.
    loader_ = loader;
    currentURL_ = url;
    pendingCompletion_ = std::move(completion);
    loader->start();
}

// Ends a waiting load once. An empty pendingCompletion_ says that it has ended already, so a
// second report changes nothing.
void PodcastStreamingService::finishLoad(quint64 generation, std::optional<AudioError> error) {
    if (generation != loadGeneration_ || !pendingCompletion_)
        return;
    // The member is emptied before the completion runs, so a completion that calls load() again
    // can leave its own there.
    LoadCompletion completion = std::exchange(pendingCompletion_, {});
    if (error) {
        if (loader_)
            loader_->cancel();
        setState(PlaybackState::error(*error));
        if (completion)
            completion(error);
        return;
    }
    // The scheme is swapped so that the player picks the in-process source; host and path stay
    // those of the episode. currentURL_ has a value here, as load() sets it along with the
    // completion.
    QUrl address = *currentURL_;
    address.setScheme(QString::fromLatin1(PodcastStreamSource::kScheme));
    MediaPlayerItem item;
    item.url = address;
    item.byteSource = loader_;
    item.audioOnly = true;
    engine_->installItem(item);
    transport_.startTimeReports();
    setState(PlaybackState::idle());
    // Called last, so a caller that plays from within it finds the item installed and the state
    // idle.
    if (completion)
        completion(std::nullopt);
}

// Takes the current item apart for load(), stop() and the destructor, and leaves the state and
// currentURL_ to them. The player gives up the item before the loader that feeds it is cancelled,
// and loader_ is null by the time cancel() runs.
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
    // Set before the pause and the cancel, because signals these may bring from the player must
    // find the failure already reported. The item stays installed, which is why play() checks the
    // flag too.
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
    // Covers a service before its first load, after stop() and after a load that failed. The
    // failure flag is left alone, so repeated calls report again.
    if (!engine_->hasItem()) {
        const auto error = AudioError::loadFailed(
            LocalizationManager::shared().localizedString(ToastStringKey::playbackNoPodcastLoaded));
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

// The state is set last, so a delegate that hears of the stop finds currentURL_ and the loader
// gone. A load still waiting is dropped without its completion being called.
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

// A fade still under way is cancelled by reset(), so a stop or a new load ends it.
void PodcastStreamingService::fadeVolume(float target, double duration, std::function<void()> completion) {
    transport_.fadeVolume(target, duration, std::move(completion));
}

}  // namespace corvanel
