/*
 * Drives playback of one local file by joining the loader, the player clock, the effects, the
 * output level and the engine. load() clears the old file and opens the new one asynchronously;
 * installAudioFile() then takes it, and play() schedules everything from the held position to the
 * end as one segment. An item ends either through the periodic position report or through the
 * segment's completion, and both lead to finishPlayback(). The player's session number ties these
 * events to the segment they belong to, so whatever interrupts playback goes through
 * resetPlaybackSession().
 */
#include "playback/AudioService.h"

#include "model/LocalizationManager.h"
#include "model/SettingsManager.h"
#include "model/ToastStringKey.h"
#include "playback/OutputVolume.h"
#include "playback/dsp/OutputStage.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/GstAudioEngine.h"
#include "platform/media/OutputDeviceMonitor.h"
#include "platform/notify/Console.h"

#include <QPointer>
#include <algorithm>
#include <cmath>

namespace corvanel {
namespace {

// The shortest text that reads back as the same Double, always with a decimal part ("4.0").
QString doubleText(double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("nan") : (value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf"));
    // Seventeen significant digits reproduce any double, so this holds even if no shorter form
    // does. The loop stops at the first that reads back equal: 0.1 ends at one digit, and 4.0
    // gives "4", which gets its ".0" below.
    QString text = QString::number(value, 'g', 17);
    // The shortest form that reads back the same.
    for (int precision = 1; precision <= 17; ++precision) {
        const QString candidate = QString::number(value, 'g', precision);
        if (candidate.toDouble() == value) {
            text = candidate;
            break;
        }
    }
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

// The frame at a position, truncated toward zero; a position computed from a
// frame count (the end of the item) gives that frame back despite rounding.
std::int64_t frameAt(double seconds, double sampleRate) {
    // The small addition absorbs rounding in the product: 132299.9999999 becomes frame 132300,
    // where a bare floor would give 132299 and leave one stray frame to play at the end.
    return std::int64_t(std::floor(seconds * sampleRate + 1e-6));
}

// Whole seconds, truncated toward zero, of a finite non-negative position.
qint64 wholeSeconds(double seconds) {
    if (!std::isfinite(seconds))
        return 0;
    // The limits lie within the range of qint64; converting a double outside that range is
    // undefined behaviour.
    return qint64(std::clamp(seconds, -9.0e15, 9.0e15));
}

}  // namespace

AudioService::AudioService(QObject* parent)
    : AudioService(std::make_unique<GstAudioEngine>(), &OutputDeviceMonitor::system(), AudioFileOpener{}, parent) {}

// effects_, outputDevice_ and player_ are built from engine_ and level_. C++ initialises members
// in the order the class declares them, so those two have to stay declared ahead of the rest.
AudioService::AudioService(std::unique_ptr<AudioEngine> engine, OutputDeviceMonitor* monitor, AudioFileOpener opener,
                           QObject* parent)
    : QObject(parent),
      engine_(std::move(engine)),
      level_(std::make_shared<OutputStage>()),
      effects_(*this, *engine_, level_),
      outputDevice_(*engine_, monitor),
      player_(*engine_, this, [this] { reportPosition(); }),
      loader_(
          this, std::move(opener),
          AudioFileLoader::Outcomes{[this](const AudioError& error) {
                                        // The state is already an error when the failure is
                                        // reported; playInternal() and handleSegmentCompletion()
                                        // keep the same order.
                                        reports_.setState(PlaybackState::error(error));
                                        reports_.reportFailure(error);
                                    },
                                    [this](const AudioFileLoader::OpenedFile& opened) { installAudioFile(opened); }}) {
    effects_.configure();
}

AudioService::~AudioService() {
    // Takes the service out of the settings first, before its parts are shut down.
    if (settings_)
        settings_->setAudioService(nullptr);
    // Halting first stops the timer, so no position report is started while the player and the
    // engine are being stopped.
    player_.halt();
    player_.stop();
    if (engine_->isRunning())
        engine_->stop();
}

void AudioService::registerWithSettings(SettingsManager& settings) {
    settings_ = &settings;
    settings.setAudioService(this);
}

// Clock.

double AudioService::duration() const {
    const auto file = loader_.audioFile();
    return file ? file->duration() : 0.0;
}

double AudioService::currentPlaybackTime(float rate) const {
    if (!loader_.audioFile())
        return 0.0;
    return player_.position(rate, duration());
}

void AudioService::reportPosition() {
    const double position = currentPlaybackTime();
    reports_.reportTime(position);
    // The tick ends an item 0.1 s early: with a 200 s file, a position of 199.9 s is enough. The
    // segment's own completion may still arrive in the same session, but handleSegmentCompletion()
    // drops it because the player is already halted.
    const double end = loader_.audioFile() ? duration() - 0.1 : -0.1;
    if (player_.isPlaying() && position >= end)
        finishPlayback(player_.session());
}

// Transport.

void AudioService::play(std::function<void(bool)> completion) { playInternal(std::move(completion), true); }

// `completion` is called once on every path; the restart path moves it into the second call and
// returns without using it.
void AudioService::playInternal(std::function<void(bool)> completion, bool mayRestartFromEnd) {
    auto complete = [&completion](bool ok) {
        if (completion)
            completion(ok);
    };
    reports_.record(QStringLiteral("audio.play.request"), QStringLiteral("engine play requested"),
                    QStringLiteral("play.requested"));
    const auto file = loader_.audioFile();
    if (!file) {
        reports_.record(QStringLiteral("audio.play.rejected"), QStringLiteral("no audio loaded"),
                        QStringLiteral("error.loadFailed"));
        reports_.setState(PlaybackState::error(AudioError::loadFailed(
            LocalizationManager::shared().localizedString(ToastStringKey::playbackNoAudioLoaded))));
        complete(false);
        return;
    }
    if (player_.isPlaying()) {
        reports_.record(QStringLiteral("audio.play.ignored"), QStringLiteral("player node already playing"),
                        reports_.state().diagnosticName());
        complete(true);
        return;
    }

    // Has to come before the isRunning() test: it may stop the engine, and the branch below then
    // starts it on the new default device.
    outputDevice_.checkOutputDevice();
    if (!engine_->isRunning()) {
        if (const auto failure = engine_->start()) {
            reports_.record(QStringLiteral("audio.engine.start.failed"), QStringLiteral("engine start failed"),
                            QStringLiteral("error.engineNotRunning"));
            Console::print(QStringLiteral("❌ [AudioService] Failed to start engine: ") + *failure);
            const AudioError error = AudioError::engineNotRunning();
            reports_.setState(PlaybackState::error(error));
            reports_.reportFailure(error);
            complete(false);
            return;
        }
        const quint32 device = outputDevice_.lastOutputDeviceID();
        reports_.record(QStringLiteral("audio.engine.start"), QStringLiteral("engine was not running"),
                        QStringLiteral("engine.running"));
        Console::print(QStringLiteral("🔊 [AudioService] Engine started on device ID: ") + QString::number(device) +
                       QStringLiteral(" (") + outputDevice_.outputDeviceName(device) + QStringLiteral(")"));
    }

    // The player is not running here, so this is the held or anchored position. After a pause at
    // 90.5 s in a 44100 Hz file the segment starts at frame 3991050.
    const double start = currentPlaybackTime();
    const std::int64_t startFrame = frameAt(start, file->sampleRate);
    const std::int64_t frameCount = file->lengthFrames - startFrame;
    if (frameCount <= 0) {
        // finishPlayback() holds the position at the full duration, so a finished item has no
        // frames left and lands here. After seek(0) the second call has the whole file to
        // schedule, and passing false means it cannot restart again.
        if (mayRestartFromEnd && file->lengthFrames > 0) {
            // Playing a finished item starts it over, once.
            seek(0);
            playInternal(std::move(completion), false);
            return;
        }
        // A file with a valid header and no audio would otherwise restart forever.
        reports_.record(QStringLiteral("audio.play.rejected"), QStringLiteral("no audio frames"),
                        QStringLiteral("error.decodeFailed"));
        const AudioError error = AudioError::decodeFailed();
        reports_.setState(PlaybackState::error(error));
        reports_.reportFailure(error);
        complete(false);
        return;
    }

    // Captured by value, so that a completion arriving after player_.stop() carries an old number
    // and is ignored. The weak pointer is tested on the main thread, because the service may be
    // gone by the time the call runs there.
    const quint64 session = player_.session();
    QPointer<AudioService> weak(this);
    engine_->scheduleSegment(file, startFrame, frameCount, [weak, session] {
        // Arrives on an engine thread: only hop to the main thread.
        runOnMain([weak, session] {
            if (weak)
                weak->handleSegmentCompletion(session);
        });
    });
    // The anchor is set before run() makes position() start counting, otherwise time would be
    // measured from an earlier anchor.
    player_.anchor(start);
    player_.run();
    level_.applyOutputVolume();
    engine_->playPlayer();
    reports_.record(QStringLiteral("audio.node.play"), QStringLiteral("scheduled segment started"),
                    QStringLiteral("playing"));
    reports_.reportTime(start);
    player_.startReports();
    reports_.setState(PlaybackState::playing());
    complete(true);
}

void AudioService::pause() {
    reports_.record(QStringLiteral("audio.pause.request"), QStringLiteral("pause requested"),
                    QStringLiteral("paused.requested"));
    if (!player_.isPlaying()) {
        reports_.record(QStringLiteral("audio.pause.ignored"), QStringLiteral("player node not playing"),
                        reports_.state().diagnosticName());
        return;
    }
    // The position must be taken while the player still counts as playing. Started at 30 s and
    // paused at 42 s, this holds 42; after the reset below it would read 30 again.
    player_.holdAt(currentPlaybackTime());
    resetPlaybackSession();
    reports_.setState(PlaybackState::paused());
}

void AudioService::stop() {
    reports_.record(QStringLiteral("audio.stop.request"), QStringLiteral("stop requested"),
                    QStringLiteral("stopped.requested"));
    // Cancelled first, so that a load still in flight cannot install its file after the stop.
    loader_.cancelPendingAudioLoad();
    resetPlaybackSession();
    player_.reset();
    loader_.clear();
    reports_.setState(PlaybackState::stopped());
    outputDevice_.setLastOutputDeviceID(0);
}

void AudioService::seek(double seconds) {
    if (!loader_.audioFile())
        return;
    const bool wasPlaying = player_.isPlaying();
    // The engine's player is asked as well, because finishPlayback() halts only the bookkeeping
    // and may leave the engine's player running. Without this, replaying a finished item would
    // schedule onto the old session.
    if (wasPlaying || engine_->isPlayerPlaying()) {
        resetPlaybackSession();
    }
    // NaN needs its own case because std::clamp would pass it through. In a 200 s file, -5 becomes
    // 0 and 400 becomes 200.
    const double target = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, duration());
    player_.anchor(target);
    reports_.reportTime(target);
    if (wasPlaying)
        play(nullptr);
}

void AudioService::handleSegmentCompletion(quint64 session) {
    // An old session means the segment was stopped on purpose; a halted player means the position
    // report has already finished the item.
    if (session != player_.session() || !player_.isPlaying())
        return;
    const double position = currentPlaybackTime();
    // Tells a normal end from lost data. In a 200 s file a completion at 199.2 s finishes the
    // item, while one at 120 s is reported as an error.
    const double end = loader_.audioFile() ? duration() - 1.0 : -1.0;
    if (position >= end) {
        finishPlayback(session);
        return;
    }
    const QString at = QString::number(wholeSeconds(position));
    reports_.record(QStringLiteral("audio.segment.exhausted"),
                    QStringLiteral("segment data ended at ") + at + QStringLiteral("s of ") +
                        QString::number(wholeSeconds(duration())) + QStringLiteral("s"),
                    QStringLiteral("error.audioFileError"));
    player_.halt();
    const AudioError error = AudioError::audioFileError(QStringLiteral("Audio data ended unexpectedly at ") + at +
                                                        QStringLiteral("s (file missing or unreadable)"));
    reports_.setState(PlaybackState::error(error));
    reports_.reportFailure(error);
}

void AudioService::finishPlayback(quint64 session) {
    if (session != player_.session())
        return;
    player_.halt();
    // Holding the full duration is what lets the next play() recognise a finished item and start
    // it over.
    player_.holdAt(loader_.audioFile() ? duration() : 0.0);
    reports_.setState(PlaybackState::stopped());
    // Reported last, so that if a listener starts another item from here, its state is not
    // overwritten by "stopped".
    reports_.reportFinished();
}

void AudioService::setPlaybackRate(float rate) {
    const float oldRate = effects_.playbackRate();
    // Rates that clamp to the same value need no new anchor. For a real change the time so far has
    // to be fixed at the old rate: 10 s played at 1x would otherwise read as 20 s on the monotonic
    // clock after switching to 2x.
    if (player_.isPlaying() && std::fabs(clampedPlaybackRate(rate) - clampedPlaybackRate(oldRate)) > 0.001f) {
        const auto file = loader_.audioFile();
        player_.reanchor(currentPlaybackTime(oldRate), file ? std::optional<double>(file->sampleRate) : std::nullopt);
    }
    effects_.setPlaybackRate(rate);
}

// Output device.

void AudioService::handleAudioRouteChange() {
    // Ignores a route change that arrives while one is being handled. Each exit after the flag is
    // set must clear it, or later changes would be ignored too.
    if (effects_.isReconnecting())
        return;
    effects_.setReconnecting(true);
    Console::print(QStringLiteral("🔊 [AudioService] Handling audio route change..."));
    const bool wasPlaying = player_.isPlaying() || reports_.state().isPlaying();
    const double position = currentPlaybackTime();
    Console::print(QStringLiteral("   → Was playing: ") +
                   (wasPlaying ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(", saved time: ") +
                   doubleText(position));
    if (wasPlaying) {
        // The reset leaves the anchor alone, so the position survives even if the engine fails to
        // restart and a later play() continues from it.
        player_.anchor(position);
        resetPlaybackSession();
    }
    if (engine_->isRunning()) {
        engine_->stop();
        Console::print(QStringLiteral("   → Engine stopped"));
    }
    const quint32 device = outputDevice_.defaultOutputDeviceID();
    const QString deviceText = outputDevice_.outputDeviceName(device);
    if (const auto failure = engine_->start()) {
        Console::print(QStringLiteral("   ❌ Failed to restart engine: ") + *failure);
        reports_.setState(PlaybackState::error(AudioError::engineNotRunning()));
        effects_.setReconnecting(false);
        return;
    }
    Console::print(QStringLiteral("   → Engine restarted on device: ") + deviceText);
    // Recorded only after a successful start. The next checkOutputDevice() then finds the same ID
    // and does not stop the engine again.
    outputDevice_.setLastOutputDeviceID(device);
    const auto file = loader_.audioFile();
    if (wasPlaying && file) {
        // Anchored a second time so that the time spent restarting the engine does not count as
        // played.
        player_.anchor(position);
        const std::int64_t startFrame = frameAt(position, file->sampleRate);
        const std::int64_t frameCount = file->lengthFrames - startFrame;
        if (frameCount > 0) {
            level_.applyOutputVolume();
            // No completion is passed, so the end of a resumed segment is found by
            // reportPosition() alone.
            engine_->scheduleSegment(file, startFrame, frameCount, nullptr);
            engine_->playPlayer();
            player_.run();
            player_.startReports();
            reports_.setState(PlaybackState::playing());
            Console::print(QStringLiteral("   ▶️ Playback resumed at ") + doubleText(position) +
                           QStringLiteral("s"));
        } else {
            // Nothing is left to resume: the item has ended, rather than
            // staying "playing" with nothing scheduled.
            finishPlayback(player_.session());
        }
    }
    effects_.setReconnecting(false);
}

// Loading.

void AudioService::resetPlaybackSession() {
    // stop() raises the session number, so reports from the old segment no longer match. The
    // anchor is left as it is: pause() sets it beforehand, seek() afterwards.
    player_.stop();
    player_.halt();
}

void AudioService::load(const std::shared_ptr<Track>& track, AudioLoadCompletion completion) {
    // Supersedes any load in flight before anything else changes. `start` identifies this load, so
    // open() can tell its result from that of a later one.
    const auto start = loader_.begin();
    reports_.setState(PlaybackState::loading());
    resetPlaybackSession();
    loader_.clear();
    loader_.open(start, track, std::move(completion));
}

void AudioService::installAudioFile(const AudioFileLoader::OpenedFile& opened) {
    // Anything still scheduled belongs to the file before, so it is stopped before that file is
    // replaced.
    resetPlaybackSession();
    loader_.install(opened);
    player_.reset();
    reports_.setState(PlaybackState::idle());
    // Sets the gain for the new track before play() can be called on it, so its first samples
    // already have the right level.
    level_.applyTrackLoudness(opened.loudnessAnalyzed, opened.loudnessLUFS);
}

}  // namespace corvanel
