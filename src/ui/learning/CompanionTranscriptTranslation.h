#pragma once
// The study transcript's subtitle translation by the AI: which rows still
// lack a translation in the interface language, the run that fills them
// (restarted whenever what it depends on changes), and what a row or the
// banner shows meanwhile.

#include "model/LearningSubtitleDisplayMode.h"
#include "platform/dispatch/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace corvanel {

class CompanionTranscriptController;
class CompanionTranscriptEnvironment;
class KeyedTask;
class LearningSegment;

class CompanionTranscriptTranslation : public QObject {
    Q_OBJECT
public:
    CompanionTranscriptTranslation(const CompanionTranscriptEnvironment& environment,
                                   CompanionTranscriptController& transcript);
    ~CompanionTranscriptTranslation() override;

    bool isTranslatingSubtitles() const { return isTranslatingSubtitles_; }
    std::optional<QString> subtitleTranslationError() const { return subtitleTranslationError_; }
    int subtitleTranslationRetryToken() const { return subtitleTranslationRetryToken_; }
    // What the run depends on: a change starts a new run.
    QString subtitleTranslationKey() const;
    // Starts a run for the current key while shown.
    void restart();
    void cancel();
    void retrySubtitleTranslation();
    QCoro::Task<> translateSubtitlesIfNeeded(CancellationToken token);

    LearningSubtitleDisplayMode displayMode() const;
    QString interfaceLanguageCode() const;
    std::optional<QString> displayTranslation(const LearningSegment& row) const;
    std::optional<QString> rowTranslationText(const LearningSegment& row) const;
    std::optional<QString> subtitleTranslationStatusText() const;
    // The banner tells of a failed run that another may mend: Retry is offered
    // (not when no service is set up or the lines need none).
    bool canRetrySubtitleTranslation() const;
    // The track's lines are in the interface language: there is nothing to translate into.
    bool isSameLanguage() const;

Q_SIGNALS:
    void rowsChanged();
    void statusChanged();

private:
    const CompanionTranscriptEnvironment& env_;
    CompanionTranscriptController& transcript_;
    bool isTranslatingSubtitles_ = false;
    std::optional<QString> subtitleTranslationError_;
    int subtitleTranslationRetryToken_ = 0;
    std::unique_ptr<KeyedTask> task_;
};

}  // namespace corvanel
