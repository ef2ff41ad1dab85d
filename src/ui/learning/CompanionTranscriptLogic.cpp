/*
 * Turns plain values such as line starts, playback positions, loop states and permission states
 * into what the study transcript shows and where its loop goes. No function keeps state between
 * calls, so a result rests on the arguments and, for text, on the formatting helpers. Menus, the
 * loop bar and panels come back as localization keys and symbol names for the caller to look up,
 * while the title, banner and progress functions return finished text. The loop functions branch
 * on the kind of LearningSegmentLoopState, so a new kind has to be considered in each of them.
 */
#include "ui/learning/CompanionTranscriptLogic.h"

#include "learning/LearningExplanationPrompts.h"
#include "model/LocalizationManager.h"
#include "model/TextDirection.h"
#include "transcription/TranscriptionCoverageMath.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>

namespace corvanel::CompanionTranscriptLogic {

namespace {
// A line becomes current this many seconds early: with a start at 10.0, playback at 9.9 gives
// 10.05 and already selects it.
constexpr double kLeadIn = 0.15;
// The jump back comes slightly before the end, because playback is sampled by ticks: a range
// ending at 12.0 seeks from 11.95 on.
constexpr double kLoopEndMargin = 0.05;
using Kind = LearningSegmentLoopState::Kind;
}  // namespace

bool startsAreOrdered(const std::vector<double>& starts) {
    // The negated comparison also rejects a NaN neighbour, which a plain "greater than" test would
    // let through. Equal starts count as ordered.
    for (size_t i = 1; i < starts.size(); ++i)
        if (!(starts[i - 1] <= starts[i]))
            return false;
    return true;
}

std::optional<int> currentSegmentIndex(const std::vector<double>& starts, double now, bool startsOrdered) {
    if (starts.empty())
        return std::nullopt;
    // A NaN or infinite position is treated as the beginning of the track.
    const double t = (std::isfinite(now) ? now : 0) + kLeadIn;
    // The flag must come from startsAreOrdered for these same starts, since the binary search
    // gives meaningless results on unordered ones.
    if (startsOrdered) {
        // The first start past t; the line before it is current.
        const auto it = std::upper_bound(starts.begin(), starts.end(), t);
        // Of lines sharing a start the last wins: for 0, 5, 5, 9 at 5.0 the search stops at index
        // 3 and the result is 2. Before the first start the first line is used, which also keeps
        // the index from becoming -1.
        return it == starts.begin() ? 0 : int(it - starts.begin()) - 1;
    }
    // Row order decides here, not the latest start: for 0, 8, 4 at 9.0 the result is index 2,
    // although index 1 starts later.
    for (int i = int(starts.size()) - 1; i >= 0; --i)
        if (starts[size_t(i)] <= t)
            return i;
    return 0;
}

LoopMove setLoopEnd(const LearningSegmentLoopState& state, int p) {
    // B means something only after A was chosen; in other kinds the state comes back untouched
    // with changed false.
    if (state.kind() != Kind::selectingEnd)
        return {state, false};
    const int s = state.start();
    // B may lie above A: A at 7 and B at 4 give the range 4 to 7. Choosing A again loops that one
    // line as a single.
    return {p == s ? LearningSegmentLoopState::single(p)
                   : LearningSegmentLoopState::range(std::min(p, s), std::max(p, s)),
            true};
}

bool loopTickSeeks(double currentTime, double rangeEnd) {
    return std::isfinite(currentTime) && currentTime >= rangeEnd - kLoopEndMargin;
}

ContextRanges explanationContextRanges(int start, int end, int count) {
    ContextRanges r;
    r.before = {std::max(start - 2, 0), std::max(start, 0)};
    r.after = {std::min(end + 1, count), std::min(end + 3, count)};
    return r;
}

QString explanationTitle(const QString& lookedUp, double startTime, double endTime) {
    // The range reads left to right in a right-to-left title too.
    return lookedUp + QStringLiteral(" \u00B7 ") +
           TextDirection::leftToRight(formatExplanationTimestamp(startTime) + QChar(0x2013) +
                                      formatExplanationTimestamp(endTime));
}

std::optional<std::pair<int, int>> explainLoopSpan(const LearningSegmentLoopState& state) {
    switch (state.kind()) {
    case Kind::single:
        return std::pair{state.start(), state.start()};
    case Kind::range:
        // Callers may rely on first being at most second, whichever way round the range was built;
        // loopStatusBar checks only the outer bounds on that ground.
        return std::pair{std::min(state.start(), state.end()), std::max(state.start(), state.end())};
    default:
        return std::nullopt;
    }
}

QList<MenuEntry> segmentContextMenu(const LearningSegmentLoopState& state) {
    const MenuEntry divider{QStringLiteral("-"), {}};
    QList<MenuEntry> m;
    m << MenuEntry{QStringLiteral("common.playFromSentence"), QStringLiteral("play.fill")} << divider;
    m << MenuEntry{QStringLiteral("common.explainThisLine"), QStringLiteral("sparkles")};
    // These are the kinds for which explainLoopSpan returns a span, so keep the two in step, or
    // the menu offers a selection that has none.
    if (state.kind() == Kind::single || state.kind() == Kind::range)
        m << MenuEntry{QStringLiteral("common.explainSelection"), QStringLiteral("sparkles.rectangle.stack")};
    m << divider << MenuEntry{QStringLiteral("common.repeatSentence"), QStringLiteral("repeat.1")};
    if (state.kind() == Kind::selectingEnd)
        m << MenuEntry{QStringLiteral("common.setLoopEnd"), QStringLiteral("b.circle")};
    else
        m << MenuEntry{QStringLiteral("common.setLoopStart"), QStringLiteral("a.circle")};
    if (state.kind() != Kind::off)
        m << divider << MenuEntry{QStringLiteral("common.stopSegmentLoop"), QStringLiteral("repeat.circle"), true};
    return m;
}

std::optional<LoopBar> loopStatusBar(const LearningSegmentLoopState& state, int lineCount) {
    LoopBar bar;
    switch (state.kind()) {
    case Kind::off:
        return std::nullopt;
    case Kind::single:
        bar = {QStringLiteral("repeat.1"), QStringLiteral("common.sentenceLoop")};
        break;
    case Kind::selectingEnd:
        bar = {QStringLiteral("a.circle"), QStringLiteral("common.chooseLoopEnd")};
        break;
    case Kind::range:
        bar = {QStringLiteral("repeat"), QStringLiteral("common.abLoop")};
        break;
    }
    // Explaining is offered only if the whole span exists in the current rows: a span of 2 to 5
    // with 5 lines is refused, as the last index is 4. While B is being chosen there is no span
    // and the flag stays false.
    if (const auto span = explainLoopSpan(state))
        bar.showsExplain = lineCount > 0 && span->first >= 0 && span->second < lineCount;
    return bar;
}

std::optional<QString> loopMarkerLabel(const LearningSegmentLoopState& state, int p) {
    switch (state.kind()) {
    case Kind::single:
        if (p == state.start())
            return QStringLiteral("1");
        break;
    case Kind::selectingEnd:
        if (p == state.start())
            return QStringLiteral("A");
        break;
    case Kind::range:
        // Must precede the A test, which would otherwise match first and hide that the same line
        // is also B.
        if (state.start() == state.end() && p == state.start())
            return QStringLiteral("A/B");
        if (p == state.start())
            return QStringLiteral("A");
        if (p == state.end())
            return QStringLiteral("B");
        break;
    case Kind::off:
        break;
    }
    return std::nullopt;
}

std::optional<std::pair<double, double>> transcriptionWindow(const QList<TranscribedRange>& covered, double t,
                                                             double duration) {
    // NaN has to be stopped before the clamp, which would pass it on. The inner max keeps the
    // upper bound from falling below 0, as std::clamp requires.
    if (!std::isfinite(t) || !std::isfinite(duration))
        return std::nullopt;
    return TranscriptionCoverageMath::nextTranscriptionWindow(covered, std::clamp(t, 0.0, std::max(duration, 0.0)),
                                                              duration);
}

double transcriptVisualLength(const QString& text) {
    if (text.isEmpty())
        return 0;
    double total = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    // The finder starts at position 0, so each step ends one grapheme. "Hi" followed by one
    // Chinese character gives 0.62 + 0.62 + 1 = 2.24.
    while (finder.toNextBoundary() != -1) {
        const qsizetype to = finder.position();
        const QStringView g = QStringView(text).mid(from, to - from);
        const bool ascii = g.size() == 1 && g.front().unicode() < 128;
        // CR LF is a single grapheme of two code units, so the one-unit ASCII test misses it and
        // it is matched by itself.
        total += ascii || g == QStringLiteral("\r\n") ? 0.62 : 1.0;
        from = to;
    }
    return total;
}

int sizeClass(double lineWeight, double translationWeight, bool bilingual) {
    // The heavier text decides, and a limit belongs to the larger class: a weight of 80 gives 1
    // when bilingual but 0 otherwise, and exactly 70 bilingual gives 1.
    const double m = std::max(lineWeight, translationWeight);
    if (bilingual)
        return m < 70 ? 0 : m < 118 ? 1 : 2;
    return m < 92 ? 0 : m < 150 ? 1 : 2;
}

Panel transcriptionPanel(bool transcribing, bool hasFailure, Availability a, bool requesting, int status) {
    Panel p;
    // A running transcription outranks everything else, including an earlier failure, which is not
    // shown meanwhile.
    if (transcribing) {
        p.kind = PanelKind::progress;
        p.spinner = true;
        return p;
    }
    p.showsFailure = hasFailure && (a == Availability::notEligible || a == Availability::authorized);
    switch (a) {
    case Availability::notEligible:
        p.kind = p.showsFailure ? PanelKind::failureOnly : PanelKind::nothing;
        return p;
    case Availability::authorized:
        p.kind = PanelKind::transcribeButton;
        p.actionKey = QStringLiteral("common.transcribe");
        p.actionSymbol = QStringLiteral("text.viewfinder");
        return p;
    default:
        break;
    }
    // What remains concerns permission. The symbol, button and spinner follow the availability
    // while the texts follow requesting and status, so the caller must pass values that agree.
    p.kind = PanelKind::permission;
    p.symbol = a == Availability::denied    ? QStringLiteral("gearshape")
               : a == Availability::unknown ? QStringLiteral("exclamationmark.triangle")
                                            : QStringLiteral("waveform.badge.magnifyingglass");
    const QString base = QStringLiteral("ios.musicSubtitle.permission.");
    // A pending request is tested first, so its text wins over whatever status still says.
    if (requesting) {
        p.titleKey = base + QStringLiteral("preparingTitle");
        p.messageKey = base + QStringLiteral("preparingMessage");
    } else if (status == 0) {
        p.titleKey = base + QStringLiteral("enableTitle");
        p.messageKey = base + QStringLiteral("enableMessage");
    } else if (status == 1 || status == 2) {
        p.titleKey = base + QStringLiteral("needsTitle");
        p.messageKey = base + (status == 1 ? QStringLiteral("deniedMessage") : QStringLiteral("restrictedMessage"));
    } else if (status == 3) {
        p.titleKey = QStringLiteral("common.transcribe");
    } else {
        p.titleKey = base + QStringLiteral("unavailableTitle");
        p.messageKey = base + QStringLiteral("unavailableMessage");
    }
    if (a == Availability::notDetermined) {
        p.actionKey = QStringLiteral("common.allow");
        p.actionSymbol = QStringLiteral("mic");
    } else if (a == Availability::denied) {
        p.actionKey = QStringLiteral("common.openSettings");
        p.actionSymbol = QStringLiteral("gearshape");
    } else if (a == Availability::requestingPermission) {
        p.spinner = true;
    }
    return p;
}

std::optional<QString> statusBannerText(const std::optional<QString>& transcribingGap, const std::optional<QString>& warning,
                                        const std::optional<QString>& incompleteNotice,
                                        const std::optional<QString>& translationStatus) {
    QStringList lines;
    auto add = [&lines](const std::optional<QString>& text) {
        if (text && !text->trimmed().isEmpty())
            lines << text->trimmed();
    };
    add(transcribingGap);
    add(warning);
    add(incompleteNotice);
    add(translationStatus);
    // Blank texts were dropped and the rest trimmed, so the join leaves no empty line between the
    // parts.
    if (lines.isEmpty())
        return std::nullopt;
    return lines.join(u'\n');
}

QString clockText(double seconds) {
    // Negative, NaN and infinite values become 0:00, and fractions are cut: 3725.9 gives 3725,
    // shown as 1:02:05.
    const long long total = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(std::floor(seconds)) : 0;
    const long long h = total / 3600, m = (total / 60) % 60, s = total % 60;
    const QString ss = QString::number(s).rightJustified(2, u'0');
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(QString::number(m).rightJustified(2, u'0'), ss);
    return QStringLiteral("%1:%2").arg(m).arg(ss);
}

std::optional<ProgressTexts> transcriptionProgressTexts(const std::optional<TranscriptionProgress>& progress,
                                                        const std::function<QString(const QString&)>& text) {
    // Written as a negation so that a NaN duration is refused along with zero and negative ones.
    if (!progress || !(progress->duration > 0) || !std::isfinite(progress->duration))
        return std::nullopt;
    ProgressTexts out;
    out.fraction = progress->fraction();
    // Keeps the shown time within the track: 150 covered of 148 reads 2:28, not 2:30.
    const double covered = std::min(std::max(progress->covered, 0.0), progress->duration);
    // The percentage is rounded down, so 99.9 reads 99 and 100 appears only at a full fraction.
    // The final replace reduces a doubled percent sign in the filled text to one.
    out.covered = LocalizationManager::fillPlaceholders(
        text(QStringLiteral("ios.learning.transcriptionProgress")),
        {clockText(covered), clockText(progress->duration), QString::number(int(std::floor(out.fraction * 100)))})
                      .replace(QStringLiteral("%%"), QStringLiteral("%"));
    // Without a usable estimate timeLeft stays unset. Minutes round up, so 60 seconds reads 1 and
    // 61 reads 2, while 59 takes the text for less than a minute.
    if (progress->secondsLeft && std::isfinite(*progress->secondsLeft) && *progress->secondsLeft >= 0) {
        const double left = *progress->secondsLeft;
        out.timeLeft = left < 60 ? text(QStringLiteral("ios.learning.transcriptionUnderAMinuteLeft"))
                                 : LocalizationManager::fillPlaceholders(
                                       text(QStringLiteral("ios.learning.transcriptionMinutesLeft")),
                                       {QString::number(static_cast<long long>(std::ceil(left / 60)))});
    }
    return out;
}

}  // namespace corvanel::CompanionTranscriptLogic
