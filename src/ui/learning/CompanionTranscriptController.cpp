#include "ui/learning/CompanionTranscriptController.h"

#include "ai/AIError.h"
#include "ui/kit/ViewFactories.h"
#include "ui/kit/WindowControls.h"
#include "learning/LearningExplanationPrompts.h"
#include "learning/LearningStore.h"
#include "learning/TranscriptionPipeline.h"
#include "learning/Translator.h"
#include "lyrics/Lyrics.h"
#include "lyrics/LyricsManager.h"
#include "model/LearningEntities.h"
#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "model/SupportedLanguage.h"
#include "model/Track.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/dispatch/CancellationError.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/KeyedTask.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/text/LanguageIdentifier.h"
#include "platform/text/UuidText.h"
#include "playback/NowPlayingInfoManager.h"
#include "transcription/EmbeddedSubtitleParser.h"
#include "transcription/MusicSubtitleSpeechPermissionCenter.h"
#include "transcription/MusicSubtitleTranscriptionCoordinator.h"
#include "transcription/OnDeviceTranscriber.h"
#include "transcription/TimedSegment.h"
#include "transcription/TimedTextSplitting.h"
#include "transcription/TrackContentClassification.h"
#include "transcription/TranscriptionCoverageMath.h"
#include "transcription/TranscriptionCoverageStore.h"
#include "ui/learning/CompanionTranscriptPlayer.h"
#include "ui/learning/ExplanationWindowInput.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace corvanel {

namespace {

using Kind = MusicSubtitleTranscriptionJobState::Kind;
using Logic = CompanionTranscriptLogic::Availability;
const QString kFailedSave = QStringLiteral("Failed to save learning transcript segments.");

bool isActive(const MusicSubtitleTranscriptionJobState& s) {
    return s.kind == Kind::queued || s.kind == Kind::running || s.kind == Kind::partialSaved;
}

bool isSpokenCategory(const Track& track) {
    const int category = int(TrackContentClassification::subtitleContentCategory(track));
    return category == 2 || category == 3;
}

double positiveFiniteOr(double value, double fallback) {
    return std::isfinite(value) && value > 0 ? value : fallback;
}

QString stageName(TranscriptionPipelineStage stage) {
    switch (stage) {
    case TranscriptionPipelineStage::transcription:
        return QStringLiteral("transcription");
    case TranscriptionPipelineStage::segmentPersistence:
        return QStringLiteral("segmentPersistence");
    case TranscriptionPipelineStage::tokenization:
        return QStringLiteral("tokenization");
    case TranscriptionPipelineStage::translation:
        return QStringLiteral("translation");
    case TranscriptionPipelineStage::persistence:
        return QStringLiteral("persistence");
    }
    return {};
}

// Runs an untied task to its end; whatever escapes it is dropped.
QCoro::Task<> guarded(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
    }
}

void detach(QCoro::Task<> task) {
    QCoro::Task<> running = guarded(std::move(task));
    (void)running;
}

// --- The running application's services -------------------------------------

QCoro::Task<QList<TimedSubtitleLine>> fileLines(std::shared_ptr<LyricsManager> lyrics, std::shared_ptr<Track> track,
                                                double duration) {
    if (!track)
        co_return {};
    std::optional<ResolvedFileURL> access = TrackContentClassification::readableLocalAudioFileAccess(*track);
    if (!access)
        co_return {};
    QList<TimedSubtitleLine> lines;
    if (access->url.isLocalFile()) {
        ContentTimelineResolver resolver(*lyrics);
        QCoro::Task<QList<TimedSubtitleLine>> loading = resolver.loadEmbeddedLines(access->url, duration);
        lines = co_await loading;
    }
    if (access->stopAccessing)
        access->stopAccessing();
    co_return lines;
}

QCoro::Task<ContentTimelineResolver::Resolution> resolveLines(std::shared_ptr<LyricsManager> lyrics,
                                                              QPointer<ModelContext> context,
                                                              std::shared_ptr<Track> track, double duration) {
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
    if (access->url.isLocalFile() && duration > 0) {
        QCoro::Task<std::optional<std::pair<double, double>>> analysing =
            OnDeviceTranscriber::analyzeAudioLevels(access->url.toLocalFile(), duration);
        span = co_await analysing;
    }
    if (access->stopAccessing)
        access->stopAccessing();
    co_return span;
}

QCoro::Task<> processStoredRows(std::vector<std::shared_ptr<LearningSegment>> rows, QString language,
                                QPointer<ModelContext> context, QString target, CancellationToken token,
                                std::function<bool()> stillCurrent) {
    if (!context)
        co_return;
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
    std::vector<LearningSegment*> raw;
    for (const auto& row : rows)
        raw.push_back(row.get());
    QCoro::Task<> translating = translator.translate(raw, source, target, &store, token);
    co_await translating;
}

QCoro::Task<> runStartTask(QPointer<CompanionTranscriptController> self) {
    if (!self)
        co_return;
    QCoro::Task<> loading = self->loadSegments();
    co_await loading;
}

QCoro::Task<> runTranslation(QPointer<CompanionTranscriptController> self, CancellationToken token) {
    if (!self)
        co_return;
    QCoro::Task<> translating = self->translateSubtitlesIfNeeded(token);
    co_await translating;
}

QString segmentFingerprint(const LearningSegment& row) {
    const QString code = row.translationLanguageCode().isEmpty() ? QStringLiteral("-") : row.translationLanguageCode();
    return QStringLiteral("corvanel://LearningSegment/") + uuidText(row.id()) + u'|' + code + u'|' +
           (row.translation().trimmed().isEmpty() ? u'0' : u'1');
}

const LearningExplanationPrompting& prompting() {
    static const LearningExplanationPrompts fallback;
    const LearningExplanationPrompting* installed = LearningExplanationPrompting::installed();
    return installed ? *installed : fallback;
}

}  // namespace

CompanionTranscriptController::CompanionTranscriptController(CompanionTranscriptPlayer* player,
                                                             CompanionTranscriptServices services, QObject* parent)
    : QObject(parent),
      player_(player),
      services_(std::move(services)),
      startTask_(std::make_unique<KeyedTask>()),
      translationTask_(std::make_unique<KeyedTask>()) {
    if (services_.lyrics)
        lyrics_ = std::shared_ptr<LyricsManager>(services_.lyrics, [](LyricsManager*) {});
    else
        lyrics_ = std::make_shared<LyricsManager>();
    permission_ = services_.permission ? services_.permission : &MusicSubtitleSpeechPermissionCenter::shared();
    coverage_ = services_.coverage ? services_.coverage : &TranscriptionCoverageStore::shared();
    fillDefaultServices();

    ticker_ = new QTimer(this);
    ticker_->setInterval(100);
    ticker_->setTimerType(Qt::PreciseTimer);
    connect(ticker_, &QTimer::timeout, this, &CompanionTranscriptController::enforceSentenceLoop);
    trackID_ = currentTrackID();
    observe();
}

CompanionTranscriptController::~CompanionTranscriptController() = default;

