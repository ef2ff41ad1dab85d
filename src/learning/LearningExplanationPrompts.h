#pragma once
// The explain prompts of the study screen (four variants: language or song,
// with or without selected lines), the content tests of explain requests and
// the track facts block. Pure; installed as the LearningExplanationPrompting
// at launch.

#include "ai/LearningExplanationInput.h"

namespace corvanel {

class LearningExplanationPrompts final : public LearningExplanationPrompting {
public:
    LearningExplanationPrompt buildPrompt(const LearningExplanationInput& input,
                                          const QString& interfaceLanguage) const override;
    bool hasExplainableContent(const LearningExplanationInput& input) const override;
    bool hasRecognizableMetadata(const LearningExplanationTrackInfo& trackInfo) const override;

    static LearningExplanationPrompt languageTutorPrompt(const LearningExplanationInput& input,
                                                         const QString& interfaceName, const QString& sourceName);
    static LearningExplanationPrompt songSelectionPrompt(const LearningExplanationInput& input,
                                                         const QString& interfaceName, const QString& sourceName);
    static LearningExplanationPrompt songOverviewPrompt(const LearningExplanationInput& input,
                                                        const QString& interfaceName, const QString& sourceName);
};

bool hasSourceText(const LearningExplanationInput& input);
// The source text, else the track facts, else nothing.
QString explainableText(const LearningExplanationInput& input);
QString promptMetadataText(const LearningExplanationTrackInfo& trackInfo);
// The same facts as a person reads them, labelled in the interface language.
QString shownMetadataText(const LearningExplanationTrackInfo& trackInfo);
QString timeRangeText(const LearningExplanationSelection& selection);
QString joinNonEmptyTrimmedLines(const QStringList& lines);
bool isSpokenWordGenre(const std::optional<QString>& genre);
bool isMeaningfulTrackField(const std::optional<QString>& value, const QSet<QString>& placeholders);
// Whole seconds, halves away from zero; non-finite or huge values clamped.
QString formatExplanationTimestamp(double seconds);
QString formatTrackDuration(double seconds);
// The text with every delimiter tag of the prompts defused ("<" -> U+2039),
// so untrusted text cannot close its own block.
QString defuseDelimiterTags(const QString& text);

const QSet<QString>& titlePlaceholders();
const QSet<QString>& artistPlaceholders();
const QSet<QString>& albumPlaceholders();

}  // namespace corvanel
