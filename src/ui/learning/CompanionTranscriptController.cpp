/*
 * Wires the study transcript's parts to the application. The constructor fills each service the
 * caller left empty with one backed by the shared managers, then forwards the parts' signals and
 * subscribes to the player, settings, notifications and speech permission. Those events come back
 * as calls on the parts, filtered by the current track where they name one. A track change clears
 * the parts first and starts loading last. The file-reading services are free coroutines that take
 * their arguments by value, so a running task does not depend on the caller's variables.
 */
#include "ui/learning/CompanionTranscriptController.h"

#include "ui/kit/ViewFactories.h"
#include "ui/kit/WindowControls.h"
#include "learning/LearningStore.h"
#include "learning/TranscriptionPipeline.h"
#include "learning/Translator.h"
#include "lyrics/LyricsManager.h"
#include "model/LearningEntities.h"
#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "model/SupportedLanguage.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/text/LanguageIdentifier.h"
#include "platform/text/UuidText.h"
#include "playback/NowPlayingInfoManager.h"
#include "transcription/MusicSubtitleSpeechPermissionCenter.h"
#include "transcription/MusicSubtitleTranscriptionCoordinator.h"
#include "transcription/OnDeviceTranscriber.h"
#include "transcription/SidecarSubtitleParser.h"
#include "transcription/TrackContentClassification.h"
#include "ui/learning/CompanionTranscriptPlayer.h"

#include <QCoro/QCoroFuture>
#include <QGuiApplication>
#include <QPointer>