void CompanionTranscriptController::fillDefaultServices() {
    const std::shared_ptr<LyricsManager> lyrics = lyrics_;
    const QPointer<ModelContext> context = services_.context;
    if (!services_.embeddedLines)
        services_.embeddedLines = [lyrics](std::shared_ptr<Track> track, double duration) {
            return fileLines(lyrics, std::move(track), duration);
        };
    if (!services_.resolve)
        services_.resolve = [lyrics, context](std::shared_ptr<Track> track, double duration) {
            return resolveLines(lyrics, context, std::move(track), duration);
        };
    if (!services_.audibleSpan)
        services_.audibleSpan = [](std::shared_ptr<Track> track, double duration) {
            return audibleSpanOf(std::move(track), duration);
        };
    if (!services_.jobState)
        services_.jobState = [](QUuid id) { return MusicSubtitleTranscriptionCoordinator::shared().jobState(id); };
    if (!services_.requestTranscription)
        services_.requestTranscription = [](std::shared_ptr<Track> track, ModelContext* ctx, double duration,
                                            double time, bool restart, Priority priority) {
            return MusicSubtitleTranscriptionCoordinator::shared().requestTranscription(track, ctx, duration, time,
                                                                                        restart, priority);
        };
    if (!services_.scheduleAroundPlayback)
        services_.scheduleAroundPlayback = [](std::shared_ptr<Track> track, double time, double duration,
                                              ModelContext* ctx, std::optional<QStringList> lyricTexts,
                                              QList<TimedSubtitleLine> lines) {
            return MusicSubtitleTranscriptionCoordinator::shared().scheduleTranscriptionAroundPlayback(
                track, time, duration, ctx, lyricTexts, lines);
        };
    if (!services_.openExplanation)
        services_.openExplanation = [](const ExplanationWindowRequest& request) {
            WindowControls::shared().showExplanationWindow(request);
        };
    if (!services_.openSettings)
        services_.openSettings = [] {
            UserDefaults::standard().setValue(QStringLiteral("preferences.selectedCategory"),
                                              QStringLiteral("learning"));
            WindowControls::shared().showPreferencesWindow();
        };
    if (!services_.nowPlaying)
        services_.nowPlaying = [](QUuid id, const QList<TimedSubtitleLine>& lines, double time) {
            NowPlayingInfoManager::shared().updateSubtitleLines(id, lines, time);
        };
    if (!services_.processRows)
        services_.processRows = [](Rows rows, QString language, ModelContext* ctx, QString target,
                                   CancellationToken token, std::function<bool()> stillCurrent) {
            return processStoredRows(std::move(rows), language, ctx, target, token, std::move(stillCurrent));
        };
    if (!services_.translate) {
        const Translator::TranslateLines lines = services_.translateLines;
        services_.translate = [lines](Rows rows, QString source, QString target, ModelContext* ctx,
                                      CancellationToken token) {
            return translateRows(std::move(rows), source, target, ctx, lines, token);
        };
    }
    if (!services_.interfaceLanguage)
        services_.interfaceLanguage = [] { return rawValue(LocalizationManager::shared().effectiveLanguage()); };
    if (!services_.identifyLanguage)
        services_.identifyLanguage = [](const QString& text) -> std::optional<QString> {
            if (text.trimmed().isEmpty())
                return std::nullopt;
            return identifyLanguage(text);
        };
}

void CompanionTranscriptController::observe() {
    if (player_) {
        connect(player_, &CompanionTranscriptPlayer::currentTrackChanged, this, [this] {
            if (currentTrackID() != trackID_)
                handleTrackChange();
        });
        connect(player_, &CompanionTranscriptPlayer::timeUpdated, this,
                &CompanionTranscriptController::checkTranscriptionContinuation);
    }
    SettingsManager& settings = SettingsManager::shared();
    connect(&settings, &SettingsManager::aiProviderModeChanged, this, [this] { handleAISettingsChange(); });
    connect(&settings, &SettingsManager::aiProviderChanged, this, [this] { handleAISettingsChange(); });
    connect(&settings, &SettingsManager::aiBaseURLChanged, this, [this] { handleAISettingsChange(); });
    connect(&settings, &SettingsManager::aiModelChanged, this, [this] { handleAISettingsChange(); });
    connect(&settings, &SettingsManager::appLanguageChanged, this, [this] { handleAppLanguageChange(); });
    connect(&settings, &SettingsManager::subtitleTrackPreferenceChanged, this,
            [this] { detach(reloadResolvedSegments()); });
    connect(&settings, &SettingsManager::learningSubtitleDisplayModeChanged, this, [this] {
        restartTranslationTask();
        Q_EMIT rowsChanged();
        Q_EMIT statusChanged();
    });
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(QStringLiteral("CloudAIConfigurationAPIKeyDidChange"), this,
                       [this](const Notification&) { handleAISettingsChange(); });
    center.addObserver(MusicSubtitleTranscriptionJobQueue::kDidUpdateNotification, this,
                       [this](const Notification& n) { handleTranscriptionUpdate(n); });
    center.addObserver(QString::fromLatin1(LyricsManager::kCacheDidChangeNotification), this,
                       [this](const Notification& n) { handleLyricsCacheChange(n); });
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                handleScenePhaseActive();
        });
    connect(permission_, &MusicSubtitleSpeechPermissionCenter::statusChanged, this,
            &CompanionTranscriptController::statusChanged);
    connect(permission_, &MusicSubtitleSpeechPermissionCenter::statusChanged, this,
            &CompanionTranscriptController::handleSpeechPermissionChange);
    connect(permission_, &MusicSubtitleSpeechPermissionCenter::isRequestingChanged, this,
            &CompanionTranscriptController::statusChanged);
}

Clock& CompanionTranscriptController::clock() const {
    return services_.clock ? *services_.clock : Clock::shared();
}

QString CompanionTranscriptController::text(const QString& key) const {
    return LocalizationManager::shared().localizedString(key);
}

std::optional<QUuid> CompanionTranscriptController::currentTrackID() const {
    const std::shared_ptr<Track> track = player_ ? player_->currentTrack() : nullptr;
    if (!track || track->id().isNull())
        return std::nullopt;
    return track->id();
}

double CompanionTranscriptController::effectiveDuration(const Track& track) const {
    return positiveFiniteOr(player_ ? player_->duration() : 0, positiveFiniteOr(track.duration(), 0));
}

QString CompanionTranscriptController::studyLanguage(const QUuid& trackID) const {
    return SettingsManager::shared().studyLanguageCode(std::optional<QUuid>(trackID));
}

// --- Lifecycle ------------------------------------------------------------------

void CompanionTranscriptController::appear() {
    shown_ = true;
    setNow(displayTime_);
    refreshSpeechPermissionStatus();
    startTask_->restart(QStringLiteral("start"), [self = QPointer(this)](CancellationToken) {
        return runStartTask(self);
    });
    restartTranslationTask();
    updateTicker();
}

void CompanionTranscriptController::disappear() {
    shown_ = false;
    startTask_->cancel();
    translationTask_->cancel();
    updateTicker();
}

void CompanionTranscriptController::setDisplayTime(double seconds) {
    displayTime_ = std::isfinite(seconds) ? seconds : 0;
    setNow(displayTime_);
}

void CompanionTranscriptController::setNow(double seconds) {
    now_ = seconds;
    updateCurrentIndex();
}

void CompanionTranscriptController::setRetranscribeToken(int token) {
    if (token == retranscribeToken_)
        return;
    retranscribeToken_ = token;
    if (token >= 1)
        detach(transcribeCurrentTrack(true, Priority::userInitiated));
}

void CompanionTranscriptController::setShowExplain(bool value) {
    showExplain_ = value;
    if (!value)
        return;
    const LearningExplanationInput input = transcriptExplanationInput();
    const std::shared_ptr<Track> track = player_ ? player_->currentTrack() : nullptr;
    const QString title =
        track && !track->title().trimmed().isEmpty() ? track->title() : text(QStringLiteral("common.explain"));
    openExplanation(input, title);
    showExplain_ = false;
}

void CompanionTranscriptController::setLoopState(const LearningSegmentLoopState& state) {
    if (state == loopState_)
        return;
    loopState_ = state;
    Q_EMIT loopStateChanged(loopState_);
    reportLoopTimeRange();
    updateTicker();
}

