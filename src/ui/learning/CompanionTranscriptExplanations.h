#pragma once
// The study transcript's explanation requests to the AI: whether the
// transcript can be explained now, what is sent (the lines, the track, the
// study language, the kind of text) and the explanation window that is
// opened for the whole transcript or for chosen lines.

#include "ai/LearningExplanationInput.h"
#include "model/LearningExplanationIntent.h"

#include <QObject>
#include <QString>
#include <optional>

namespace corvanel {

class CompanionTranscriptController;
class CompanionTranscriptEnvironment;

class CompanionTranscriptExplanations : public QObject {
    Q_OBJECT
public:
    CompanionTranscriptExplanations(const CompanionTranscriptEnvironment& environment,
                                    CompanionTranscriptController& transcript);

    bool canExplain() const { return canExplain_; }
    void setCanExplain(bool value);
    void refreshCanExplain();
    // The parent asks for an explanation of the whole transcript.
    void setShowExplain(bool value);
    bool showExplain() const { return showExplain_; }

    QString transcriptText() const;
    std::optional<LearningExplanationTrackInfo> explanationTrackInfo() const;
    LearningExplanationIntent explanationIntent() const;
    LearningExplanationInput transcriptExplanationInput() const;
    bool canExplainSongFromMetadata() const;
    void openExplanation(const LearningExplanationInput& input, const QString& title);

Q_SIGNALS:
    void canExplainChanged(bool value);

private:
    const CompanionTranscriptEnvironment& env_;
    CompanionTranscriptController& transcript_;
    bool showExplain_ = false;
    bool canExplain_ = false;
};

}  // namespace corvanel
