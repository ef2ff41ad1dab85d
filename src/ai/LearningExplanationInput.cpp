/*
 * Normalises what an explain request carries and keeps the one prompt builder that the process
 * uses. The constructors clean values as they come in, so code that reads the fields later can
 * treat an absent value as the sole sign of a missing fact. The prompt builder sits in a single
 * owned slot, which install fills and installed reads without taking ownership.
 */
#include "ai/LearningExplanationInput.h"

#include <cmath>

namespace corvanel {
namespace {

// Returns the trimmed text, so "  Blue " becomes "Blue", while "   " and an absent text both
// become absent.
std::optional<QString> meaningfulText(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

// A function-local static, built on first use and handed out by reference so that install can
// replace what installed reads.
std::unique_ptr<LearningExplanationPrompting>& installedPrompting() {
    static std::unique_ptr<LearningExplanationPrompting> prompting;
    return prompting;
}

}  // namespace

// A year of 0 or -5 becomes absent. The finite test also drops an infinite duration, which the
// greater-than-zero test alone would let through.
LearningExplanationTrackInfo::LearningExplanationTrackInfo(std::optional<QString> title_,
                                                           std::optional<QString> artist_,
                                                           std::optional<QString> album_,
                                                           std::optional<QString> genre_, std::optional<qint64> year_,
                                                           std::optional<double> duration_, bool isMusicLibraryTrack_,
                                                           bool isPodcastEpisode_)
    : title(meaningfulText(title_)),
      artist(meaningfulText(artist_)),
      album(meaningfulText(album_)),
      genre(meaningfulText(genre_)),
      year(year_ && *year_ > 0 ? year_ : std::nullopt),
      duration(duration_ && std::isfinite(*duration_) && *duration_ > 0 ? duration_ : std::nullopt),
      isMusicLibraryTrack(isMusicLibraryTrack_),
      isPodcastEpisode(isPodcastEpisode_) {}

// Blank source text is not refused here: it ends up as an empty string, and hasExplainableContent
// exists to judge such requests.
LearningExplanationInput::LearningExplanationInput(LearningExplanationIntent intent_, const QString& sourceText_,
                                                   QString sourceLanguageCode_,
                                                   LearningExplanationSourceKind sourceKind_,
                                                   std::optional<LearningExplanationTrackInfo> trackInfo_,
                                                   std::optional<LearningExplanationSelection> selection_)
    : intent(intent_),
      sourceText(sourceText_.trimmed()),
      sourceLanguageCode(std::move(sourceLanguageCode_)),
      sourceKind(sourceKind_),
      trackInfo(std::move(trackInfo_)),
      selection(std::move(selection_)) {}

LearningExplanationInput LearningExplanationInput::transcriptInput(
    const QString& text, const QString& sourceLanguageCode, std::optional<LearningExplanationTrackInfo> trackInfo) {
    return LearningExplanationInput(LearningExplanationIntent::language, text, sourceLanguageCode,
                                    LearningExplanationSourceKind::transcript, std::move(trackInfo), std::nullopt);
}

const LearningExplanationPrompting* LearningExplanationPrompting::installed() { return installedPrompting().get(); }

// The previous builder is destroyed here, so a pointer got earlier from installed must not be used
// afterwards. Passing null empties the slot.
void LearningExplanationPrompting::install(std::unique_ptr<LearningExplanationPrompting> prompting) {
    installedPrompting() = std::move(prompting);
}

// The keys must stay "role" and "content", as the OpenAI transport looks messages up by them.
QList<QMap<QString, QString>> makeSystemUserMessages(const QString& system, const QString& user) {
    return {
        {{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}},
        {{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), user}},
    };
}

}  // namespace corvanel