void CompanionTranscriptController::refreshSpeechPermissionStatus() {
    // Without a track nothing is asked: the center only reads the consent.
    QCoro::Task<SpeechAuthorization::Status> reading = permission_->refreshAuthorization(nullptr);
    (void)reading;
}

void CompanionTranscriptController::handleSpeechPermissionChange() {
    if (permission_->status() != SpeechAuthorization::Status::authorized)
        return;
    // The consent just given (the question's Yes, or Preferences) starts the
    // transcription that waited for it. Checked once the asker, if any, has
    // gone on, so that one start is made.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (shown_ && shouldTranscribeCurrentGap())
                detach(transcribeCurrentTrack(false, Priority::currentContext));
        },
        Qt::QueuedConnection);
}

void CompanionTranscriptController::handleScenePhaseActive() {
    refreshSpeechPermissionStatus();
}

void CompanionTranscriptController::handleTrackChange() {
    trackID_ = currentTrackID();
    ++loadGeneration_;
    refreshSpeechPermissionStatus();
    setLoopState(LearningSegmentLoopState::off());
    if (onLoopTimeRangeChange)
        onLoopTimeRangeChange(std::nullopt);
    centeredID_.reset();
    setSegments({});
    explanationSourceKind_ = LearningExplanationSourceKind::transcript;
    pipelineWarning_.reset();
    transcribeError_.reset();
    transcribingTrackID_.reset();
    transcriptionJobState_ = {};
    isTranscribingCurrentGap_ = false;
    lastContinuationCheck_ = -1e9;
    continuationBlocked_ = false;
    setCanExplain(false);
    showExplain_ = false;
    Q_EMIT statusChanged();
    detach(loadSegments());
}

static std::optional<QUuid> notifiedTrackID(const Notification& n) {
    const QVariant value = n.userInfo.value(QStringLiteral("trackID"));
    if (value.metaType() == QMetaType::fromType<QUuid>()) {
        const QUuid id = value.toUuid();
        return id.isNull() ? std::nullopt : std::optional(id);
    }
    if (value.metaType() == QMetaType::fromType<QString>())
        return uuidFromText(value.toString());
    return std::nullopt;
}

void CompanionTranscriptController::handleTranscriptionUpdate(const Notification& n) {
    const std::optional<QUuid> current = currentTrackID();
    const std::optional<QUuid> id = notifiedTrackID(n);
    if (current && id && *id == *current)
        detach(refreshTranscriptionJobState(*id));
}

void CompanionTranscriptController::handleLyricsCacheChange(const Notification& n) {
    const std::optional<QUuid> current = currentTrackID();
    const std::optional<QUuid> id = notifiedTrackID(n);
    if (current && id && *id == *current)
        detach(loadSegments());
}

void CompanionTranscriptController::handleAISettingsChange() {
    refreshCanExplain();
    retrySubtitleTranslation();
}

void CompanionTranscriptController::handleAppLanguageChange() {
    LocalizationManager::shared().applyLanguagePreference();
    retrySubtitleTranslation();
    detach(reloadResolvedSegments());
}

// --- Loading ------------------------------------------------------------------------

bool CompanionTranscriptController::isCurrentLoad(quint64 generation, const QUuid& trackID) const {
    return generation == loadGeneration_ && currentTrackID() == trackID;
}

QList<TimedSubtitleLine> CompanionTranscriptController::rowLines() const {
    return EmbeddedSubtitleParser::timedSubtitleLinesFromLearningSegments(segments_);
}

QList<TranscribedRange> CompanionTranscriptController::coveredRanges(const QUuid& trackID) const {
    const QPointer<ModelContext> context = services_.context;
    return TrackContentClassification::transcribedRangesForTrack(
        trackID,
        [context, trackID] {
            if (!context)
                return QList<TimedSubtitleLine>{};
            LearningStore store(context);
            return EmbeddedSubtitleParser::timedSubtitleLinesFromLearningSegments(store.fetchSegments(trackID));
        },
        *coverage_);
}

LearningExplanationSourceKind CompanionTranscriptController::timedTextSourcePreference(
    const Track& track, const Rows& rows, const std::optional<Lyrics>& cached,
    const QList<TimedSubtitleLine>& embedded) {
    if (cached && cached->origin == Lyrics::Origin::correctedTranscript)
        return LearningExplanationSourceKind::transcript;
    QStringList texts;
    for (const auto& row : rows)
        if (!row->text().isEmpty())
            texts << row->text();
    if (cached) {
        QStringList lyricTexts;
        for (const LyricLine& line : cached->lines)
            lyricTexts << line.text;
        if (TrackContentClassification::segmentsMatchTexts(texts, lyricTexts))
            return LearningExplanationSourceKind::lyrics;
    }
    if (!embedded.isEmpty()) {
        QStringList embeddedTexts;
        bool fromLyrics = false;
        for (const TimedSubtitleLine& line : embedded) {
            embeddedTexts << line.text;
            fromLyrics = fromLyrics || line.source == TimedSubtitleLine::Source::lyrics;
        }
        if (TrackContentClassification::segmentsMatchTexts(texts, embeddedTexts))
            return fromLyrics ? LearningExplanationSourceKind::lyrics : LearningExplanationSourceKind::embeddedSubtitle;
    }
    const QString suffix = QFileInfo(QUrl(track.fileURLString()).path()).suffix().toLower();
    if (suffix == u"mp4" || suffix == u"m4v" || suffix == u"mov")
        return LearningExplanationSourceKind::embeddedSubtitle;
    return LearningExplanationSourceKind::transcript;
}

QCoro::Task<> CompanionTranscriptController::loadSegments() {
    const QPointer<CompanionTranscriptController> self(this);
    setCanExplain(false);
    showExplain_ = false;
    const std::shared_ptr<Track> track = player_ ? player_->currentTrack() : nullptr;
    if (!track || track->id().isNull() || !services_.context)
        co_return;
    const QUuid id = track->id();
    const quint64 generation = ++loadGeneration_;
    LearningStore store(services_.context);

    transcriptionJobState_ = services_.jobState(id);
    if (isActive(transcriptionJobState_))
        transcribingTrackID_ = id;
    if (transcriptionJobState_.kind == Kind::failed)
        continuationBlocked_ = true;

    Rows rows = store.fetchSegments(id);
    std::optional<Lyrics> cached = lyrics_->cachedLyrics(*track);
    if (cached && cached->origin != Lyrics::Origin::online)
        rows.clear();  // the user's own lyrics win; they come through the resolver

    if (!rows.empty()) {
        QCoro::Task<QList<TimedSubtitleLine>> embedding = services_.embeddedLines(track, effectiveDuration(*track));
        const QList<TimedSubtitleLine> embedded = co_await embedding;
        if (!self || !isCurrentLoad(generation, id))
            co_return;
        cached = lyrics_->cachedLyrics(*track);
        explanationSourceKind_ = timedTextSourcePreference(*track, rows, cached, embedded);
        if (explanationSourceKind_ == LearningExplanationSourceKind::transcript && !isActive(transcriptionJobState_) &&
            isSpokenCategory(*track) && TrackContentClassification::isLocalNonVideoFile(*track)) {
            const QList<TimedSubtitleLine> lines = EmbeddedSubtitleParser::timedSubtitleLinesFromLearningSegments(rows);
            if (!lines.isEmpty() && TrackContentClassification::transcriptNeedsContinuation(
                                        lines, true, coveredRanges(id), effectiveDuration(*track)))
                rows.clear();
        }
    }
    if (rows.empty()) {
        QCoro::Task<Rows> resolving = resolveTranscriptSegments(track, id, generation);
        rows = co_await resolving;
        if (!self || !isCurrentLoad(generation, id))
            co_return;
    }
    if (rows.size() == 1 && !rows.front()->text().trimmed().isEmpty()) {
        QCoro::Task<Rows> expanding = expandSingleRow(track, id, rows, generation);
        rows = co_await expanding;
        if (!self || !isCurrentLoad(generation, id))
            co_return;
    }
    applyRows(id, std::move(rows), true);
    if (shouldTranscribeCurrentGap()) {
        QCoro::Task<> transcribing = transcribeCurrentTrack(false, Priority::currentContext);
        co_await transcribing;
    }
}

