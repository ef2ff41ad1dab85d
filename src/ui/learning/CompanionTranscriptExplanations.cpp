/*
 * Builds explanation requests from the transcript's rows and the current track, and keeps the flag
 * that says whether explaining is possible. transcriptText and explanationIntent feed
 * transcriptExplanationInput, which in turn feeds the availability checks and the request for the
 * whole transcript. The flag is not computed on reading: refreshCanExplain has to be called after
 * the rows, the track or the transcription state change. Every request leaves through
 * openExplanation, also those the line actions build for chosen lines.
 */
#include "ui/learning/CompanionTranscriptExplanations.h"

#include "ui/kit/ViewFactories.h"
#include "learning/LearningExplanationPrompts.h"
#include "model/LearningEntities.h"
#include "model/Track.h"
#include "transcription/TrackContentClassification.h"
#include "ui/learning/CompanionTranscriptController.h"
#include "ui/learning/CompanionTranscriptEnvironment.h"
#include "ui/learning/CompanionTranscriptPlayer.h"
#include "ui/learning/ExplanationWindowInput.h"

#include <cmath>

namespace corvanel {

namespace {

// Asks for the installed prompting on every call, so one installed later takes effect; the static
// fallback lives until the program ends, which keeps the returned reference valid.
const LearningExplanationPrompting& prompting() {
    static const LearningExplanationPrompts fallback;
    const LearningExplanationPrompting* installed = LearningExplanationPrompting::installed();
    return installed ? *installed : fallback;
}

}  // namespace

CompanionTranscriptExplanations::CompanionTranscriptExplanations(const CompanionTranscriptEnvironment& environment,
                                                                 CompanionTranscriptController& transcript)
    : env_(environment), transcript_(transcript) {}

// Works as a trigger rather than a lasting state: true opens the window and the flag is false
// again on return, so it reads true only while the request is being built and opened.
void CompanionTranscriptExplanations::setShowExplain(bool value) {
    showExplain_ = value;
    if (!value)
        return;
    const LearningExplanationInput input = transcriptExplanationInput();
    const std::shared_ptr<Track> track = env_.currentTrack();
    // A title of spaces counts as missing and gives way to the localized text; a usable title is
    // passed on untrimmed.
    const QString title =
        track && !track->title().trimmed().isEmpty() ? track->title() : env_.text(QStringLiteral("common.explain"));
    openExplanation(input, title);
    showExplain_ = false;
}

QString CompanionTranscriptExplanations::transcriptText() const {
    QStringList texts;
    for (const auto& row : transcript_.lines().segments())
        texts << row->text();
    return joinNonEmptyTrimmedLines(texts);
}

std::optional<LearningExplanationTrackInfo> CompanionTranscriptExplanations::explanationTrackInfo() const {
    const std::shared_ptr<Track> track = env_.currentTrack();
    if (!track)
        return std::nullopt;
    // Turns blank text into an absent value, so " " becomes nullopt and " Jazz " becomes "Jazz".
    auto field = [](const QString& value) -> std::optional<QString> {
        const QString t = value.trimmed();
        return t.isEmpty() ? std::nullopt : std::optional(t);
    };
    // The player needs no null test here, because currentTrack() gives a track only when there is
    // a player. The track's own duration is an unscreened fallback, which is why the result is
    // tested again below.
    const double duration =
        CompanionTranscriptEnvironment::positiveFiniteOr(env_.player()->duration(), track->duration());
    return LearningExplanationTrackInfo(
        field(track->title()), field(track->artist()), field(track->album()), field(track->genre()),
        track->year() >= 1 ? std::optional<qint64>(track->year()) : std::nullopt,
        std::isfinite(duration) && duration > 0 ? std::optional(duration) : std::nullopt, track->isMusicLibraryTrack(),
        track->isPodcastEpisode());
}

// Without a track the intent is language; otherwise the classification also weighs the source kind
// of the rows and whether they hold any text.
LearningExplanationIntent CompanionTranscriptExplanations::explanationIntent() const {
    const std::shared_ptr<Track> track = env_.currentTrack();
    if (!track)
        return LearningExplanationIntent::language;
    return TrackContentClassification::learningContentPreference(
        *track, TrackContentClassification::SourceKind(int(transcript_.lines().explanationSourceKind())),
        !transcriptText().isEmpty());
}

LearningExplanationInput CompanionTranscriptExplanations::transcriptExplanationInput() const {
    const QString text = transcriptText();
    const LearningExplanationIntent intent = explanationIntent();
    // A song without text is explained from its metadata, so the kind must say so; an empty text
    // with another intent keeps the kind of the rows.
    const LearningExplanationSourceKind kind = text.isEmpty() && intent == LearningExplanationIntent::song
                                                   ? LearningExplanationSourceKind::musicMetadata
                                                   : transcript_.lines().explanationSourceKind();
    return LearningExplanationInput(intent, text, env_.currentStudyLanguage(), kind, explanationTrackInfo(),
                                    std::nullopt);
}

bool CompanionTranscriptExplanations::canExplainSongFromMetadata() const {
    // Rows rule this out even when all their texts are blank, whereas refreshCanExplain looks at
    // the text itself.
    if (!transcript_.lines().segments().empty())
        return false;
    const LearningExplanationInput input = transcriptExplanationInput();
    return input.intent == LearningExplanationIntent::song && prompting().hasExplainableContent(input);
}

void CompanionTranscriptExplanations::setCanExplain(bool value) {
    // The signal is sent on a real change only, but turning explaining off clears a pending
    // request even when the flag was already false.
    if (value != canExplain_) {
        canExplain_ = value;
        Q_EMIT canExplainChanged(value);
    }
    if (!value)
        showExplain_ = false;
}

void CompanionTranscriptExplanations::refreshCanExplain() {
    const CompanionTranscriptTranscription& transcription = transcript_.transcription();
    // A running, incomplete or failed transcription blocks explaining even if some rows already
    // have text.
    if (transcription.isTranscribingCurrentTrack() || transcription.transcriptLooksIncomplete() ||
        transcription.transcribeError()) {
        setCanExplain(false);
        return;
    }
    const LearningExplanationInput input = transcriptExplanationInput();
    if (!input.sourceText.trimmed().isEmpty()) {
        setCanExplain(true);
        return;
    }
    // Reached only without text: a song with recognizable metadata can still be explained, other
    // content cannot.
    setCanExplain(input.intent == LearningExplanationIntent::song && input.trackInfo &&
                  prompting().hasRecognizableMetadata(*input.trackInfo));
}

void CompanionTranscriptExplanations::openExplanation(const LearningExplanationInput& input, const QString& title) {
    ExplanationWindowRequest request;
    request.input = explanationWindowInput(input);
    request.title = title;
    request.languageCode = env_.currentStudyLanguage();
    request.isTranscribing = transcript_.transcription().isTranscribingCurrentTrack();
    env_.services().openExplanation(request);
}

}  // namespace corvanel
