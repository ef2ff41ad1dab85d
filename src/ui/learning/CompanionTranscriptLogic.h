#pragma once
// The study transcript's rules that need no widget and no store: which line
// is current, the loop's moves and ticks, the explain spans, the sentence
// menu, the transcription window, the row sizes and the panels. Pure.

#include "model/LearningSegmentLoopState.h"
#include "transcription/TranscribedRange.h"
#include "transcription/TranscriptionProgress.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace corvanel {

namespace CompanionTranscriptLogic {

// The line being spoken at `now`: the last line whose start is at most
// now + 0.15 s (binary search when the starts are ordered, a backward scan
// otherwise); the first line when none qualifies; none for no lines. A
// non-finite start never qualifies.
std::optional<int> currentSegmentIndex(const std::vector<double>& starts, double now, bool startsOrdered);
bool startsAreOrdered(const std::vector<double>& starts);

// What setting the B point gives, and where to seek (the range's start).
struct LoopMove {
    LearningSegmentLoopState state = LearningSegmentLoopState::off();
    bool changed = false;
};
LoopMove setLoopEnd(const LearningSegmentLoopState& state, int position);

// Whether the 0.1 s tick sends playback back to `range.start`.
bool loopTickSeeks(double currentTime, double rangeEnd);

// Up to two lines before `start` and after `end`, as [from, to) index pairs.
struct ContextRanges {
    std::pair<int, int> before;
    std::pair<int, int> after;
};
ContextRanges explanationContextRanges(int start, int end, int count);
// "<explain text> · 01:05–01:09".
QString explanationTitle(const QString& lookedUp, double startTime, double endTime);
// The positions the loop explains, ordered; none for selectingEnd and off.
std::optional<std::pair<int, int>> explainLoopSpan(const LearningSegmentLoopState& state);

// The sentence menu of a row: entries in order ("-" is a divider).
struct MenuEntry {
    QString key;     // localization key, or "-" for a divider
    QString symbol;  // symbol name
    bool destructive = false;
};
QList<MenuEntry> segmentContextMenu(const LearningSegmentLoopState& state);
// The loop bar: icon and title key; no bar for off.
struct LoopBar {
    QString symbol;
    QString titleKey;
    bool showsExplain = false;
};
std::optional<LoopBar> loopStatusBar(const LearningSegmentLoopState& state, int lineCount);
// "1", "A", "B", "A/B" or nothing.
std::optional<QString> loopMarkerLabel(const LearningSegmentLoopState& state, int position);

// The transcription window at position t of a track of duration D whose
// covered ranges are `covered`; none when the rule finds none.
std::optional<std::pair<double, double>> transcriptionWindow(const QList<TranscribedRange>& covered, double t,
                                                             double duration);

// The weighted length of a text (0.62 per ASCII character or CR LF, 1 per
// other grapheme) and the size class it gives.
double transcriptVisualLength(const QString& text);
int sizeClass(double lineWeight, double translationWeight, bool bilingual);

// Which panel the transcript shows with no lines.
enum class Availability { notEligible, authorized, requestingPermission, notDetermined, denied, unknown };
enum class PanelKind { progress, failureOnly, transcribeButton, permission, nothing };
struct Panel {
    PanelKind kind = PanelKind::nothing;
    bool showsFailure = false;
    QString symbol;      // permission panel symbol
    QString titleKey;    // permission panel title
    QString messageKey;  // permission panel message (empty: none)
    QString actionKey;   // button text key (empty: no button)
    QString actionSymbol;
    bool spinner = false;
    // Why there are no lines (music, a subtitle file that could not be
    // read), shown first; and whether the lyrics management is offered.
    QStringList notes;
    QString noteSymbol;
    bool offersLyricsManagement = false;
    bool operator==(const Panel&) const = default;
};
// `status`: the SpeechAuthorization status value (0..3, others unknown).
Panel transcriptionPanel(bool transcribing, bool hasFailure, Availability availability, bool requesting, int status);
// The banner's lines (the gap notice while the part playing is being
// transcribed, the incomplete-transcript notice when it looks incomplete; both
// looked up) joined with "\n"; none when all are blank.
std::optional<QString> statusBannerText(const std::optional<QString>& transcribingGap, const std::optional<QString>& warning,
                                        const std::optional<QString>& incompleteNotice,
                                        const std::optional<QString>& translationStatus);

// A running transcription's progress as the learner reads it: what is
// covered ("Transcribed 1:15 of 2:28 (51%)"), the time left once the pace is
// known, and the share for a bar. `text` looks a key up. Nothing without a
// known length.
struct ProgressTexts {
    QString covered;
    std::optional<QString> timeLeft;
    double fraction = 0;
};
std::optional<ProgressTexts> transcriptionProgressTexts(const std::optional<TranscriptionProgress>& progress,
                                                        const std::function<QString(const QString&)>& text);
// "m:ss", or "h:mm:ss" from an hour on, of whole seconds.
QString clockText(double seconds);

}  // namespace CompanionTranscriptLogic

}  // namespace corvanel