QCoro::Task<CompanionTranscriptController::Rows> CompanionTranscriptController::resolveTranscriptSegments(
    std::shared_ptr<Track> track, QUuid trackID, quint64 generation) {
    const QPointer<CompanionTranscriptController> self(this);
    QCoro::Task<ContentTimelineResolver::Resolution> resolving = services_.resolve(track, effectiveDuration(*track));
    const ContentTimelineResolver::Resolution resolution = co_await resolving;
    // A superseded load neither names a source nor stores anything.
    if (!self || !isCurrentLoad(generation, trackID) || resolution.lines.isEmpty())
        co_return Rows{};
    explanationSourceKind_ = explanationSourceKindFor(resolution, *track);
    if (resolution.selectedSource && resolution.selectedSource->kind == ContentTimelineResolver::SourceKind::savedTranscript) {
        LearningStore store(services_.context);
        co_return store.fetchSegments(trackID);
    }
    QCoro::Task<Rows> storing = storeResolvedLines(resolution.lines, trackID);
    co_return co_await storing;
}

LearningExplanationSourceKind CompanionTranscriptController::explanationSourceKindFor(
    const ContentTimelineResolver::Resolution& r, const Track& track) const {
    using SK = ContentTimelineResolver::SourceKind;
    const bool anyLyrics = std::any_of(r.lines.begin(), r.lines.end(), [](const TimedSubtitleLine& l) {
        return l.source == TimedSubtitleLine::Source::lyrics;
    });
    if (!r.selectedSource)
        return LearningExplanationSourceKind::transcript;
    switch (r.selectedSource->kind) {
    case SK::lyrics:
        return LearningExplanationSourceKind::lyrics;
    case SK::savedTranscript:
        return anyLyrics ? LearningExplanationSourceKind::lyrics : LearningExplanationSourceKind::transcript;
    case SK::embeddedSubtitle:
        return anyLyrics ? LearningExplanationSourceKind::lyrics : LearningExplanationSourceKind::embeddedSubtitle;
    case SK::userLyrics: {
        const std::optional<Lyrics> cached = lyrics_->cachedLyrics(track);
        return cached && cached->origin == Lyrics::Origin::correctedTranscript
                   ? LearningExplanationSourceKind::transcript
                   : LearningExplanationSourceKind::lyrics;
    }
    }
    return LearningExplanationSourceKind::transcript;
}

QCoro::Task<CompanionTranscriptController::Rows> CompanionTranscriptController::storeResolvedLines(
    QList<TimedSubtitleLine> lines, QUuid trackID) {
    // Translations that come with lyrics or subtitles are tagged with the
    // language they are written in, not assumed to be the interface's.
    QStringList translations;
    for (const TimedSubtitleLine& line : lines)
        if (line.translatedText && !line.translatedText->trimmed().isEmpty())
            translations << *line.translatedText;
    const std::optional<QString> translationCode =
        translations.isEmpty() ? std::nullopt : services_.identifyLanguage(translations.join(u'\n'));
    QList<TimedSegment> segments;
    for (const TimedSubtitleLine& line : lines) {
        TimedSegment s{line.start, line.end, line.text, line.translatedText, std::nullopt};
        if (s.translation && !s.translation->trimmed().isEmpty())
            s.translationLanguageCode = translationCode;
        else
            s.translation.reset();
        segments << s;
    }
    const QList<TimedSegment> cleaned =
        TranscriptionPipeline::sanitizedSegments(TranscriptionPipeline::expandSingleLongSegment(segments));
    if (cleaned.isEmpty())
        co_return Rows{};  // nothing usable: the stored rows stay as they are
    LearningStore store(services_.context);
    const std::optional<Rows> stored = TranscriptionPipeline::replaceStoredSegments(cleaned, trackID, store);
    QStringList warnings;
    if (!stored || stored->empty())
        warnings << stageName(TranscriptionPipelineStage::segmentPersistence) + QStringLiteral(": ") + kFailedSave;
    reloadSegments(trackID, true);
    if (stored && !stored->empty()) {
        const QPointer<CompanionTranscriptController> self(this);
        QCoro::Task<> processing = services_.processRows(
            *stored, studyLanguage(trackID), services_.context, services_.interfaceLanguage(), CancellationToken(),
            [self, trackID] { return self && self->currentTrackID() == trackID; });
        detach(reloadAfter(std::move(processing), self, trackID));
    }
    pipelineWarning_ = pipelineWarningText(warnings);
    const bool onlyTranscript = std::all_of(lines.begin(), lines.end(), [](const TimedSubtitleLine& l) {
        return l.source == TimedSubtitleLine::Source::transcript;
    });
    if (!onlyTranscript)
        coverage_->removeCoverage(trackID);
    Q_EMIT statusChanged();
    co_return stored.value_or(Rows{});
}

QCoro::Task<> CompanionTranscriptController::reloadAfter(QCoro::Task<> work,
                                                         QPointer<CompanionTranscriptController> self, QUuid trackID) {
    try {
        co_await std::move(work);
    } catch (...) {
    }
    if (self)
        self->reloadSegments(trackID, true);
}

QCoro::Task<CompanionTranscriptController::Rows> CompanionTranscriptController::expandSingleRow(
    std::shared_ptr<Track> track, QUuid trackID, Rows rows, quint64 generation) {
    const QPointer<CompanionTranscriptController> self(this);
    const double duration = effectiveDuration(*track);
    QCoro::Task<CompanionTranscriptServices::Span> spanning = services_.audibleSpan(track, duration);
    const CompanionTranscriptServices::Span span = co_await spanning;
    if (!self || !isCurrentLoad(generation, trackID))
        co_return Rows{};
    const QList<TimedSegment> pieces = timedtext::splitTextIntoTimedPieces(rows.front()->text(), duration, span);
    if (pieces.size() < 2)
        co_return rows;
    const QString language = studyLanguage(trackID);
    const QList<TimedSegment> cleaned =
        TranscriptionPipeline::sanitizedSegments(TranscriptionPipeline::expandSingleLongSegment(pieces));
    if (cleaned.isEmpty())
        co_return rows;
    LearningStore store(services_.context);
    const std::optional<Rows> stored = TranscriptionPipeline::replaceStoredSegments(cleaned, trackID, store);
    QStringList warnings;
    if (!stored || stored->empty())
        warnings << stageName(TranscriptionPipelineStage::segmentPersistence) + QStringLiteral(": ") + kFailedSave;
    bool failed = false;
    if (stored && !stored->empty()) {
        QCoro::Task<> processing =
            services_.processRows(*stored, language, services_.context, services_.interfaceLanguage(),
                                  CancellationToken(), [self, trackID] {
                                      return self && self->currentTrackID() == trackID;
                                  });
        try {
            co_await std::move(processing);
        } catch (...) {
            failed = true;
        }
        if (!self || !isCurrentLoad(generation, trackID))
            co_return Rows{};
    }
    pipelineWarning_ = failed ? std::nullopt : pipelineWarningText(warnings);
    Q_EMIT statusChanged();
    LearningStore again(services_.context);
    co_return again.fetchSegments(trackID);
}

void CompanionTranscriptController::applyRows(const QUuid& trackID, Rows rows, bool setNowToDisplay) {
    if (setNowToDisplay)
        now_ = displayTime_;
    setSegments(std::move(rows));
    scrollToCurrentSegment(false);
    publishNowPlaying(trackID);
    refreshCanExplain();
    Q_EMIT statusChanged();
}

