/*
 * Plays one video file or live stream at a time by driving a media engine and turning its signals
 * into states, times and failures for the delegate. Loading a track drops the old item, checks the
 * new source, installs it in the engine and on success ends in the idle state; play() is a
 * separate step. The transport, the audio capture and the picture detection share that one engine,
 * so it is declared before them and outlives them. An item goes away through resetCurrentItem(),
 * which also gives back the access to its file.
 */
#include "playback/VideoPlaybackService.h"

#include "platform/media/AudioEngine.h"

#include "model/LocalizationManager.h"
#include "model/ToastStringKey.h"
#include "model/Track.h"
#include "platform/media/GstMediaPlayerEngine.h"
#include "platform/net/WebURL.h"
#include "playback/MediaPlayerFailureText.h"

#include <QFileInfo>
#include <QPointer>
#include <cmath>
#include <utility>

namespace corvanel {
namespace {

// The comparison runs in lower case, so "MOV" passes as "mov". A file without a suffix is refused.
bool isSupportedVideoExtension(const QString& extension) {
    const QString e = extension.toLower();
    return e == QLatin1String("mp4") || e == QLatin1String("m4v") || e == QLatin1String("mov");
}

}  // namespace

VideoPlaybackService::VideoPlaybackService(QObject* parent)
    : VideoPlaybackService(std::make_unique<GstMediaPlayerEngine>(), parent) {}

VideoPlaybackService::VideoPlaybackService(std::unique_ptr<MediaPlayerEngine> engine, QObject* parent)
    : QObject(parent),
      engine_(std::move(engine)),
      audioCapture_(*engine_),
      transport_(*engine_, this,
                 {[this](const PlaybackState& state) {
                      // The delegate is looked up at each report, so it may be set after
                      // construction or cleared later.
                      if (delegate_)
                          delegate_->videoPlaybackServiceDidChangeState(state);
                  },
                  [this](double seconds) {
                      if (delegate_)
                          delegate_->videoPlaybackServiceDidUpdateTime(seconds);
                  }}),
      visualContent_(*engine_, this, [this](PlaybackVisualContentState state) {
          if (delegate_)
              delegate_->videoPlaybackServiceDidChangeVisualContentState(state);
      }) {
    // The engine only reports on its current item, which is always ours.
    connect(engine_.get(), &MediaPlayerEngine::readyToPlay, this, [this] { visualContent_.markReady(); });
    connect(engine_.get(), &MediaPlayerEngine::presentationSizeChanged, this, [this](const QSize& size) {
        // The picture state is evaluated before the size goes out, so a slot that asks for it gets
        // the answer that belongs to the new size.
        visualContent_.evaluate(false);
        Q_EMIT presentationSizeChanged(size);
    });
    connect(engine_.get(), &MediaPlayerEngine::streamsFound, this,
            [this](const MediaPlayerStreams& s) { visualContent_.handleStreams(s); });
    connect(engine_.get(), &MediaPlayerEngine::timeControlChanged, this, [this] { transport_.applyTimeControl(); });
    connect(engine_.get(), &MediaPlayerEngine::seekFinished, this, [this] { transport_.reportKnownTime(); });
    connect(engine_.get(), &MediaPlayerEngine::playedToEnd, this, [this] {
        // The request is dropped before the state is announced, so a listener does not find
        // playback still requested. The item stays installed after its end.
        transport_.setPlaybackRequested(false);
        setState(PlaybackState::stopped());
        if (delegate_)
            delegate_->videoPlaybackServiceDidFinishPlaying();
    });
    connect(engine_.get(), &MediaPlayerEngine::failed, this, [this](const QString& message) {
        // The listener reads the reason in words of our own, in the interface's language.
        if (const auto failure = engine_->failure())
            return reportFailure(mediaPlayerFailureText(*failure));
        // Without a structured failure the engine's own message is shown, or a general localized
        // text when that message is blank.
        reportFailure(message.trimmed().isEmpty()
                          ? LocalizationManager::shared().localizedString(ToastStringKey::playbackVideoFailed)
                          : message);
    });
    connect(engine_.get(), &MediaPlayerEngine::frameReady, this, [this](const QImage& frame) {
        // Stored before the signal, so that latestFrame() already agrees with the frame a slot
        // receives.
        latestFrame_ = frame;
        Q_EMIT videoFrameReady(frame);
    });
}

VideoPlaybackService::~VideoPlaybackService() {
    // The reset below still changes the visual content state, which would otherwise be reported to
    // the delegate.
    delegate_ = nullptr;
    // Receivers may already be gone; nothing is announced while going away.
    blockSignals(true);
    // Still needed here: it stops the engine and runs the pending stop callback of a file.
    resetCurrentItem();
}

// Control characters are removed rather than replaced: "Abc/1\r\nX: y" becomes "Abc/1X: y".
// Trimming comes second, so that blanks which stood behind a leading control character go as well.
std::optional<QString> VideoPlaybackService::sanitizedUserAgent(const QString& userAgent) {
    QString text;
    text.reserve(userAgent.size());
    for (const QChar c : userAgent)
        if (c.category() != QChar::Other_Control)
            text.append(c);
    text = text.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Loading.

void VideoPlaybackService::load(const std::shared_ptr<Track>& track, LoadCompletion completion) {
    // Holds the completion by reference, which is enough because each path calls it before load()
    // returns.
    auto finish = [&completion](const std::optional<AudioError>& error) {
        if (completion)
            completion(error);
    };
    if (!track) {
        setState(PlaybackState::error(AudioError::fileNotFound()));
        return finish(AudioError::fileNotFound());
    }
    // loadLiveStream() announces loading and resets the old item itself, so this branch resets
    // only when there is no address to hand over.
    if (track->isLiveStream() || track->isHLSStream()) {
        const auto url = track->fileURL();
        if (!url) {
            resetCurrentItem();
            setState(PlaybackState::error(AudioError::invalidURL()));
            return finish(AudioError::invalidURL());
        }
        return finish(loadLiveStream(*url, track->remoteStreamUserAgent(), track->remoteStreamReferrer()));
    }
    setState(PlaybackState::loading());
    // Must run before a new stop callback is stored below, because the reset calls and empties
    // whatever callback it finds.
    resetCurrentItem();
    // A library track is opened by its plain address, with no access to give back. Without an
    // address it falls through to the ways below.
    if (track->isMusicLibraryTrack()) {
        if (const auto url = track->fileURL())
            return finish(loadFile(*url));
    }
    if (auto resolved = track->resolvedFileURL()) {
        // Stored before loadFile(), which ends the access again when it refuses the file.
        stopAccessingCallback_ = std::move(resolved->stopAccessing);
        return finish(loadFile(resolved->url));
    }
    // Last resort when nothing could be resolved: the plain address, with no stop callback.
    if (const auto url = track->fileURL())
        return finish(loadFile(*url));
    setState(PlaybackState::error(AudioError::fileNotFound()));
    finish(AudioError::fileNotFound());
}

std::optional<AudioError> VideoPlaybackService::loadLiveStream(const QUrl& url, const QString& userAgent,
                                                               const QString& referrer) {
    setState(PlaybackState::loading());
    resetCurrentItem();
    // Checked after the reset, so a refused address leaves no item behind and the state at error.
    if (!hasWebScheme(url)) {
        setState(PlaybackState::error(AudioError::invalidURL()));
        return AudioError::invalidURL();
    }
    // The referrer is a header value from the same outside record as the
    // agent: the same cleaning keeps it to one line.
    MediaPlayerItem item;
    item.url = url;
    item.userAgent = sanitizedUserAgent(userAgent).value_or(QString());
    item.referrer = sanitizedUserAgent(referrer).value_or(QString());
    item.isLiveStream = true;
    engine_->installItem(item);
    currentURL_ = url;
    currentItemIsLiveStream_ = true;
    // Must follow resetCurrentItem(), whose forgetItem() turns watching off.
    visualContent_.watch(true);
    Q_EMIT currentItemChanged(true);
    transport_.startTimeReports();
    // Idle comes last: by then the address, the live flag and the time reports are in place for a
    // listener that calls play() at once.
    setState(PlaybackState::idle());
    return std::nullopt;
}

std::optional<AudioError> VideoPlaybackService::loadFile(const QUrl& url) {
    // Each refusal in this method ends the file access itself, since load() stored the callback
    // after the reset had already run.
    if (!url.isLocalFile()) {
        setState(PlaybackState::error(AudioError::invalidURL()));
        endFileAccess();
        return AudioError::invalidURL();
    }
    const QFileInfo info(url.toLocalFile());
    if (!info.exists()) {
        setState(PlaybackState::error(AudioError::fileNotFound()));
        endFileAccess();
        return AudioError::fileNotFound();
    }
    if (!isSupportedVideoExtension(info.suffix())) {
        setState(PlaybackState::error(AudioError::unsupportedFormat()));
        endFileAccess();
        return AudioError::unsupportedFormat();
    }
    engine_->setItem(url, QString(), false);
    currentURL_ = url;
    currentItemIsLiveStream_ = false;
    Q_EMIT currentItemChanged(true);
    // Set directly, not detected: watching stays off for a file, so evaluate() returns early and
    // later engine reports leave this state alone.
    visualContent_.setState(PlaybackVisualContentState::visual);
    transport_.startTimeReports();
    setState(PlaybackState::idle());
    return std::nullopt;
}

void VideoPlaybackService::endFileAccess() {
    // The member is emptied before the call, so the callback runs at most once, even if it leads
    // back here.
    if (auto stop = std::exchange(stopAccessingCallback_, {}))
        stop();
}

// Takes the player back to having no item, and may be called when there is none. It does not set a
// playback state; each caller announces the one that fits.
void VideoPlaybackService::resetCurrentItem() {
    cancelVolumeFade();
    transport_.setPlaybackRequested(false);
    engine_->pause();
    // Forgotten before the engine clears, so that a report made while clearing finds watching off
    // and cannot change the picture state.
    visualContent_.forgetItem();
    engine_->clearItem();
    audioCapture_.itemChanged();
    // Emptied before the signals below, so their slots see hasCurrentItem() as false; the old
    // value only decides whether they are sent.
    const bool hadItem = std::exchange(currentURL_, std::nullopt).has_value();
    currentItemIsLiveStream_ = false;
    visualContent_.setState(PlaybackVisualContentState::unknown);
    transport_.stopTimeReports();
    // After clearItem(), so the access to the file lasts until the engine has been told to drop
    // it.
    endFileAccess();
    latestFrame_ = QImage();
    if (hadItem) {
        Q_EMIT videoFrameReady(QImage());
        Q_EMIT presentationSizeChanged(QSize());
        Q_EMIT currentItemChanged(false);
    }
}

void VideoPlaybackService::setAudioOutputDevice(const QString& sinkName) { engine_->setAudioOutputDevice(sinkName); }

quint64 VideoPlaybackService::droppedFrameCount() const { return engine_->droppedFrameCount(); }

qint64 VideoPlaybackService::frameArrivalNanoseconds() const { return engine_->frameArrivalNanoseconds(); }

// Reports.

void VideoPlaybackService::reportFailure(const QString& text) {
    // The item is not removed on a failure; the next load or stop() does that.
    transport_.setPlaybackRequested(false);
    setState(PlaybackState::error(AudioError::loadFailed(text)));
    if (delegate_)
        delegate_->videoPlaybackServiceDidFail(AudioError::loadFailed(text));
}

// Transport.

AudioOutputTapSource* VideoPlaybackService::audioOutputTapSource() {
    // Gives null when the engine in use does not implement the tap interface.
    return dynamic_cast<AudioOutputTapSource*>(engine_.get());
}

std::optional<double> VideoPlaybackService::livePosition() const {
    if (!engine_->hasItem())
        return std::nullopt;
    const double t = engine_->currentTime();
    // A position that is not finite or is negative counts as unknown, so callers need not tell it
    // from a real zero.
    if (!std::isfinite(t) || t < 0)
        return std::nullopt;
    return t;
}

std::optional<double> VideoPlaybackService::itemDuration() const {
    // A live stream has no end, so its length is unknown whatever the engine says; duration()
    // turns that into 0.
    if (currentItemIsLiveStream_)
        return std::nullopt;
    return transport_.itemDuration();
}

double VideoPlaybackService::duration() const { return itemDuration().value_or(0.0); }

QSize VideoPlaybackService::presentationSize() const { return engine_->presentationSize(); }

void VideoPlaybackService::play() {
    // Reached before a first successful load and also after stop(), which removes the item.
    if (!engine_->hasItem()) {
        const auto error = AudioError::loadFailed(
            LocalizationManager::shared().localizedString(ToastStringKey::playbackNoVideoLoaded));
        setState(PlaybackState::error(error));
        if (delegate_)
            delegate_->videoPlaybackServiceDidFail(error);
        return;
    }
    // A live stream runs at normal speed whatever rate is stored; the stored rate stays for the
    // next file.
    transport_.play(itemDuration(),
                    currentItemIsLiveStream_ ? 1.0 : MediaPlayerTransport::clampedRate(transport_.playbackRate()));
}

void VideoPlaybackService::pause() { transport_.pause(); }

void VideoPlaybackService::stop() {
    transport_.setPlaybackRequested(false);
    engine_->pause();
    // Unlike pause(), this drops the item, so playing again needs a new load(). The stopped state
    // follows the reset, so listeners find the item already gone.
    resetCurrentItem();
    setState(PlaybackState::stopped());
}

void VideoPlaybackService::seek(double seconds) {
    // Seeking in a live stream is ignored without an error, as is a change of the player's rate
    // below.
    if (!currentItemIsLiveStream_)
        transport_.seek(seconds, itemDuration());
}

void VideoPlaybackService::setPlayerRate(float rate) {
    if (!currentItemIsLiveStream_)
        transport_.setPlayerRate(rate);
}

void VideoPlaybackService::setVolume(float volume) { transport_.setVolume(volume); }

float VideoPlaybackService::playerVolume() const { return transport_.volume(); }

void VideoPlaybackService::setPlayerVolume(float volume) { setVolume(volume); }

// Fades, on the monotonic clock: a clock set back must not stall them.

void VideoPlaybackService::fadeVolume(float target, double duration, std::function<void()> completion) {
    transport_.fadeVolume(target, duration, std::move(completion));
}

}  // namespace corvanel
