#pragma once

#include "model/LearningExplanationIntent.h"
#include "model/RawValueEnum.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace corvanel {

// Where the text of an explain request came from.
enum class LearningExplanationSourceKind { transcript, lyrics, embeddedSubtitle, musicMetadata };

template <>
struct RawValues<LearningExplanationSourceKind> {
    static constexpr std::array<const char*, 4> names{"transcript", "lyrics", "embeddedSubtitle", "musicMetadata"};
};

// Facts about the playing track, normalised: blank texts, non-positive years
// and durations (and NaN) become absent.
struct LearningExplanationTrackInfo {
    LearningExplanationTrackInfo() = default;
    LearningExplanationTrackInfo(std::optional<QString> title, std::optional<QString> artist,
                                 std::optional<QString> album, std::optional<QString> genre,
                                 std::optional<qint64> year, std::optional<double> duration,
                                 bool isMusicLibraryTrack, bool isPodcastEpisode);

    std::optional<QString> title;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<QString> genre;
    std::optional<qint64> year;
    std::optional<double> duration;
    bool isMusicLibraryTrack = false;
    bool isPodcastEpisode = false;

    friend bool operator==(const LearningExplanationTrackInfo&, const LearningExplanationTrackInfo&) = default;
};

// The lines the user selected and their surroundings.
struct LearningExplanationSelection {
    QStringList contextBefore;
    QStringList contextAfter;
    double startTime = 0;
    double endTime = 0;
    qint64 lineCount = 0;

    friend bool operator==(const LearningExplanationSelection&, const LearningExplanationSelection&) = default;
};

// One explain request of the study screen.
struct LearningExplanationInput {
    LearningExplanationInput() = default;
    // Trims `sourceText`; the rest is stored unchanged.
    LearningExplanationInput(LearningExplanationIntent intent, const QString& sourceText, QString sourceLanguageCode,
                             LearningExplanationSourceKind sourceKind,
                             std::optional<LearningExplanationTrackInfo> trackInfo,
                             std::optional<LearningExplanationSelection> selection);

    // A language-intent transcript request.
    static LearningExplanationInput transcriptInput(const QString& text, const QString& sourceLanguageCode,
                                                    std::optional<LearningExplanationTrackInfo> trackInfo);

    LearningExplanationIntent intent = LearningExplanationIntent::language;
    QString sourceText;
    QString sourceLanguageCode;
    LearningExplanationSourceKind sourceKind = LearningExplanationSourceKind::transcript;
    std::optional<LearningExplanationTrackInfo> trackInfo;
    std::optional<LearningExplanationSelection> selection;

    friend bool operator==(const LearningExplanationInput&, const LearningExplanationInput&) = default;
};

// The prompt triple of an explain request.
struct LearningExplanationPrompt {
    QString cacheKey;
    QString systemPrompt;
    QString userPrompt;
};

// The explain prompts and the content tests of explain requests. Installed by
// the learning pipeline (tests install a scripted one).
class LearningExplanationPrompting {
public:
    virtual ~LearningExplanationPrompting() = default;
    virtual LearningExplanationPrompt buildPrompt(const LearningExplanationInput& input,
                                                  const QString& interfaceLanguage) const = 0;
    virtual bool hasExplainableContent(const LearningExplanationInput& input) const = 0;
    virtual bool hasRecognizableMetadata(const LearningExplanationTrackInfo& trackInfo) const = 0;

    // The installed implementation, or null.
    static const LearningExplanationPrompting* installed();
    static void install(std::unique_ptr<LearningExplanationPrompting> prompting);
};

// The two-entry chat message list: the system prompt, then the user prompt.
QList<QMap<QString, QString>> makeSystemUserMessages(const QString& system, const QString& user);

}  // namespace corvanel