QCoro::Task<> CompanionTranscriptController::reloadResolvedSegments() {
    const QPointer<CompanionTranscriptController> self(this);
    const std::shared_ptr<Track> track = player_ ? player_->currentTrack() : nullptr;
    if (!track || track->id().isNull() || !services_.context)
        co_return;
    const QUuid id = track->id();
    // A transcript made on this computer is not replaced by a reload: its rows
    // are shown as stored.
    const std::optional<QList<TranscribedRange>> covered = coverage_->loadCoverage(id, studyLanguage(id));
    if (covered && !covered->isEmpty()) {
        reloadSegments(id, false);
        co_return;
    }
    const quint64 generation = ++loadGeneration_;
    QCoro::Task<Rows> resolving = resolveTranscriptSegments(track, id, generation);
    Rows rows = co_await resolving;
    if (!self || !isCurrentLoad(generation, id))
        co_return;
    if (rows.empty()) {
        QCoro::Task<> loading = loadSegments();
        co_await loading;
        co_return;
    }
    setSegments(std::move(rows));
    centeredID_.reset();
    scrollToCurrentSegment(false);
    publishNowPlaying(id);
    refreshCanExplain();
    Q_EMIT statusChanged();
}

void CompanionTranscriptController::reloadSegments(const QUuid& trackID, bool clearTranscribingMarker) {
    if (currentTrackID() != trackID || !services_.context)
        return;
    LearningStore store(services_.context);
    Rows rows = store.fetchSegments(trackID);
    if (!rows.empty()) {
        setSegments(std::move(rows));
        scrollToCurrentSegment(false);
        publishNowPlaying(trackID);
    }
    if (clearTranscribingMarker)
        clearTranscribingTrack(trackID);
    refreshCanExplain();
    Q_EMIT statusChanged();
}

void CompanionTranscriptController::clearTranscribingTrack(const QUuid& trackID) {
    if (transcribingTrackID_ == trackID)
        transcribingTrackID_.reset();
}

std::optional<QString> CompanionTranscriptController::pipelineWarningText(const QStringList& lines) {
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(u'\n');
}

void CompanionTranscriptController::publishNowPlaying(const QUuid& trackID) {
    services_.nowPlaying(trackID, rowLines(), player_ ? player_->currentTime() : 0);
}

void CompanionTranscriptController::setSegments(Rows rows) {
    segments_ = std::move(rows);
    starts_.clear();
    starts_.reserve(segments_.size());
    for (const auto& row : segments_)
        starts_.push_back(row->startTime());
    startsOrdered_ = CompanionTranscriptLogic::startsAreOrdered(starts_);
    currentIndex_ = CompanionTranscriptLogic::currentSegmentIndex(starts_, now_, startsOrdered_);
    Q_EMIT segmentsReset();
    reportLoopTimeRange();
    updateTicker();
    restartTranslationTask();
}

// --- Following ----------------------------------------------------------------------

std::optional<int> CompanionTranscriptController::currentSegmentIndex() const {
    return currentIndex_;
}

void CompanionTranscriptController::updateCurrentIndex() {
    const std::optional<int> next = CompanionTranscriptLogic::currentSegmentIndex(starts_, now_, startsOrdered_);
    if (next == currentIndex_)
        return;
    const int previous = currentIndex_.value_or(-1);
    currentIndex_ = next;
    Q_EMIT currentIndexChanged(previous, next.value_or(-1));
    scrollToCurrentSegment(true);
}

void CompanionTranscriptController::scrollToCurrentSegment(bool animated) {
    if (isUserScrolling_ || !currentIndex_)
        return;
    const int i = *currentIndex_;
    if (i < 0 || i >= int(segments_.size()))
        return;
    const QUuid id = segments_[size_t(i)]->id();
    if (centeredID_ == id)
        return;
    centeredID_ = id;
    Q_EMIT centerRequested(i, animated);
}

void CompanionTranscriptController::handleScrollPhase(ScrollPhase phase) {
    switch (phase) {
    case ScrollPhase::tracking:
    case ScrollPhase::interacting:
        isUserScrolling_ = true;
        seekOnIdle_ = true;
        if (onTranscriptInteraction)
            onTranscriptInteraction();
        return;
    case ScrollPhase::decelerating:
        isUserScrolling_ = true;
        return;
    case ScrollPhase::animating:
        return;
    case ScrollPhase::idle:
        break;
    }
    const bool seek = seekOnIdle_;
    isUserScrolling_ = false;
    seekOnIdle_ = false;
    if (!seek || !centeredID_)
        return;
    for (const auto& row : segments_)
        if (row->id() == *centeredID_) {
            loggedSeek(row->startTime());
            return;
        }
}

void CompanionTranscriptController::setCenteredRow(int position) {
    if (const auto p = validPosition(position))
        centeredID_ = segments_[size_t(*p)]->id();
}

// --- Loop and sentence playback -----------------------------------------------------------

std::optional<int> CompanionTranscriptController::validPosition(int position) const {
    if (position < 0 || position >= int(segments_.size()))
        return std::nullopt;
    return position;
}

void CompanionTranscriptController::loggedSeek(double seconds) {
    if (player_)
        player_->loggedSeek(seconds);
}

std::optional<LearningLoopTimeRange> CompanionTranscriptController::loopTimeRange() const {
    if (loopState_.kind() == LearningSegmentLoopState::Kind::off)
        return std::nullopt;
    QList<LearningLoopSegmentTiming> timings;
    timings.reserve(qsizetype(segments_.size()));
    for (const auto& row : segments_)
        timings << LearningLoopSegmentTiming{row->startTime(), row->endTime()};
    return loopState_.timeRange(timings);
}

void CompanionTranscriptController::reportLoopTimeRange() {
    if (onLoopTimeRangeChange)
        onLoopTimeRangeChange(loopTimeRange());
}

bool CompanionTranscriptController::isTickerRunning() const {
    return ticker_->isActive();
}

void CompanionTranscriptController::updateTicker() {
    const bool wanted = shown_ && loopTimeRange().has_value();
    if (wanted && !ticker_->isActive())
        ticker_->start();
    else if (!wanted && ticker_->isActive())
        ticker_->stop();
}

void CompanionTranscriptController::enforceSentenceLoop() {
    const std::optional<LearningLoopTimeRange> range = loopTimeRange();
    if (!range || !player_)
        return;
    if (CompanionTranscriptLogic::loopTickSeeks(player_->currentTime(), range->end))
        loggedSeek(range->start);
}

void CompanionTranscriptController::playFromSentence(int position) {
    const std::optional<int> p = validPosition(position);
    if (!p || !player_)
        return;
    if (onTranscriptInteraction)
        onTranscriptInteraction();
    double t = segments_[size_t(*p)]->startTime();
    if (!std::isfinite(t) || t < 0)
        t = 0;
    loggedSeek(t);
    if (!player_->isPlaying())
        player_->play();
}

void CompanionTranscriptController::repeatSentence(int position) {
    const std::optional<int> p = validPosition(position);
    if (!p)
        return;
    setLoopState(LearningSegmentLoopState::single(*p));
    loggedSeek(segments_[size_t(*p)]->startTime());
    reportLoopTimeRange();
}

void CompanionTranscriptController::setLoopStart(int position) {
    const std::optional<int> p = validPosition(position);
    if (!p)
        return;
    setLoopState(LearningSegmentLoopState::selectingEnd(*p));
    reportLoopTimeRange();
}