namespace corvanel {

namespace {

using Rows = CompanionTranscriptController::Rows;
using Priority = MusicSubtitleTranscriptionJobPriority;

// --- The running application's services -------------------------------------

QCoro::Task<QList<TimedSubtitleLine>> fileLines(std::shared_ptr<LyricsManager> lyrics, std::shared_ptr<Track> track,
                                                double duration) {
    // The track is held by a shared pointer in the coroutine's frame, so it outlives every
    // suspension below. A missing track or an unreadable file gives an empty list.
    if (!track)
        co_return {};
    std::optional<ResolvedFileURL> access = TrackContentClassification::readableLocalAudioFileAccess(*track);
    if (!access)
        co_return {};
    QList<TimedSubtitleLine> lines;
    // A URL that is not a local file skips the reading but still reaches the release below.
    if (access->url.isLocalFile()) {
        ContentTimelineResolver resolver(*lyrics);
        QCoro::Task<QList<TimedSubtitleLine>> loading = resolver.loadEmbeddedLines(access->url, duration);
        lines = co_await loading;
    }
    // Access is released only after the await, because the file is read while this coroutine is
    // suspended. A return added between here and the access check would leave it open.
    if (access->stopAccessing)
        access->stopAccessing();
    co_return lines;
}

QCoro::Task<QStringList> unreadableSubtitleFilesOf(std::shared_ptr<Track> track) {
    if (!track)
        co_return {};
    // Access follows the same pattern as in fileLines: take it, read only a local file, release it
    // once the names are in.
    std::optional<ResolvedFileURL> access = track->resolvedFileURL();
    if (!access)
        co_return {};
    QStringList names;
    if (access->url.isLocalFile()) {
        QFuture<QStringList> reading = SidecarSubtitleParser::unreadableSidecarFiles(access->url);
        names = co_await reading;
    }
    if (access->stopAccessing)
        access->stopAccessing();
    co_return names;
}

QCoro::Task<ContentTimelineResolver::Resolution> resolveLines(std::shared_ptr<LyricsManager> lyrics,
                                                              QPointer<ModelContext> context,
                                                              std::shared_ptr<Track> track, double duration) {
    // The resolver lives in this coroutine's frame. Awaiting its task here, instead of handing the
    // task back to the caller, keeps the resolver alive until the resolution is done.
    ContentTimelineResolver resolver(*lyrics);
    QCoro::Task<ContentTimelineResolver::Resolution> resolving =
        resolver.resolve(track.get(), context.data(), ContentTimelineResolver::Consumer::studyTranscript, duration);
    co_return co_await resolving;
}

QCoro::Task<CompanionTranscriptServices::Span> audibleSpanOf(std::shared_ptr<Track> track, double duration) {
    if (!track)
        co_return std::nullopt;
    std::optional<ResolvedFileURL> access = track->resolvedFileURL();
    if (!access)
        co_return std::nullopt;
    CompanionTranscriptServices::Span span;
    // An unknown length (0 or less) leaves the span empty without analysing the audio.
    if (access->url.isLocalFile() && duration > 0) {
        QCoro::Task<std::optional<std::pair<double, double>>> analysing =
            OnDeviceTranscriber::analyzeAudioLevels(access->url.toLocalFile(), duration);
        span = co_await analysing;
    }
    if (access->stopAccessing)
        access->stopAccessing();
    co_return span;
}

// Takes rows by value, so the shared pointers keep the segments alive while the pipeline works on
// them. The pipeline gets both the token and stillCurrent, two separate ways to learn that the
// work is no longer wanted.
QCoro::Task<> processStoredRows(std::vector<std::shared_ptr<LearningSegment>> rows, QString language,
                                QPointer<ModelContext> context, QString target, CancellationToken token,
                                std::function<bool()> stillCurrent) {
    // The context is a QPointer, so one that was already destroyed reads as null and the rows are
    // left as they are.
    if (!context)
        co_return;
    // The store is a local whose address goes to the pipeline, so this frame must last until the
    // await below returns.
    LearningStore store(context);
    const TranscriptionPipeline pipeline = TranscriptionPipeline::onDevice(TranscriptionEffort::standard);
    QCoro::Task<> processing =
        pipeline.tokenizeAndTranslate(rows, language, target, &store, {}, token, std::move(stillCurrent));
    co_await processing;
}

QCoro::Task<> translateRows(std::vector<std::shared_ptr<LearningSegment>> rows, QString source, QString target,
                            QPointer<ModelContext> context, Translator::TranslateLines lines,
                            CancellationToken token) {
    if (!context)
        co_return;
    LearningStore store(context);
    const Translator translator(20, std::move(lines));
    // The translator takes plain pointers. They stay valid because rows, which owns the segments,
    // remains in this frame until the translation ends.
    std::vector<LearningSegment*> raw;
    for (const auto& row : rows)
        raw.push_back(row.get());
    QCoro::Task<> translating = translator.translate(raw, source, target, &store, token);
    co_await translating;
}

// Gives the empty services the running application's parts.
void fillDefaultServices(CompanionTranscriptServices& services, const std::shared_ptr<LyricsManager>& lyrics) {
    // Held as a QPointer, so a service called after the context is destroyed passes on null and
    // not a dangling pointer.
    const QPointer<ModelContext> context = services.context;
    // Only empty services are filled, here and below, so a caller can replace one and keep the
    // defaults for the rest.
    if (!services.embeddedLines)
        services.embeddedLines = [lyrics](std::shared_ptr<Track> track, double duration) {
            // The lambda is not a coroutine itself; it passes its captures by value to one. A
            // coroutine lambda would read its captures from the lambda object, which may be gone
            // when the task resumes.
            return fileLines(lyrics, std::move(track), duration);
        };
    if (!services.resolve)
        services.resolve = [lyrics, context](std::shared_ptr<Track> track, double duration) {
            return resolveLines(lyrics, context, std::move(track), duration);
        };
    if (!services.unreadableSubtitleFiles)
        services.unreadableSubtitleFiles = [](std::shared_ptr<Track> track) {
            return unreadableSubtitleFilesOf(std::move(track));
        };
    if (!services.audibleSpan)
        services.audibleSpan = [](std::shared_ptr<Track> track, double duration) {
            return audibleSpanOf(std::move(track), duration);
        };
    // The shared coordinator is looked up at each call and not captured, here and in the services
    // below that use it.
    if (!services.jobState)
        services.jobState = [](QUuid id) { return MusicSubtitleTranscriptionCoordinator::shared().jobState(id); };
    if (!services.progress)
        services.progress = [](QUuid id) { return MusicSubtitleTranscriptionCoordinator::shared().progress(id); };
    if (!services.watchProgress)
        services.watchProgress = [](QObject* receiver, std::function<void(QUuid)> changed) {
            // The receiver is the connection's context object, so the connection ends with it and
            // the callback cannot run on a destroyed receiver.
            QObject::connect(&MusicSubtitleTranscriptionCoordinator::shared(),
                             &MusicSubtitleTranscriptionCoordinator::progressChanged, receiver,
                             [changed = std::move(changed)](const QUuid& id) { changed(id); });
        };
    if (!services.requestTranscription)
        services.requestTranscription = [](std::shared_ptr<Track> track, ModelContext* ctx, double duration,
                                           double time, bool restart, Priority priority) {
            return MusicSubtitleTranscriptionCoordinator::shared().requestTranscription(track, ctx, duration, time,
                                                                                        restart, priority);
        };
    if (!services.scheduleAroundPlayback)
        services.scheduleAroundPlayback = [](std::shared_ptr<Track> track, double time, double duration,
                                             ModelContext* ctx, std::optional<QStringList> lyricTexts,
                                             QList<TimedSubtitleLine> lines) {
            return MusicSubtitleTranscriptionCoordinator::shared().scheduleTranscriptionAroundPlayback(
                track, time, duration, ctx, lyricTexts, lines);
        };
    if (!services.openExplanation)
        services.openExplanation = [](const ExplanationWindowRequest& request) {
            WindowControls::shared().showExplanationWindow(request);
        };
    if (!services.openSettings)
        services.openSettings = [] {
            // The category is stored before the window is asked for, so a window that reads it on
            // opening finds the new value.
            UserDefaults::standard().setValue(QStringLiteral("preferences.selectedCategory"),
                                              QStringLiteral("learning"));
            WindowControls::shared().showPreferencesWindow();
        };
    if (!services.nowPlaying)
        services.nowPlaying = [](QUuid id, const QList<TimedSubtitleLine>& lines, double time) {
            NowPlayingInfoManager::shared().updateSubtitleLines(id, lines, time);
        };
    if (!services.processRows)
        services.processRows = [](Rows rows, QString language, ModelContext* ctx, QString target,
                                  CancellationToken token, std::function<bool()> stillCurrent) {
            return processStoredRows(std::move(rows), language, ctx, target, token, std::move(stillCurrent));
        };
    if (!services.translate) {
        // The line translator is copied now. Replacing services.translateLines after this point
        // has no effect on the default translate service.
        const Translator::TranslateLines lines = services.translateLines;
        services.translate = [lines](Rows rows, QString source, QString target, ModelContext* ctx,
                                     CancellationToken token) {
            return translateRows(std::move(rows), source, target, ctx, lines, token);
        };
    }
    if (!services.interfaceLanguage)
        services.interfaceLanguage = [] { return rawValue(LocalizationManager::shared().effectiveLanguage()); };
    if (!services.identifyLanguage)
        services.identifyLanguage = [](const QString& text) -> std::optional<QString> {
            // Blank text has no language to detect, so the answer is none and the detector is not
            // called.
            if (text.trimmed().isEmpty())
                return std::nullopt;
            return identifyLanguage(text);
        };
}

// Accepts the track ID as a QUuid or as its text form. A missing entry is an invalid QVariant,
// matches neither type and gives none, as does any other type.
std::optional<QUuid> notifiedTrackID(const Notification& n) {
    const QVariant value = n.userInfo.value(QStringLiteral("trackID"));
    if (value.metaType() == QMetaType::fromType<QUuid>()) {
        const QUuid id = value.toUuid();
        // A null ID counts as no ID, so it cannot be compared with the current track as if it
        // named one.
        return id.isNull() ? std::nullopt : std::optional(id);
    }
    if (value.metaType() == QMetaType::fromType<QString>())
        return uuidFromText(value.toString());
    return std::nullopt;
}

// The notified track when it is the current one.
std::optional<QUuid> currentTrackNamedIn(const Notification& n, const CompanionTranscriptEnvironment& env) {
    const std::optional<QUuid> current = env.currentTrackID();
    const std::optional<QUuid> id = notifiedTrackID(n);
    // Both IDs must exist: with no current track, a notification that does name a track still
    // matches nothing.
    if (current && id && *id == *current)
        return id;
    return std::nullopt;
}

}  // namespace

// The environment is declared before the parts in the class, so it is built first and destroyed
// last; each part is constructed with a reference to it and to this controller. The parts are
// built while some services may still be empty, so their constructors must not call one.
CompanionTranscriptController::CompanionTranscriptController(CompanionTranscriptPlayer* player,
                                                             CompanionTranscriptServices services, QObject* parent)
    : QObject(parent),
      env_(player, std::move(services)),
      lines_(env_, *this),
      following_(env_, *this),
      loop_(env_, *this),
      actions_(env_, *this),
      explanations_(env_, *this),
      transcription_(env_, *this),
      translation_(env_, *this) {
    // Must come before observe(), which calls watchProgress straight away; an empty std::function
    // would throw there.
    fillDefaultServices(env_.services(), env_.sharedLyrics());
    relayParts();
    observe();
}

CompanionTranscriptController::~CompanionTranscriptController() = default;

// Tries three sources in turn: the language stated for the row's track, the one detected from the
// row and its neighbours, then the track's study language.
QString CompanionTranscriptController::lineLanguage(int position) const {
    const Rows& rows = lines_.segments();
    // Covers an empty transcript and a position of -1. No row means no track ID to look up, so the
    // current study language answers.
    if (position < 0 || position >= int(rows.size()))
        return env_.currentStudyLanguage();
    const QUuid trackID = rows[size_t(position)]->trackID();
    if (const std::optional<QString> stated = SettingsManager::shared().trackTranscriptionLanguage(trackID);
        stated && !stated->trimmed().isEmpty())
        return stated->trimmed();
    // The line with its neighbours: one short line tells the detector little.
    QStringList texts;
    // Up to ten rows on each side, clamped to the list; the end is exclusive. Of 100 rows,
    // position 30 reads rows 20 to 40, and position 3 reads rows 0 to 13.
    const int from = std::max(0, position - 10);
    const int to = std::min(int(rows.size()), position + 11);
    for (int i = from; i < to; ++i)
        texts << rows[size_t(i)]->text();
    // Detection that is unavailable or finds nothing falls through to the study language.
    if (const auto& identify = env_.services().identifyLanguage) {
        if (const std::optional<QString> detected = identify(texts.join(u'\n')))
            return *detected;
    }
    return env_.studyLanguage(trackID);
}

// Connects signal to signal, so whoever listens needs only the controller. The lines,
// transcription and translation parts share one statusChanged that does not say who sent it; a
// listener has to read again whatever it shows.
void CompanionTranscriptController::relayParts() {
    using C = CompanionTranscriptController;
    connect(&lines_, &CompanionTranscriptLines::segmentsReset, this, &C::segmentsReset);
    connect(&lines_, &CompanionTranscriptLines::statusChanged, this, &C::statusChanged);
    connect(&following_, &CompanionTranscriptFollowing::currentIndexChanged, this, &C::currentIndexChanged);
    connect(&following_, &CompanionTranscriptFollowing::centerRequested, this, &C::centerRequested);
    connect(&loop_, &CompanionTranscriptLoop::loopStateChanged, this, &C::loopStateChanged);
    connect(&explanations_, &CompanionTranscriptExplanations::canExplainChanged, this, &C::canExplainChanged);
    connect(&transcription_, &CompanionTranscriptTranscription::statusChanged, this, &C::statusChanged);
    connect(&translation_, &CompanionTranscriptTranslation::statusChanged, this, &C::statusChanged);
    connect(&translation_, &CompanionTranscriptTranslation::rowsChanged, this, &C::rowsChanged);
}

void CompanionTranscriptController::observe() {
    // The player may be null; the settings, notification and permission connections below are made
    // regardless.
    if (CompanionTranscriptPlayer* player = env_.player()) {
        connect(player, &CompanionTranscriptPlayer::currentTrackChanged, this, [this] {
            // The player's signal alone is not enough to reset: unless the lines part confirms a
            // different track, the loop, the explanations and the loaded lines stay as they are.
            if (lines_.isTrackChanged())
                handleTrackChange();
        });
        connect(player, &CompanionTranscriptPlayer::timeUpdated, &transcription_,
                &CompanionTranscriptTranscription::checkTranscriptionContinuation);
    }
    // Another AI can explain or translate what the last one could not.
    const auto aiSettingsChanged = [this] {
        // The lambda captures only this and is copied into each connection and observer below, so
        // it may outlive the local variable.
        explanations_.refreshCanExplain();
        translation_.retrySubtitleTranslation();
    };
    SettingsManager& settings = SettingsManager::shared();
    connect(&settings, &SettingsManager::aiProviderModeChanged, this, aiSettingsChanged);
    connect(&settings, &SettingsManager::aiProviderChanged, this, aiSettingsChanged);
    connect(&settings, &SettingsManager::aiBaseURLChanged, this, aiSettingsChanged);
    connect(&settings, &SettingsManager::aiModelChanged, this, aiSettingsChanged);
    connect(&settings, &SettingsManager::appLanguageChanged, this, [this] {
        // The preference is applied first, because the default interfaceLanguage service reads the
        // effective language from LocalizationManager. Retrying or reloading before it could still
        // work with the old language.
        LocalizationManager::shared().applyLanguagePreference();
        translation_.retrySubtitleTranslation();
        CompanionTranscriptEnvironment::runUntied(lines_.reloadResolvedSegments());
    });
    // Lines in another language than before may now need a translation.
    connect(&settings, &SettingsManager::studyLanguageCodeChanged, this,
            [this] { translation_.retrySubtitleTranslation(); });
    connect(&settings, &SettingsManager::subtitleTrackPreferenceChanged, this,
            [this] { CompanionTranscriptEnvironment::runUntied(lines_.reloadResolvedSegments()); });
    // Restarts the translation for the new mode, then has the rows and the status redrawn, since
    // the rows may show differently even when no translation arrives.
    connect(&settings, &SettingsManager::learningSubtitleDisplayModeChanged, this, [this] {
        translation_.restart();
        Q_EMIT rowsChanged();
        Q_EMIT statusChanged();
    });
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(QStringLiteral("CloudAIConfigurationAPIKeyDidChange"), this,
                       [aiSettingsChanged](const Notification&) { aiSettingsChanged(); });
    center.addObserver(MusicSubtitleTranscriptionJobQueue::kDidUpdateNotification, this, [this](const Notification& n) {
        // Job updates arrive for any track; those that do not name the current one are dropped
        // here.
        if (const std::optional<QUuid> id = currentTrackNamedIn(n, env_))
            CompanionTranscriptEnvironment::runUntied(transcription_.refreshTranscriptionJobState(*id));
    });
    // The progress of the current track's job shows as it changes.
    env_.services().watchProgress(this, [this](const QUuid& id) {
        // The current ID is optional, and an empty optional equals no ID, so without a current
        // track nothing is emitted.
        if (env_.currentTrackID() == id)
            Q_EMIT statusChanged();
    });
    center.addObserver(QString::fromLatin1(LyricsCacheStore::kCacheDidChangeNotification), this,
                       [this](const Notification& n) {
                           // A changed lyrics cache can alter where the lines come from, so the
                           // current track's segments are loaded again.
                           if (currentTrackNamedIn(n, env_))
                               CompanionTranscriptEnvironment::runUntied(lines_.loadSegments());
                       });
    // The cast gives null when the program runs without a QGuiApplication; there is then no
    // activation to follow.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            // The permission can be changed in another program while this one is in the
            // background, so it is read again on return.
            if (state == Qt::ApplicationActive)
                transcription_.refreshSpeechPermissionStatus();
        });
    MusicSubtitleSpeechPermissionCenter* permission = &env_.permission();
    // Qt runs slots in the order they were connected. On a direct connection, listeners hear of
    // the new permission before the transcription part acts on it, so whatever that part changes
    // needs its own statusChanged.
    connect(permission, &MusicSubtitleSpeechPermissionCenter::statusChanged, this,
            &CompanionTranscriptController::statusChanged);
    connect(permission, &MusicSubtitleSpeechPermissionCenter::statusChanged, &transcription_,
            &CompanionTranscriptTranscription::handleSpeechPermissionChange);
    connect(permission, &MusicSubtitleSpeechPermissionCenter::isRequestingChanged, this,
            &CompanionTranscriptController::statusChanged);
}

