/*
 * Finds the current track's rows that lack a translation in the interface language, has the
 * service fill them, and decides what a row and the banner show before, during and after that.
 * restart() passes a key built from what a run depends on, and a coroutine, to the KeyedTask; the
 * coroutine ends up in translateSubtitlesIfNeeded(). That run leaves its outcome in two fields,
 * the error and the translating flag, which the text getters combine with the rows and the display
 * mode. statusChanged follows a change of either field, so the banner can be read again.
 */
#include "ui/learning/CompanionTranscriptTranslation.h"

#include "ai/AIError.h"
#include "ai/LearningAIProviderRouter.h"
#include "learning/Translator.h"
#include "model/LearningEntities.h"
#include "model/LocalizationManager.h"
#include "model/ModelContext.h"
#include "model/SettingsManager.h"
#include "platform/dispatch/CancellationError.h"
#include "platform/dispatch/KeyedTask.h"
#include "platform/text/UuidText.h"
#include "ui/learning/CompanionTranscriptController.h"
#include "ui/learning/CompanionTranscriptEnvironment.h"

#include <QPointer>
#include <algorithm>

namespace corvanel {

namespace {

// The task can start after the controller is gone, so it carries a guarded pointer and ends at
// once when that is null. The token is taken by value and lives in the coroutine's frame.
QCoro::Task<> runTranslation(QPointer<CompanionTranscriptController> self, CancellationToken token) {
    if (!self)
        co_return;
    QCoro::Task<> translating = self->translation().translateSubtitlesIfNeeded(token);
    co_await translating;
}

// Marks a row by its id, its translation's language code and whether it has one: "...|de|1" for a
// row with German text, "...|-|0" for one with neither. A changed wording leaves the mark as it
// was.
QString segmentFingerprint(const LearningSegment& row) {
    const QString code = row.translationLanguageCode().isEmpty() ? QStringLiteral("-") : row.translationLanguageCode();
    return QStringLiteral("corvanel://LearningSegment/") + uuidText(row.id()) + u'|' + code + u'|' +
           (row.translation().trimmed().isEmpty() ? u'0' : u'1');
}

}  // namespace

CompanionTranscriptTranslation::CompanionTranscriptTranslation(const CompanionTranscriptEnvironment& environment,
                                                               CompanionTranscriptController& transcript)
    : env_(environment), transcript_(transcript), task_(std::make_unique<KeyedTask>()) {}

CompanionTranscriptTranslation::~CompanionTranscriptTranslation() = default;

LearningSubtitleDisplayMode CompanionTranscriptTranslation::displayMode() const {
    return SettingsManager::shared().learningSubtitleDisplayMode();
}

QString CompanionTranscriptTranslation::interfaceLanguageCode() const { return env_.services().interfaceLanguage(); }

// A fingerprint tells whether its row is translated, so a run that fills rows also changes the key
// computed after it.
QString CompanionTranscriptTranslation::subtitleTranslationKey() const {
    const std::optional<QUuid> id = env_.currentTrackID();
    const LearningSubtitleDisplayMode mode = displayMode();
    SettingsManager& s = SettingsManager::shared();
    QStringList fingerprints;
    for (const auto& row : transcript_.lines().segments())
        fingerprints << segmentFingerprint(*row);
    // Hidden mode is written as "original" because a run does nothing in either mode. The rows
    // come last, joined by semicolons inside the bars that separate the other parts.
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

// Does nothing while the transcript is not shown. The key is computed at the moment of the call,
// from the rows and settings as they are then.
void CompanionTranscriptTranslation::restart() {
    if (!transcript_.isShown())
        return;
    task_->run(subtitleTranslationKey(),
               [self = QPointer(&transcript_)](CancellationToken token) { return runTranslation(self, token); });
}

void CompanionTranscriptTranslation::cancel() { task_->cancel(); }

// The token goes up before restart() reads the key: with the same rows and settings the key would
// otherwise equal the failed run's.
void CompanionTranscriptTranslation::retrySubtitleTranslation() {
    subtitleTranslationError_.reset();
    ++subtitleTranslationRetryToken_;
    restart();
    Q_EMIT statusChanged();
}

// A run ends early when the mode, track, rows, context or languages leave nothing to do, and
// otherwise as cancelled, failed or complete. Only a failed run leaves an error behind.
QCoro::Task<> CompanionTranscriptTranslation::translateSubtitlesIfNeeded(CancellationToken token) {
    // Taken before the first wait. Once the controller is gone, nothing of this object is touched
    // after the await.
    const QPointer<CompanionTranscriptController> self(&transcript_);
    const CompanionTranscriptLines& lines = transcript_.lines();
    // Shared by the early exits: it also clears what an earlier run left, so an old failure does
    // not stay on the banner.
    auto nothingToDo = [this] {
        subtitleTranslationError_.reset();
        isTranslatingSubtitles_ = false;
        Q_EMIT statusChanged();
    };
    const LearningSubtitleDisplayMode mode = displayMode();
    const std::optional<QUuid> id = env_.currentTrackID();
    if (mode == LearningSubtitleDisplayMode::original || mode == LearningSubtitleDisplayMode::hidden || !id ||
        lines.segments().empty() || !env_.context()) {
        nothingToDo();
        co_return;
    }
    const QString target = interfaceLanguageCode();
    // Lines in the interface language already: no model is asked.
    if (Translator::isSameLanguage(env_.studyLanguage(*id), target)) {
        nothingToDo();
        co_return;
    }
    // Shared pointers keep these rows alive through the wait, even if the transcript loads its
    // lines again meanwhile.
    std::vector<std::shared_ptr<LearningSegment>> candidates;
    for (const auto& row : lines.segments())
        if (Translator::needsTranslation(*row, target))
            candidates.push_back(row);
    if (candidates.empty()) {
        nothingToDo();
        co_return;
    }
    // Rows are told as well as the banner: with the old error cleared, a row without a translation
    // goes from showing nothing to the preparing text.
    isTranslatingSubtitles_ = true;
    subtitleTranslationError_.reset();
    Q_EMIT statusChanged();
    Q_EMIT rowsChanged();
    std::optional<QString> failure;
    bool cancelled = false;
    // Each batch is saved as it comes back: its rows show their translation
    // then, not when the last batch is in.
    const QMetaObject::Connection batches =
        connect(env_.context(), &ModelContext::didSave, this, [this] { Q_EMIT rowsChanged(); });
    try {
        QCoro::Task<> translating =
            env_.services().translate(candidates, env_.studyLanguage(*id), target, env_.context(), token);
        co_await translating;
    } catch (const CancellationError&) {
        cancelled = true;
    } catch (const std::exception&) {
        // In the interface language, as the person reads it.
        failure = errorDescription(std::current_exception());
    }
    if (!self)
        co_return;
    // Otherwise each run would leave one more connection behind, and every later save would repeat
    // rowsChanged.
    disconnect(batches);
    // The token is asked as well, because a cancelled run may also come back normally or with
    // another exception. Neither may then appear as a failure.
    if (cancelled || token.isCancelled()) {
        isTranslatingSubtitles_ = false;
    } else if (failure) {
        subtitleTranslationError_ = failure;
        isTranslatingSubtitles_ = false;
    } else {
        isTranslatingSubtitles_ = false;
        subtitleTranslationError_.reset();
        transcript_.lines().reloadSegments(*id, false);
    }
    Q_EMIT statusChanged();
    Q_EMIT rowsChanged();
}

// The codes must match exactly: after a switch of the interface from "de" to "fr", a stored German
// translation is no longer shown.
std::optional<QString> CompanionTranscriptTranslation::displayTranslation(const LearningSegment& row) const {
    const QString translation = row.translation().trimmed();
    if (row.translationLanguageCode().isEmpty() || row.translationLanguageCode() != interfaceLanguageCode() ||
        translation.isEmpty())
        return std::nullopt;
    return translation;
}

// A row without its translation shows the preparing text even before a run has started. It shows
// nothing after a failure or when the languages are the same.
std::optional<QString> CompanionTranscriptTranslation::rowTranslationText(const LearningSegment& row) const {
    if (const std::optional<QString> shown = displayTranslation(row))
        return shown;
    if ((subtitleTranslationError_ && !isTranslatingSubtitles_) || isSameLanguage())
        return std::nullopt;
    return env_.text(QStringLiteral("ios.subtitleDisplay.translationPreparing"));
}

std::optional<QString> CompanionTranscriptTranslation::subtitleTranslationStatusText() const {
    const LearningSubtitleDisplayMode mode = displayMode();
    if (mode == LearningSubtitleDisplayMode::original || mode == LearningSubtitleDisplayMode::hidden)
        return std::nullopt;
    if (isTranslatingSubtitles_)
        return env_.text(QStringLiteral("ios.subtitleDisplay.translationPreparing"));
    const bool sameLanguage = isSameLanguage();
    if (!subtitleTranslationError_ && !sameLanguage)
        return std::nullopt;
    const QString target = interfaceLanguageCode();
    const auto& rows = transcript_.lines().segments();
    // An error or a shared language is only worth telling while some row still lacks a
    // translation.
    const bool lacking = std::any_of(rows.begin(), rows.end(),
                                     [&target](const auto& row) { return Translator::needsTranslation(*row, target); });
    if (!lacking)
        return std::nullopt;
    // Past this return the error is set, since having neither an error nor a shared language
    // returned earlier. The dereferences below rely on that order.
    if (sameLanguage)
        return Translator::sameLanguageMessage();
    // Why: nothing is set up to translate, or what the service answered.
    if (*subtitleTranslationError_ == LearningAIProviderRouter::noTranslationServiceMessage())
        return *subtitleTranslationError_;
    return LocalizationManager::fillPlaceholders(env_.text(QStringLiteral("ios.subtitleDisplay.translationFailed")),
                                                 {*subtitleTranslationError_});
}

// The error is tested first because isSetupFailure() dereferences it. The last condition keeps
// Retry from being offered without a message beside it.
bool CompanionTranscriptTranslation::canRetrySubtitleTranslation() const {
    return subtitleTranslationError_ && !isTranslatingSubtitles_ && !isSameLanguage() &&
           !LearningAIProviderRouter::isSetupFailure(*subtitleTranslationError_) &&
           subtitleTranslationStatusText().has_value();
}

// Without a current track the answer is false.
bool CompanionTranscriptTranslation::isSameLanguage() const {
    const std::optional<QUuid> id = env_.currentTrackID();
    return id && Translator::isSameLanguage(env_.studyLanguage(*id), interfaceLanguageCode());
}

}  // namespace corvanel