void CompanionTranscriptController::setLoopEnd(int position) {
    const std::optional<int> p = validPosition(position);
    if (!p)
        return;
    const CompanionTranscriptLogic::LoopMove move = CompanionTranscriptLogic::setLoopEnd(loopState_, *p);
    if (!move.changed)
        return;
    setLoopState(move.state);
    if (const std::optional<LearningLoopTimeRange> range = loopTimeRange())
        loggedSeek(range->start);
    reportLoopTimeRange();
}

void CompanionTranscriptController::stopSegmentLoop() {
    setLoopState(LearningSegmentLoopState::off());
    if (onLoopTimeRangeChange)
        onLoopTimeRangeChange(std::nullopt);
    reportLoopTimeRange();
}

// --- Explanations --------------------------------------------------------------------------

QString CompanionTranscriptController::transcriptText() const {
    QStringList texts;
    for (const auto& row : segments_)
        texts << row->text();
    return joinNonEmptyTrimmedLines(texts);
}

std::optional<LearningExplanationTrackInfo> CompanionTranscriptController::explanationTrackInfo() const {
    const std::shared_ptr<Track> track = player_ ? player_->currentTrack() : nullptr;
    if (!track)
        return std::nullopt;
    auto field = [](const QString& value) -> std::optional<QString> {
        const QString t = value.trimmed();
        return t.isEmpty() ? std::nullopt : std::optional(t);
    };
    const double duration = positiveFiniteOr(player_->duration(), track->duration());
    return LearningExplanationTrackInfo(
        field(track->title()), field(track->artist()), field(track->album()), field(track->genre()),
        track->year() >= 1 ? std::optional<qint64>(track->year()) : std::nullopt,
        std::isfinite(duration) && duration > 0 ? std::optional(duration) : std::nullopt,
        track->isMusicLibraryTrack(), track->isPodcastEpisode());
}

LearningExplanationIntent CompanionTranscriptController::explanationIntent() const {
    const std::shared_ptr<Track> track = player_ ? player_->currentTrack() : nullptr;
    if (!track)
        return LearningExplanationIntent::language;
    return TrackContentClassification::learningContentPreference(
        *track, TrackContentClassification::SourceKind(int(explanationSourceKind_)), !transcriptText().isEmpty());
}

LearningExplanationInput CompanionTranscriptController::transcriptExplanationInput() const {
    const QString text = transcriptText();
    const LearningExplanationIntent intent = explanationIntent();
    const LearningExplanationSourceKind kind = text.isEmpty() && intent == LearningExplanationIntent::song
                                                   ? LearningExplanationSourceKind::musicMetadata
                                                   : explanationSourceKind_;
    const std::optional<QUuid> id = currentTrackID();
    return LearningExplanationInput(intent, text, id ? studyLanguage(*id) : SettingsManager::shared().studyLanguageCode(),
                                    kind, explanationTrackInfo(), std::nullopt);
}

bool CompanionTranscriptController::canExplainSongFromMetadata() const {
    if (!segments_.empty())
        return false;
    const LearningExplanationInput input = transcriptExplanationInput();
    return input.intent == LearningExplanationIntent::song && prompting().hasExplainableContent(input);
}

void CompanionTranscriptController::setCanExplain(bool value) {
    if (value != canExplain_) {
        canExplain_ = value;
        Q_EMIT canExplainChanged(value);
    }
    if (!value)
        showExplain_ = false;
}

void CompanionTranscriptController::refreshCanExplain() {
    if (isTranscribingCurrentTrack() || transcriptLooksIncomplete() || transcribeError_) {
        setCanExplain(false);
        return;
    }
    const LearningExplanationInput input = transcriptExplanationInput();
    if (!input.sourceText.trimmed().isEmpty()) {
        setCanExplain(true);
        return;
    }
    setCanExplain(input.intent == LearningExplanationIntent::song && input.trackInfo &&
                  prompting().hasRecognizableMetadata(*input.trackInfo));
}

void CompanionTranscriptController::openExplanation(const LearningExplanationInput& input, const QString& title) {
    ExplanationWindowRequest request;
    request.input = explanationWindowInput(input);
    request.title = title;
    const std::optional<QUuid> id = currentTrackID();
    request.languageCode = id ? studyLanguage(*id) : SettingsManager::shared().studyLanguageCode();
    request.isTranscribing = isTranscribingCurrentTrack();
    services_.openExplanation(request);
}

void CompanionTranscriptController::explainSegments(int a, int b) {
    const int n = int(segments_.size());
    if (n == 0 || a < 0 || b >= n || a > b)
        return;
    QStringList selected;
    for (int i = a; i <= b; ++i)
        selected << segments_[size_t(i)]->text();
    const QString selectedText = joinNonEmptyTrimmedLines(selected);
    if (selectedText.isEmpty())
        return;
    const CompanionTranscriptLogic::ContextRanges ranges = CompanionTranscriptLogic::explanationContextRanges(a, b, n);
    LearningExplanationSelection selection;
    for (int i = ranges.before.first; i < ranges.before.second; ++i)
        if (!segments_[size_t(i)]->text().isEmpty())
            selection.contextBefore << segments_[size_t(i)]->text();
    for (int i = ranges.after.first; i < ranges.after.second; ++i)
        if (!segments_[size_t(i)]->text().isEmpty())
            selection.contextAfter << segments_[size_t(i)]->text();
    selection.startTime = segments_[size_t(a)]->startTime();
    selection.endTime = segments_[size_t(b)]->endTime();
    selection.lineCount = b - a + 1;
    const std::optional<QUuid> id = currentTrackID();
    const LearningExplanationInput input(explanationIntent(), selectedText,
                                         id ? studyLanguage(*id) : SettingsManager::shared().studyLanguageCode(),
                                         explanationSourceKind_, explanationTrackInfo(), selection);
    const QString key = selection.lineCount == 1 ? QStringLiteral("common.explainThisLine")
                                                 : QStringLiteral("common.explainSelection");
    openExplanation(input, CompanionTranscriptLogic::explanationTitle(this->text(key), selection.startTime,
                                                                      selection.endTime));
}

void CompanionTranscriptController::explainLoopSpan() {
    if (const auto span = CompanionTranscriptLogic::explainLoopSpan(loopState_))
        explainSegments(span->first, span->second);
}

// --- Transcription ------------------------------------------------------------------------------

CompanionTranscriptController::Availability CompanionTranscriptController::automaticTranscriptionAvailability() const {
    const std::shared_ptr<Track> track = player_ ? player_->currentTrack() : nullptr;
    if (!track || !TrackContentClassification::qualifiesForAutomaticTranscription(*track))
        return Availability::notEligible;
    switch (permission_->status()) {
    case SpeechAuthorization::Status::authorized:
        return Availability::authorized;
    case SpeechAuthorization::Status::notDetermined:
        return permission_->isRequesting() ? Availability::requestingPermission : Availability::notDetermined;
    case SpeechAuthorization::Status::denied:
    case SpeechAuthorization::Status::restricted:
        return Availability::denied;
    }
    return Availability::unknown;
}

bool CompanionTranscriptController::isTranscribingCurrentTrack() const {
    const std::optional<QUuid> id = currentTrackID();
    return id && (transcribingTrackID_ == id || isActive(transcriptionJobState_));
}

bool CompanionTranscriptController::prefersSongMetadataExplanation() const {
    if (!canExplainSongFromMetadata())
        return false;
    const std::shared_ptr<Track> track = player_ ? player_->currentTrack() : nullptr;
    return !(track && isSpokenCategory(*track) && TrackContentClassification::isLocalNonVideoFile(*track));
}