// --- Lifecycle ------------------------------------------------------------------

void CompanionTranscriptController::appear() {
    // Set before the parts are called, so that one asking isShown() meanwhile gets the new answer;
    // disappear() does the same.
    shown_ = true;
    following_.followDisplayTime();
    transcription_.refreshSpeechPermissionStatus();
    // Loading starts after following and permission are up to date, and the loop's ticker is
    // updated last, once the other parts have been started.
    lines_.startLoading();
    translation_.restart();
    loop_.updateTicker();
}

// Stops the loading and the translation but keeps the loop state and the lines' track, unlike a
// track change. appear() starts both again.
void CompanionTranscriptController::disappear() {
    shown_ = false;
    lines_.cancelLoading();
    translation_.cancel();
    loop_.updateTicker();
}

// Nothing of the old track's state is left while the new track's load runs.
void CompanionTranscriptController::handleTrackChange() {
    // The order matters: the parts are cleared first, then listeners are told, then the new load
    // starts. Starting the load earlier would let the calls below wipe what it had already set.
    lines_.beginTrack();
    transcription_.refreshSpeechPermissionStatus();
    loop_.setLoopState(LearningSegmentLoopState::off());
    // The callback is optional. An empty range tells its receiver to drop the old track's times,
    // which mean nothing in the new one.
    if (loop_.onLoopTimeRangeChange)
        loop_.onLoopTimeRangeChange(std::nullopt);
    following_.forgetCentre();
    lines_.forgetTrack();
    transcription_.forgetTrack();
    explanations_.setCanExplain(false);
    // Sent once everything is cleared, so a listener that reads the parts now does not mix old and
    // new state.
    Q_EMIT statusChanged();
    CompanionTranscriptEnvironment::runUntied(lines_.loadSegments());
}

}  // namespace corvanel
