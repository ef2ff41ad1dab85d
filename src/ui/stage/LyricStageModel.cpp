/*
 * Finds the lines around the playback time of a StageContentContext and turns a line's text into
 * runs marked by how far it has been sung. The functions keep no state, so equal input gives equal
 * output. LyricStageScene::column combines them on each step: the lookups choose the lines,
 * displayText chooses the wording, and wordRuns marks it from the line's progress.
 */
#include "ui/stage/LyricStageModel.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

std::optional<qsizetype> LyricStageModel::activeIndex(const StageContentContext& context) {
    return StageContentContext::activeLineIndex(context.timeline.lines, context.playbackTime);
}

std::optional<TimedSubtitleLine> LyricStageModel::previousLine(const StageContentContext& context) {
    const auto i = activeIndex(context);
    if (!i || *i < 1)
        return std::nullopt;
    return context.timeline.lines[*i - 1];
}

std::optional<TimedSubtitleLine> LyricStageModel::nextLine(const StageContentContext& context) {
    return StageContentContext::nextLine(context.timeline.lines, context.playbackTime);
}

std::optional<TimedSubtitleLine> LyricStageModel::posterLine(const StageContentContext& context) {
    if (const auto i = activeIndex(context))
        return context.timeline.lines[*i];
    return nextLine(context);
}

QString LyricStageModel::displayText(const TimedSubtitleLine& line, LearningSubtitleDisplayMode mode) {
    if (mode == LearningSubtitleDisplayMode::translation)
        if (const auto t = translation(line))
            return *t;
    return line.text;
}

std::optional<QString> LyricStageModel::translation(const TimedSubtitleLine& line) {
    if (!line.translatedText)
        return std::nullopt;
    const QString t = line.translatedText->trimmed();
    return t.isEmpty() ? std::nullopt : std::optional<QString>(t);
}

QList<LyricStageModel::Run> LyricStageModel::wordRuns(const QString& input, bool active,
                                                      std::optional<double> lineProgress) {
    const QString text = input.left(kMaximumCharacters);
    if (!active)
        return {Run{text, WordLook::unlit}};
    const QStringList words = text.split(QLatin1Char(' '));
    if (words.size() < 2)
        return {Run{text, WordLook::whole}};
    // NaN has to go before the clamp, which would pass it on to the integer conversion below.
    const double p = lineProgress && std::isfinite(*lineProgress) ? *lineProgress : 0.0;
    // The 0.4 moves the light on a little before a word's share is over. With four words, progress
    // 0.5 gives floor(2.4) = 2: two sung, the third singing, the fourth coming. Progress 1 gives
    // 4, so all are sung.
    const double litValue = std::floor(std::clamp(p, 0.0, 1.0) * double(words.size()) + 0.4);
    const qsizetype lit = qsizetype(litValue);
    QList<Run> runs;
    runs.reserve(words.size());
    for (qsizetype i = 0; i < words.size(); ++i) {
        // The space stays with its word, so the runs joined together give the text back.
        const QString piece = i + 1 < words.size() ? words[i] + QLatin1Char(' ') : words[i];
        runs.append(Run{piece, i < lit ? WordLook::sung : i == lit ? WordLook::singing : WordLook::coming});
    }
    return runs;
}

double LyricStageModel::textEnergy(const StageAudioCue& audio) {
    const double e = 0.7 * audio.fullEnergy + 0.3 * audio.midEnergy;
    // Tested first because std::max(NaN, 0.14) would return NaN. As an ordinary case, full 0.5 and
    // mid 0.2 give 0.41.
    if (!std::isfinite(e))
        return 0.14;
    return e >= 1 ? 1.0 : std::max(e, 0.14);
}

QString LyricStageModel::footerText(const StageTrackSnapshot& track) {
    const QString artist = track.artist.trimmed();
    return artist.isEmpty() ? track.title : track.title + QStringLiteral(" \u00B7 ") + artist;
}

}  // namespace corvanel