bool CompanionTranscriptController::shouldTranscribeCurrentGap() const {
    const std::shared_ptr<Track> track = player_ ? player_->currentTrack() : nullptr;
    if (!track || !TrackContentClassification::qualifiesForAutomaticTranscription(*track))
        return false;
    const Availability a = automaticTranscriptionAvailability();
    if (a != Availability::authorized && a != Availability::notDetermined)
        return false;
    if (prefersSongMetadataExplanation() || isTranscribingCurrentTrack())
        return false;
    const QList<TimedSubtitleLine> lines = rowLines();
    if (lines.isEmpty())
        return true;
    const double D = effectiveDuration(*track);
    const QList<TranscribedRange> covered = track->id().isNull()
                                                ? TrackContentClassification::wholeTrackCoverageFromLines(lines)
                                                : coveredRanges(track->id());
    if (isSpokenCategory(*track) && TrackContentClassification::isLocalNonVideoFile(*track) &&
        TrackContentClassification::transcriptNeedsContinuation(lines, true, covered, D))
        return true;
    if (!(D > 0))
        return false;
    const double t = std::min(std::max(player_->currentTime(), 0.0), D);
    return CompanionTranscriptLogic::transcriptionWindow(covered, t, D).has_value();
}

void CompanionTranscriptController::checkTranscriptionContinuation(double currentTime, double duration) {
    const double now = clock().monotonicSeconds();
    if (now - lastContinuationCheck_ < 2)
        return;
    lastContinuationCheck_ = now;
    const bool before = isTranscribingCurrentGap_;
    const std::shared_ptr<Track> track = player_ ? player_->currentTrack() : nullptr;
    if (!track || track->id().isNull()) {
        isTranscribingCurrentGap_ = false;
    } else {
        const QUuid id = track->id();
        const double D = positiveFiniteOr(duration, track->duration());
        if (!isActive(transcriptionJobState_)) {
            isTranscribingCurrentGap_ = false;
            // Asked only with permission, and not again after a failed run
            // until the track changes or the learner asks.
            if (D > 0 && automaticTranscriptionAvailability() == Availability::authorized && !continuationBlocked_) {
                std::optional<QStringList> lyricTexts;
                if (const std::optional<Lyrics> cached = lyrics_->cachedLyrics(*track)) {
                    lyricTexts = QStringList();
                    for (const LyricLine& line : cached->lines)
                        lyricTexts->append(line.text);
                }
                const double T = std::isfinite(currentTime) ? currentTime : 0;
                if (services_.scheduleAroundPlayback(track, T, D, services_.context, lyricTexts, rowLines()) &&
                    currentTrackID() == id) {
                    transcribingTrackID_ = id;
                    transcriptionJobState_ = services_.jobState(id);
                    refreshCanExplain();
                }
            }
        } else if (!(D > 0)) {
            isTranscribingCurrentGap_ = segments_.empty();
        } else {
            const double t = std::min(D, std::max(std::isfinite(currentTime) ? currentTime : 0, 0.0));
            isTranscribingCurrentGap_ = TranscriptionCoverageMath::uncoveredGap(coveredRanges(id), t, D).has_value();
        }
    }
    if (before != isTranscribingCurrentGap_)
        Q_EMIT statusChanged();
}

QCoro::Task<> CompanionTranscriptController::transcribeCurrentTrack(bool restart, Priority priority) {
    const QPointer<CompanionTranscriptController> self(this);
    const std::shared_ptr<Track> track = player_ ? player_->currentTrack() : nullptr;
    if (!track || track->id().isNull() || !TrackContentClassification::qualifiesForAutomaticTranscription(*track))
        co_return;
    const QUuid id = track->id();
    const bool user = priority == Priority::userInitiated;
    if (user)
        continuationBlocked_ = false;
    transcriptionJobState_ = services_.jobState(id);
    const Kind kind = transcriptionJobState_.kind;
    bool goesOn = false;
    if (kind == Kind::queued)
        goesOn = user;
    else if (kind == Kind::running || kind == Kind::partialSaved)
        goesOn = restart && user;
    else
        goesOn = (restart && user) || transcribingTrackID_ != id;
    if (!goesOn) {
        if (kind == Kind::queued || kind == Kind::running || kind == Kind::partialSaved) {
            transcribingTrackID_ = id;
            transcribeError_.reset();
            refreshCanExplain();
            Q_EMIT statusChanged();
        }
        co_return;
    }
    const quint64 requestsBefore = transcriptionRequests_;
    QCoro::Task<SpeechAuthorization::Status> asking = permission_->refreshAuthorization(track.get());
    const SpeechAuthorization::Status status = co_await asking;
    if (!self || currentTrackID() != id)
        co_return;
    // Another start went ahead while the consent was asked.
    if (!restart && transcriptionRequests_ != requestsBefore && transcribingTrackID_ == id)
        co_return;
    if (status != SpeechAuthorization::Status::authorized) {
        transcribeError_.reset();
        pipelineWarning_.reset();
        refreshCanExplain();
        Q_EMIT statusChanged();
        co_return;
    }
    setCanExplain(false);
    explanationSourceKind_ = LearningExplanationSourceKind::transcript;
    transcribingTrackID_ = id;
    transcribeError_.reset();
    pipelineWarning_.reset();
    if (track->isPodcastEpisode())
        UserDefaults::standard().setValue(QStringLiteral("podcastTranscriptionEnabled.") + uuidText(id), true);
    stopSegmentLoop();
    centeredID_.reset();
    const double D = positiveFiniteOr(player_->duration(), track->duration());
    const double T = player_->currentTime();
    ++transcriptionRequests_;
    const bool enqueued = services_.requestTranscription(track, services_.context, D, T, restart, priority);
    transcriptionJobState_ = services_.jobState(id);
    Q_EMIT statusChanged();
    if (enqueued) {
        refreshCanExplain();
        co_return;
    }
    QCoro::Task<> refreshing = refreshTranscriptionJobState(id);
    co_await refreshing;
    if (!self)
        co_return;
    if (!isActive(transcriptionJobState_))
        clearTranscribingTrack(id);
    refreshCanExplain();
    Q_EMIT statusChanged();
}

QCoro::Task<> CompanionTranscriptController::refreshTranscriptionJobState(QUuid trackID) {
    if (currentTrackID() != trackID)
        co_return;
    transcriptionJobState_ = services_.jobState(trackID);
    const MusicSubtitleTranscriptionJobState state = transcriptionJobState_;
    reloadSegments(trackID, state.kind == Kind::finished);
    // The banner follows the job, not only the clock: once the job has ended
    // with playback stopped, no later time report would lower it.
    if (!isActive(state))
        isTranscribingCurrentGap_ = false;
    if (isActive(state)) {
        transcribingTrackID_ = trackID;
        transcribeError_.reset();
    } else if (state.kind == Kind::failed) {
        clearTranscribingTrack(trackID);
        continuationBlocked_ = true;
        if (segments_.empty())
            transcribeError_ = state.failureMessage;
        else
            pipelineWarning_ = state.failureMessage;
    }
    refreshCanExplain();
    Q_EMIT statusChanged();
}

QCoro::Task<> CompanionTranscriptController::startTranscriptionFromPanel() {
    QCoro::Task<> t = transcribeCurrentTrack(false, Priority::userInitiated);
    co_await t;
}

QCoro::Task<> CompanionTranscriptController::retryTranscriptionFromBanner() {
    QCoro::Task<> t = transcribeCurrentTrack(true, Priority::userInitiated);
    co_await t;
}

QCoro::Task<> CompanionTranscriptController::requestSpeechPermissionAndTranscribe() {
    const QPointer<CompanionTranscriptController> self(this);
    switch (automaticTranscriptionAvailability()) {
    case Availability::notDetermined: {
        QCoro::Task<SpeechAuthorization::Status> asking = permission_->requestAuthorizationIfNeeded();
        const SpeechAuthorization::Status status = co_await asking;
        if (!self || status != SpeechAuthorization::Status::authorized)
            co_return;
        QCoro::Task<> t = transcribeCurrentTrack(false, Priority::userInitiated);
        co_await t;
        co_return;
    }
    case Availability::denied:
        services_.openSettings();
        co_return;
    default:
        co_return;
    }
}

bool CompanionTranscriptController::transcriptLooksIncomplete() const {
    const std::shared_ptr<Track> track = player_ ? player_->currentTrack() : nullptr;
    if (!track || segments_.empty())
        return false;
    const QList<TimedSubtitleLine> lines = rowLines();
    if (explanationIntent() == LearningExplanationIntent::song ||
        explanationSourceKind_ != LearningExplanationSourceKind::transcript)
        return false;
    if (!isSpokenCategory(*track) || !TrackContentClassification::isLocalNonVideoFile(*track))
        return false;
    const bool anyTranscript = std::any_of(lines.begin(), lines.end(), [](const TimedSubtitleLine& l) {
        return l.source == TimedSubtitleLine::Source::transcript;
    });
    if (!anyTranscript)
        return false;
    return TrackContentClassification::transcriptNeedsContinuation(
        lines, true, TrackContentClassification::wholeTrackCoverageFromLines(lines), effectiveDuration(*track));
}

// --- Panels ------------------------------------------------------------------------------------

std::optional<QString> CompanionTranscriptController::transcriptStatusText() const {
    return CompanionTranscriptLogic::statusBannerText(
        isTranscribingCurrentGap_ ? std::optional(text(QStringLiteral("ios.learning.transcribingSection")))
                                  : std::nullopt,
        pipelineWarning_,
        transcriptLooksIncomplete() ? std::optional(text(QStringLiteral("ios.musicSubtitle.incompleteLongAudio")))
                                    : std::nullopt,
        subtitleTranslationStatusText());
}

std::optional<QString> CompanionTranscriptController::transcriptStatusBannerAction() const {
    if (!transcriptLooksIncomplete() || isTranscribingCurrentTrack())
        return std::nullopt;
    switch (automaticTranscriptionAvailability()) {
    case Availability::authorized:
        return QStringLiteral("common.transcribe");
    case Availability::requestingPermission:
        return QStringLiteral("spinner");
    case Availability::notDetermined:
        return QStringLiteral("common.allow");
    case Availability::denied:
        return QStringLiteral("common.openSettings");
    default:
        return std::nullopt;
    }
}

CompanionTranscriptLogic::Panel CompanionTranscriptController::transcriptionPanel() const {
    return CompanionTranscriptLogic::transcriptionPanel(isTranscribingCurrentTrack(), transcribeError_.has_value(),
                                                        automaticTranscriptionAvailability(),
                                                        permission_->isRequesting(), int(permission_->status()));
}

// --- Translation ---------------------------------------------------------------------------------

LearningSubtitleDisplayMode CompanionTranscriptController::displayMode() const {
    return SettingsManager::shared().learningSubtitleDisplayMode();
}

QString CompanionTranscriptController::interfaceLanguageCode() const {
    return services_.interfaceLanguage();
}

QString CompanionTranscriptController::subtitleTranslationKey() const {
    const std::optional<QUuid> id = currentTrackID();
    const LearningSubtitleDisplayMode mode = displayMode();
    SettingsManager& s = SettingsManager::shared();
    QStringList fingerprints;
    for (const auto& row : segments_)
        fingerprints << segmentFingerprint(*row);
    return QStringList{id ? uuidText(*id) : QStringLiteral("no-track"),
                       mode == LearningSubtitleDisplayMode::hidden ? QStringLiteral("original") : rawValue(mode),
                       interfaceLanguageCode(),
                       s.aiProviderMode(),
                       s.aiProvider(),
                       s.aiBaseURL(),
                       s.aiModel(),
                       QString::number(subtitleTranslationRetryToken_),
                       fingerprints.join(u';')}
        .join(u'|');
}

void CompanionTranscriptController::restartTranslationTask() {
    if (!shown_)
        return;
    translationTask_->run(subtitleTranslationKey(), [self = QPointer(this)](CancellationToken token) {
        return runTranslation(self, token);
    });
}

void CompanionTranscriptController::retrySubtitleTranslation() {
    subtitleTranslationError_.reset();
    ++subtitleTranslationRetryToken_;
    restartTranslationTask();
    Q_EMIT statusChanged();
}

QCoro::Task<> CompanionTranscriptController::translateSubtitlesIfNeeded(CancellationToken token) {
    const QPointer<CompanionTranscriptController> self(this);
    auto nothingToDo = [this] {
        subtitleTranslationError_.reset();
        isTranslatingSubtitles_ = false;
        Q_EMIT statusChanged();
    };
    const LearningSubtitleDisplayMode mode = displayMode();
    const std::optional<QUuid> id = currentTrackID();
    if (mode == LearningSubtitleDisplayMode::original || mode == LearningSubtitleDisplayMode::hidden || !id ||
        segments_.empty() || !services_.context) {
        nothingToDo();
        co_return;
    }
    const QString target = interfaceLanguageCode();
    Rows candidates;
    for (const auto& row : segments_)
        if (Translator::needsTranslation(*row, target))
            candidates.push_back(row);
    if (candidates.empty()) {
        nothingToDo();
        co_return;
    }
    isTranslatingSubtitles_ = true;
    subtitleTranslationError_.reset();
    Q_EMIT statusChanged();
    Q_EMIT rowsChanged();
    std::optional<QString> failure;
    bool cancelled = false;
    try {
        QCoro::Task<> translating =
            services_.translate(candidates, studyLanguage(*id), target, services_.context, token);
        co_await translating;
    } catch (const CancellationError&) {
        cancelled = true;
    } catch (const AIError& e) {
        failure = e.localizedDescription();
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    if (cancelled || token.isCancelled()) {
        isTranslatingSubtitles_ = false;
    } else if (failure) {
        subtitleTranslationError_ = failure;
        isTranslatingSubtitles_ = false;
    } else {
        isTranslatingSubtitles_ = false;
        subtitleTranslationError_.reset();
        reloadSegments(*id, false);
    }
    Q_EMIT statusChanged();
    Q_EMIT rowsChanged();
}

std::optional<QString> CompanionTranscriptController::displayTranslation(const LearningSegment& row) const {
    const QString translation = row.translation().trimmed();
    if (row.translationLanguageCode().isEmpty() || row.translationLanguageCode() != interfaceLanguageCode() ||
        translation.isEmpty())
        return std::nullopt;
    return translation;
}

std::optional<QString> CompanionTranscriptController::rowTranslationText(const LearningSegment& row) const {
    if (const std::optional<QString> shown = displayTranslation(row))
        return shown;
    if (subtitleTranslationError_ && !isTranslatingSubtitles_)
        return std::nullopt;
    return text(QStringLiteral("ios.subtitleDisplay.translationPreparing"));
}

std::optional<QString> CompanionTranscriptController::subtitleTranslationStatusText() const {
    const LearningSubtitleDisplayMode mode = displayMode();
    if (mode == LearningSubtitleDisplayMode::original || mode == LearningSubtitleDisplayMode::hidden)
        return std::nullopt;
    if (isTranslatingSubtitles_)
        return text(QStringLiteral("ios.subtitleDisplay.translationPreparing"));
    if (!subtitleTranslationError_)
        return std::nullopt;
    const QString target = interfaceLanguageCode();
    const bool lacking = std::any_of(segments_.begin(), segments_.end(),
                                     [&target](const auto& row) { return Translator::needsTranslation(*row, target); });
    if (!lacking)
        return std::nullopt;
    return text(QStringLiteral("ios.subtitleDisplay.translationUnavailable"));
}

}  // namespace corvanel
