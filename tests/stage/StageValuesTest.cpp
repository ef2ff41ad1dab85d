// The per-frame values of the stage: content context, cue, onsets and beat
// memory, registry, runtime and performance model.
#include "StageTestSupport.h"

#include "model/Track.h"
#include "stage/BeatGridEstimator.h"
#include "stage/StageAudioSnapshot.h"
#include "stage/StageBeatImpulseStore.h"
#include "stage/StageCuePlanner.h"
#include "stage/StageOnsetDetector.h"
#include "stage/StagePerformanceModel.h"
#include "stage/StageRenderQuality.h"
#include "stage/StageRuntime.h"
#include "stage/StageSpectrumHistory.h"
#include "platform/text/UuidText.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace corvanel;
using namespace corvanel::test;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
using Mode = LearningSubtitleDisplayMode;
}  // namespace

TEST(StageTrackSnapshot, FromATrack) {
    // The cast picks the constructor that takes a Track pointer. A null track must come out equal
    // to a default snapshot, as the last check of this block confirms.
    const StageTrackSnapshot none(static_cast<const Track*>(nullptr));
    EXPECT_EQ(none.title, u"Unknown Title");
    EXPECT_TRUE(none.artist.isEmpty());
    EXPECT_EQ(none.source, StageTrackSnapshot::Source::unknown);
    EXPECT_EQ(none.duration, 0);
    EXPECT_FALSE(none.id);
    EXPECT_FALSE(none.objectURI);
    EXPECT_EQ(none, StageTrackSnapshot());

    Track track;
    track.setId(QUuid::createUuid());
    // Text of nothing but white space counts as missing, but each field falls back in its own way:
    // the title becomes the file name without its extension, the artist an empty string and the
    // album an absent value. The NaN duration becomes 0.
    track.setTitle(QStringLiteral("   "));
    track.setFileURLString(QStringLiteral("/music/Song Name.mp3"));
    track.setArtist(QStringLiteral("  \n"));
    track.setAlbum(QStringLiteral(" \t "));
    track.setDuration(kNaN);
    const StageTrackSnapshot s(track);
    EXPECT_EQ(s.title, u"Song Name");
    EXPECT_EQ(s.artist, u"");
    EXPECT_FALSE(s.album);
    EXPECT_EQ(s.duration, 0);
    EXPECT_EQ(s.source, StageTrackSnapshot::Source::localFile);
    EXPECT_EQ(s.id, track.id());
    ASSERT_TRUE(s.objectURI);
    EXPECT_EQ(*s.objectURI, StageTrackSnapshot(track).objectURI.value()) << "stable per row";

    // Negative and infinite durations end up at 0 as NaN does, so later progress sums can treat 0
    // as "no known length".
    for (double bad : {-1.0, kInf, -kInf}) {
        track.setDuration(bad);
        EXPECT_EQ(StageTrackSnapshot(track).duration, 0) << bad;
    }
    // With the file URL gone and the title still blank, there is nothing left to derive a title or
    // a source from.
    track.setFileURLString(QString());
    EXPECT_EQ(StageTrackSnapshot(track).title, u"Unknown Title");
    EXPECT_EQ(StageTrackSnapshot(track).source, StageTrackSnapshot::Source::unknown);
    track.setFileURLString(QStringLiteral("/music/x.mp3"));
    // The flags are added without clearing what was set before, which shows the order of
    // precedence: podcast wins over the plain file, and music library wins over podcast.
    track.setIsPodcastEpisode(true);
    EXPECT_EQ(StageTrackSnapshot(track).source, StageTrackSnapshot::Source::podcast);
    track.setIsMusicLibraryTrack(true);
    EXPECT_EQ(StageTrackSnapshot(track).source, StageTrackSnapshot::Source::musicLibrary);
    track.setTitle(QStringLiteral("  Title \n"));
    track.setAlbum(QStringLiteral(" Album "));
    EXPECT_EQ(StageTrackSnapshot(track).title, u"Title");
    EXPECT_EQ(StageTrackSnapshot(track).album, u"Album");
    EXPECT_EQ(fromRawValue<StageTrackSnapshot::Source>(u"podcast"), StageTrackSnapshot::Source::podcast);
    // Raw values are matched with regard to case, so a stored name must be spelled exactly.
    EXPECT_FALSE(fromRawValue<StageTrackSnapshot::Source>(u"Podcast"));
}

TEST(StageContentContext, ActiveLineWindowsAndNextLine) {
    struct Case {
        QList<TimedSubtitleLine> lines;
        double t;
        std::optional<double> activeStart;
        std::optional<double> nextStart;
    };
    // A line becomes current shortly before its start and stays so briefly after its end. The line
    // at 10 is current at 9.86 but not at 9.84, so the lead is about 0.15 s. The line ending at 6
    // is still current at 6.3 but no longer at 6.4. A line already in its lead is not offered as
    // the next one too, and a NaN time finds nothing.
    const QList<Case> cases = {
        {{line(0, 5), line(5, 6)}, 6.3, 5, std::nullopt},
        {{line(0, 5), line(5, 6)}, 6.4, std::nullopt, std::nullopt},
        {{line(0, 10), line(5, 6)}, 7, std::nullopt, std::nullopt},  // the later line alone decides
        {{line(10, 12)}, 9.86, 10, std::nullopt},
        {{line(10, 12)}, 9.84, std::nullopt, 10},
        {{line(0, 2), line(3, 4)}, 2.5, std::nullopt, 3},
        {{line(0, 2), line(3, 4)}, 1, 0, 3},
        {{line(0, 2), line(3, 4)}, 3.5, 3, std::nullopt},
        {{}, 1, std::nullopt, std::nullopt},
        {{line(0, 2)}, kNaN, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const StageContentContext ctx = context(c.lines, c.t);
        const auto current = ctx.currentLine();
        EXPECT_EQ(current ? std::optional<double>(current->start) : std::nullopt, c.activeStart) << c.t;
        // The texts are not blank and the mode is the original one, so a visible subtitle must
        // exist exactly when a current line does.
        EXPECT_EQ(bool(ctx.visibleSubtitle()), bool(c.activeStart)) << c.t;
        const auto next = StageContentContext::nextLine(c.lines, c.t);
        EXPECT_EQ(next ? std::optional<double>(next->start) : std::nullopt, c.nextStart) << c.t;
    }
}

TEST(StageContentContext, DisplayModesShapeTheLine) {
    struct Case {
        Mode mode;
        std::optional<QString> translation;
        std::optional<QString> primary;
        std::optional<QString> secondary;
    };
    // Texts are trimmed before they are judged. A blank translation counts as none: translation
    // mode then falls back to the original text, and bilingual mode leaves the second text out.
    // Hidden mode shows nothing even though the line is current.
    const QList<Case> cases = {
        {Mode::original, u"Hallo"_qs, u"Hello"_qs, std::nullopt},
        {Mode::translation, u" Hallo "_qs, u"Hallo"_qs, std::nullopt},
        {Mode::translation, u"  "_qs, u"Hello"_qs, std::nullopt},
        {Mode::bilingual, u"Hallo"_qs, u"Hello"_qs, u"Hallo"_qs},
        {Mode::bilingual, u" \n"_qs, u"Hello"_qs, std::nullopt},
        {Mode::hidden, u"Hallo"_qs, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const StageContentContext ctx = context({line(0, 5, u"  Hello \n"_qs, c.translation)}, 1, c.mode);
        const auto visible = ctx.visibleSubtitle();
        EXPECT_EQ(visible ? std::optional<QString>(visible->primaryText) : std::nullopt, c.primary) << int(c.mode);
        EXPECT_EQ(visible ? visible->secondaryText : std::nullopt, c.secondary) << int(c.mode);
        if (visible) {
            // The id is taken from the context's own timeline, so the visible text can be traced
            // back to its line after trimming or translation.
            EXPECT_EQ(visible->lineID, ctx.timeline.lines[0].id());
        }
    }
    EXPECT_FALSE(context({line(0, 5, u"  "_qs)}, 1).visibleSubtitle()) << "a blank line shows nothing";
    // Every field takes part in equality.
    StageContentContext a = context({line(0, 5)}, 1);
    StageContentContext b = a;
    b.track.artworkData = QByteArray("x");
    EXPECT_NE(a, b);
    b = a;
    b.timeline.sourceKind = u"userLyrics"_qs;
    EXPECT_NE(a, b);
    // The source kind is trimmed as well, and a blank one is stored as absent, not as an empty
    // string.
    EXPECT_FALSE(StageTimelineSnapshot({}, u" \n"_qs).sourceKind);
    EXPECT_EQ(StageTimelineSnapshot({}, u" lyrics "_qs).sourceKind, u"lyrics");
}

TEST(StageCuePlanner, EnergiesIntensityAndTriggers) {
    const QList<double> half = flat(0.5);
    EXPECT_EQ(StageAudioCue::fromMagnitudes({}), StageAudioCue{});
    // In a flat spectrum each band comes out at the same level, so these checks hold wherever the
    // band edges lie.
    const StageAudioCue cue = StageAudioCue::fromMagnitudes(half);
    EXPECT_DOUBLE_EQ(cue.fullEnergy, 0.5);
    EXPECT_DOUBLE_EQ(cue.bassEnergy, 0.5);
    EXPECT_DOUBLE_EQ(cue.trebleEnergy, 0.5);
    // The snapshot cleans its input one value at a time: NaN and infinity become 0, 2 is cut to 1
    // and -1 is raised to 0. The length stays the same, so the bands keep their places.
    EXPECT_EQ(StageAudioSnapshot({kNaN, 2, -1, 0.3, kInf}).magnitudes, (QList<double>{0, 1, 0, 0.3, 0}));

    using BI = StageCue::BeatIntensity;
    StageCue previous;
    previous.audio = {0.5, 0.5, 0, 0};
    struct Case {
        StageAudioCue audio;
        bool hasPrevious;
        StageOnsetResult onset;
        BI expected;
    };
    // Before the detector is primed, a rise over the previous cue makes the hit, here the second
    // field going from 0.5 to 0.6. Once it is primed, the onset result decides instead: a jump to
    // 0.9 without an onset stays a pulse, and with one it is a hit. Without a hit the level sorts
    // the rest, so 0.12 is soft while 0.1 is quiet, both with 0.15 in the second field. NaN levels
    // read as quiet.
    const QList<Case> cases = {
        {{0.5, 0.5, 0, 0}, false, {}, BI::pulse},
        {{0.5, 0.6, 0, 0}, true, {}, BI::hit},
        {{0.9, 0.9, 0, 0}, true, {false, true, 0}, BI::pulse},
        {{0.1, 0.9, 0, 0}, true, {true, true, 0.5}, BI::hit},
        {{0.1, 0.15, 0, 0}, true, {false, true, 0}, BI::quiet},
        {{0.12, 0.15, 0, 0}, true, {false, true, 0}, BI::soft},
        {{0, 0, 0, 0}, false, {}, BI::quiet},
        {{kNaN, kNaN, 0, 0}, false, {}, BI::quiet},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StageCuePlanner::beatIntensity(c.audio, c.hasPrevious ? std::optional(previous) : std::nullopt, c.onset),
                  c.expected)
            << c.audio.fullEnergy << " " << c.audio.bassEnergy;

    // A line ending at 10 s: phrase ending fires once as its last 0.4 s begins.
    const QList<TimedSubtitleLine> lines = {line(5, 10, u"A"_qs), line(10.2, 12, u"B"_qs)};
    std::optional<StageCue> prev;
    QList<QList<StageCue::Trigger>> fired;
    // Each cue is handed to the next call as prev, and that is what limits a trigger to one
    // firing. At 9.5 there is no prev, so line A is entered. 9.65 is past 9.6, where the ending
    // begins, and 9.7 finds that prev was already past it.
    for (double t : {9.5, 9.65, 9.7}) {
        const StageCue c = StageCuePlanner::makeCue(context(lines, t), StageAudioSnapshot(), prev, {});
        fired.append(c.triggers);
        prev = c;
    }
    using T = StageCue::Trigger;
    EXPECT_EQ(fired, (QList<QList<T>>{{T::lyricEntered}, {T::phraseEnding}, {}}));
    // A seek into the last 0.4 s of another line: both line triggers at once.
    const StageCue seek = StageCuePlanner::makeCue(context({line(0, 3, u"C"_qs), line(20, 22, u"D"_qs)}, 21.8),
                                                   StageAudioSnapshot(), prev, {});
    // prev still points at line A, so D counts as newly entered. 21.8 is also past 21.6, which is
    // 0.4 s before the end of D.
    EXPECT_EQ(seek.triggers, (QList<T>{T::lyricEntered, T::phraseEnding}));
    // Hidden mode still follows the lines.
    const StageCue hidden = StageCuePlanner::makeCue(context(lines, 6, Mode::hidden), StageAudioSnapshot(), {}, {});
    // Hiding affects what is shown, while the line's id and progress go on: at 6 s in a line from
    // 5 to 10, the progress is 1/5 = 0.2.
    EXPECT_FALSE(hidden.hasSubtitleTimeline);
    EXPECT_FALSE(hidden.visibleSubtitle);
    EXPECT_TRUE(hidden.currentLineID);
    EXPECT_DOUBLE_EQ(*hidden.lineProgress, 0.2);
    // Track progress stays between 0 and 1. A zero duration gives 0 instead of a division by zero,
    // and 500 s into a 200 s track gives 1.
    StageTrackSnapshot noDuration = trackSnapshot(u"x"_qs, 0);
    EXPECT_EQ(StageCuePlanner::makeCue(context({}, 5, Mode::original, noDuration), {}, {}, {}).trackProgress, 0);
    EXPECT_EQ(StageCuePlanner::makeCue(context({}, 500), {}, {}, {}).trackProgress, 1);
    EXPECT_EQ(StageCuePlanner::progress(kNaN, 0, 1), 0);
    // Start and end are equal here, so there is no span to divide by, and the result is 0.
    EXPECT_EQ(StageCuePlanner::progress(1, 2, 2), 0);
}

TEST(StageOnsetDetector, FluxThresholdSpacingAndReset) {
    StageOnsetDetector d;
    // The first spectrum has none before it to compare with, so it yields the default result and
    // just becomes the reference.
    EXPECT_EQ(d.process(flat(0), 0), StageOnsetResult{});
    // Primed after eight fluxes (zero fluxes alternate with tiny changes).
    double t = 0;
    // The spectra alternate because an unchanged one would not add a flux. Even the eighth call
    // reports unprimed, since it is judged by the fluxes stored before it, which are seven at that
    // moment.
    for (int i = 0; i < 8; ++i) {
        t += 0.05;
        const auto r = d.process(flat(i % 2 ? 0.0 : 1e-9), t);
        EXPECT_FALSE(r.isPrimed) << i;
        EXPECT_FALSE(r.isOnset);
    }
    // A silent history still gives a threshold of 0.015, a floor that keeps tiny changes after
    // silence from counting as onsets.
    EXPECT_DOUBLE_EQ(StageOnsetDetector::threshold(QList<double>(8, 0.0)), 0.015);
    StageOnsetDetector primed;
    // The state is set by hand to skip the warm-up: a silent reference and eight zero fluxes put
    // the threshold at its floor. A step to 0.02 is then just enough for an onset.
    primed.previousMagnitudes = flat(0);
    primed.fluxHistory = QList<double>(8, 0.0);
    const auto weak = primed.process(flat(0.02), 1.0);
    EXPECT_TRUE(weak.isOnset);
    EXPECT_DOUBLE_EQ(weak.strength, 0.2) << "0.1 raised to 0.2";
    const auto again = primed.process(flat(0.2), 1.1);
    EXPECT_FALSE(again.isOnset) << "0.1 s after the last onset";
    // The fluxes of the last two calls would lift the threshold, so the history goes back to
    // zeros. The next spectrum comes 0.2 s after the onset at 1.0, which is far enough for a new
    // one.
    primed.fluxHistory = QList<double>(8, 0.0);
    const auto strong = primed.process(flat(0.3), 1.2);
    EXPECT_TRUE(strong.isOnset);
    EXPECT_DOUBLE_EQ(strong.strength, 1.0);
    // Equal spectra add nothing; a length change restarts.
    const qsizetype before = primed.fluxHistory.size();
    // The detector stays primed on a repeated spectrum, but the history must not grow. Otherwise
    // frames drawn faster than the spectrum changes would fill it with zeros and pull the
    // threshold down.
    EXPECT_TRUE(primed.process(flat(0.3), 1.5).isPrimed);
    EXPECT_EQ(primed.fluxHistory.size(), before);
    // Spectra of 64 and 96 values cannot be compared bin by bin, so this one gives no flux,
    // however loud it is.
    EXPECT_FALSE(primed.process(flat(0.9, 64), 1.6).isOnset);
    EXPECT_EQ(primed.fluxHistory.size(), before);
    // A time that is not a number makes the detector drop its reference spectrum, so the next
    // valid call starts like a first one.
    EXPECT_FALSE(primed.process(flat(0.3), kNaN).isOnset);
    EXPECT_FALSE(primed.previousMagnitudes);
    primed.reset();
    EXPECT_EQ(primed, StageOnsetDetector{});
}

TEST(BeatGridEstimator, PeriodsFoldAndJumpsBackClear) {
    struct Case {
        double interval;
        double period;
    };
    // Intervals outside the beat range are folded by factors of two: 0.2 s doubles to 0.4 and 1.5
    // s halves to 0.75, while 0.5 s stays. Six evenly spaced onsets agree fully, hence the
    // confidence of 1.
    for (const Case& c : {Case{0.5, 0.5}, Case{0.2, 0.4}, Case{1.5, 0.75}}) {
        BeatGridEstimator b;
        for (int i = 0; i < 6; ++i)
            b.addOnset(10 + i * c.interval);
        const auto e = b.estimate();
        ASSERT_TRUE(e) << c.interval;
        EXPECT_NEAR(e->period, c.period, 1e-9);
        EXPECT_DOUBLE_EQ(e->confidence, 1.0);
        // The grid is anchored at the latest onset, the sixth, which lies five intervals after 10.
        EXPECT_DOUBLE_EQ(e->anchor, 10 + 5 * c.interval);
    }
    BeatGridEstimator b;
    b.addOnset(10);
    b.addOnset(10.5);
    // A small step back is ignored: 10.2 lies 0.3 s before the last onset, and the list stays as
    // it was.
    b.addOnset(10.2);
    EXPECT_EQ(b.onsetTimes, (QList<double>{10, 10.5}));
    // A step back of 2.5 s counts as a jump, so the old onsets are cleared and the list begins
    // again with this one. The NaN that follows is not stored, and a single onset has no interval
    // to estimate from.
    b.addOnset(8.0);
    EXPECT_EQ(b.onsetTimes, (QList<double>{8.0}));
    b.addOnset(kNaN);
    EXPECT_EQ(b.onsetTimes.size(), 1);
    EXPECT_FALSE(b.estimate());
}

TEST(StageBeatImpulseStore, SeedsCapacityAndWindows) {
    // Seeds are the SplitMix64 outputs of the ids.
    EXPECT_EQ(StageBeatImpulse::splitMix64(0), 0xE220A8397B1DCDAFULL);
    // The k-th draw of seed s is the output function at s + k × γ: draws 1
    // and 2 of 0 are the generator's first two outputs.
    EXPECT_EQ(StageBeatImpulse::draw(0, 1), double(0xE220A8397B1DCDAFULL >> 11) * 0x1.0p-53);
    // Shifting out 11 bits leaves 53, as many as a double holds exactly. The factor 2^-53 then
    // brings them into the range from 0 up to but not including 1.
    EXPECT_EQ(StageBeatImpulse::draw(0, 2), double(0x6E789E6AA1B965F4ULL >> 11) * 0x1.0p-53);
    StageBeatImpulseStore store;
    store.capacity = 3;
    // An impulse without a valid time is dropped before it takes an id. That is why nextID ends at
    // 5 after the five valid ones below.
    store.addImpulse(kNaN, 1);
    for (int i = 0; i < 5; ++i)
        store.addImpulse(i, i == 0 ? kNaN : 2.0);
    ASSERT_EQ(store.impulses.size(), 3);
    // Ids 0 to 4 were handed out and the capacity is 3, so the oldest two are gone and 2, 3 and 4
    // remain. Ids are not reused, and the strength of 2.0 has been cut to 1.
    EXPECT_EQ(store.impulses.front().id, 2);
    EXPECT_EQ(store.nextID, 5);
    EXPECT_EQ(store.impulses.back().strength, 1.0);
    StageBeatImpulseStore other;
    for (int i = 0; i < 6; ++i)
        other.addImpulse(100 + i, 0.5);
    EXPECT_EQ(other.impulses[5].seed, StageBeatImpulse::splitMix64(5)) << "seed of id 5 in any store";
    StageBeatImpulseStore w;
    w.addImpulse(9.5, 1);
    w.addImpulse(10.2, 1);
    // The window looks back and includes its edge: at 10.0 the impulse of 9.5 is exactly 0.5 s old
    // and counts. The one at 10.2 still lies ahead and is left out of both windows.
    EXPECT_EQ(w.activeImpulses(10.0, 0.5).size(), 1);
    EXPECT_EQ(w.activeImpulses(10.0, 0.4).size(), 0);
    StageBeatImpulseStore none;
    // A capacity of 0 is valid and means that nothing is kept.
    none.capacity = 0;
    none.addImpulse(1, 1);
    EXPECT_TRUE(none.impulses.isEmpty());
    const double first = StageBeatImpulse::draw(0xE220A8397B1DCDAFULL, 0);
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 1.0);
}

TEST(StageSpectrumHistory, InterpolatesBetweenFrames) {
    StageSpectrumHistory h;
    EXPECT_FALSE(h.magnitudes(1));
    h.append(1.0, flat(0, 4));
    h.append(2.0, flat(1, 4));
    // Times have to increase. A second frame at 2.0 is ignored and the first one stays, as the
    // value 1 read at 3.0 below shows; a NaN time is ignored too.
    h.append(2.0, flat(0.5, 4));
    h.append(kNaN, flat(0.5, 4));
    EXPECT_EQ(h.frames.size(), 2);
    // 1.25 lies a quarter of the way from the frame at 1.0 to the one at 2.0, so each value is 0 +
    // 0.25 × 1.
    EXPECT_EQ(*h.magnitudes(1.25), flat(0.25, 4));
    // Outside the stored span the nearest frame is returned unchanged, and nothing is
    // extrapolated.
    EXPECT_EQ(*h.magnitudes(0.5), flat(0, 4));
    EXPECT_EQ(*h.magnitudes(3.0), flat(1, 4));
    h.append(3.0, flat(1, 5));
    EXPECT_FALSE(h.magnitudes(2.5)) << "lengths differ";
}

TEST(StageSceneRegistry, AvailabilityAndActiveScene) {
    const StageSceneRegistry& r = StageSceneRegistry::builtIn();
    ASSERT_EQ(r.scenes.size(), 12);
    auto ids = [&](const StageCue& cue) {
        QList<StageSceneID> result;
        for (const auto& s : r.availableScenes(cue))
            result.append(s.id);
        return result;
    };
    StageCue cue;
    cue.audio = {0.05, 0.07, 0, 0};
    QList<StageSceneID> available = ids(cue);
    EXPECT_FALSE(available.contains(StageSceneID::subtitleSpotlight));
    // The levels 0.05 and 0.07 are too low for this scene. Further down, 0.09 in the second field
    // is enough by itself, although the first is 0.
    EXPECT_FALSE(available.contains(StageSceneID::beatFireworks));
    EXPECT_TRUE(available.contains(StageSceneID::stageLights));
    EXPECT_TRUE(available.contains(StageSceneID::auroraFlow));
    cue.audio = {0, 0.09, 0, 0};
    EXPECT_TRUE(ids(cue).contains(StageSceneID::beatFireworks));

    using S = StageSceneID;
    const auto all = r.availableScenes(cue);
    struct Case {
        std::optional<S> preferred;
        std::optional<S> previous;
        S expected;
    };
    cue.audio = {0.01, 0.01, 0, 0};
    const auto quiet = r.availableScenes(cue);
    // The choice goes from the preferred scene to the previous one and then to lyricStage, and
    // each must be in the available list. At this quiet level beatFireworks is missing, so
    // cassetteLED stays. In the last case neither wish is available and the fallback is taken.
    for (const Case& c : {Case{std::nullopt, std::nullopt, S::lyricStage}, Case{std::nullopt, S::discSpectrum, S::discSpectrum},
                          Case{S::beatFireworks, S::cassetteLED, S::cassetteLED},
                          Case{S::subtitleSpotlight, S::subtitleSpotlight, S::lyricStage}})
        EXPECT_EQ(StageSceneRegistry::activeScene(quiet, c.preferred, c.previous)->id, c.expected);
    // An empty list gives no scene at all, not even the fallback, so callers have to test the
    // result before they use it.
    EXPECT_FALSE(StageSceneRegistry::activeScene({}, S::lyricStage, std::nullopt));
    EXPECT_TRUE(StageSceneRegistry{}.availableScenes(cue).isEmpty());
    EXPECT_EQ(fromRawValue<StageSceneID>(u"aiComposed"), S::aiComposed);
}

TEST(StageRuntime, PreviousCueDetectorResetAndScenes) {
    const QList<TimedSubtitleLine> lines = {line(29, 31, u"A"_qs), line(89, 92, u"B"_qs)};
    struct Case {
        double second;
        bool otherTrack;
        bool kept;
    };
    // The runtime stands at 30.6 s when the second context arrives. Going back 0.7 s to 29.9 keeps
    // the cue, and going back 0.8 s to 29.8 drops it. A forward jump to 90 keeps it, however far
    // it is, while another track drops it even at the same second.
    for (const Case& c : {Case{30.0, false, true}, Case{29.9, false, true}, Case{29.8, false, false}, Case{90, false, true},
                          Case{30.6, true, false}}) {
        StageRuntime runtime;
        runtime.advance(context(lines, 30.6), StageAudioSnapshot(flat(0.1)), std::nullopt, std::nullopt);
        // Five stored fluxes make the outcome countable. If the cue is kept, the step from 0.1 to
        // 0.2 adds a sixth. If not, the detector is reset and the new spectrum is merely its
        // first, leaving 0.
        runtime.onsetDetector.fluxHistory = QList<double>(5, 0.01);
        const StageTrackSnapshot track = c.otherTrack ? trackSnapshot(u"Other"_qs, 200, QUuid::createUuid()) : trackSnapshot();
        const StageContentContext ctx = context(lines, c.second, Mode::original, track);
        // This has to be asked before the next advance(), which replaces the cue being tested.
        EXPECT_EQ(bool(runtime.previousCue(ctx)), c.kept) << c.second;
        runtime.advance(ctx, StageAudioSnapshot(flat(0.2)), std::nullopt, std::nullopt);
        EXPECT_EQ(runtime.onsetDetector.fluxHistory.size(), c.kept ? 6 : 0) << c.second;
    }
    // 0.6 s back keeps the cue; 1.0 s back starts afresh and enters the line again.
    StageRuntime runtime;
    runtime.advance(context(lines, 31.0), {}, std::nullopt, std::nullopt);
    const auto back = runtime.advance(context(lines, 30.0), {}, std::nullopt, std::nullopt);
    EXPECT_TRUE(back.cue.triggers.contains(StageCue::Trigger::lyricEntered));
    // Without an explicit render time the playback second is used; the next line passes 77.0,
    // which then takes its place.
    EXPECT_EQ(back.renderTime, 30.0);
    EXPECT_EQ(runtime.advance(context(lines, 30.1), {}, std::nullopt, 77.0).renderTime, 77.0);

    // Tracks without id or URI match each other.
    StageTrackSnapshot anonymous;
    StageCue cue;
    EXPECT_TRUE(cueBelongsTo(cue, context({}, 1, Mode::original, anonymous)));
    cue.trackID = QUuid::createUuid();
    // An id on one side alone is a mismatch: a cue from a known track must not carry over to an
    // anonymous one.
    EXPECT_FALSE(cueBelongsTo(cue, context({}, 1, Mode::original, anonymous)));

    // Preferred but unavailable: the previous scene stays.
    StageRuntime scenes;
    scenes.advance(context({}, 1), StageAudioSnapshot(flat(0.01)), StageSceneID::cassetteLED, std::nullopt);
    const auto s = scenes.advance(context({}, 1.1), StageAudioSnapshot(flat(0.01)), StageSceneID::beatFireworks, std::nullopt);
    EXPECT_EQ(s.activeScene->id, StageSceneID::cassetteLED);
    // An empty spectrum: no energy, no onset, the detector forgets its spectrum.
    const auto empty = scenes.advance(context({}, 1.2), StageAudioSnapshot(), std::nullopt, std::nullopt);
    EXPECT_EQ(empty.cue.audio, StageAudioCue{});
    EXPECT_FALSE(scenes.onsetDetector.previousMagnitudes);
}

TEST(StagePerformanceModel, RotatesEvery16SecondsFromTheTracksOffset) {
    const StageTrackSnapshot track = trackSnapshot();
    // One line long enough for the times up to 160 s below keeps the lyrics running, so the
    // candidate list taken at 0 also fits the later frames.
    const QList<TimedSubtitleLine> lines = {line(0, 1000, u"la"_qs)};
    auto frame = [&](double t) {
        return StagePerformanceFrame{context(lines, t, Mode::original, track), StageAudioSnapshot(flat(0.5)),
                                     StageAudioInputMode::analyzed, t};
    };
    const QList<StageSceneID> candidates = StagePerformanceModel::automaticCandidates(frame(0));
    // With lyrics and a spectrum at 0.5 no scene drops out, so the automatic candidates are the
    // complete order. The index sums below depend on that.
    ASSERT_EQ(candidates, StagePerformanceModel::candidateOrder(frame(0)));
    const std::size_t offset = StagePerformanceModel::rotationOffset(track, std::size_t(candidates.size()));
    struct Case {
        double t;
        std::size_t step;
    };
    // The step is the number of full 16 s spans: 15.99 is still step 0, 16 is step 1 and 160 is
    // step 10. A negative time counts as step 0. Adding the track's offset and taking the
    // remainder gives the index.
    for (const Case& c : {Case{0, 0}, Case{15.99, 0}, Case{16, 1}, Case{16.0 * 10, 10}, Case{-5, 0}}) {
        const auto expected = candidates[qsizetype((c.step + offset) % std::size_t(candidates.size()))];
        EXPECT_EQ(StagePerformanceModel::automaticScene(frame(c.t)), expected) << c.t;
    }
    // FNV-1a over the UUID text.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    // FNV-1a mixes in the byte first and multiplies afterwards, and the 64-bit overflow is part of
    // the hash. The cast to an unsigned byte keeps a negative char from being sign-extended. The
    // case of the UUID text matters, as it changes the bytes.
    for (char b : uuidText(*track.id).toUtf8())
        h = (h ^ std::uint8_t(b)) * 0x100000001b3ULL;
    EXPECT_EQ(offset, std::size_t(h % std::uint64_t(candidates.size())));
    StageTrackSnapshot a, b;
    // Tracks without an id still need a repeatable offset, so two equal snapshots must agree. With
    // a single candidate the offset can only be 0.
    a.title = b.title = u"Same"_qs;
    EXPECT_EQ(StagePerformanceModel::rotationOffset(a, 7), StagePerformanceModel::rotationOffset(b, 7));
    EXPECT_EQ(StagePerformanceModel::rotationOffset(a, 1), 0u);

    // Podcasts take the transcript-like order; time-driven frames a short list.
    StageTrackSnapshot podcast = track;
    podcast.source = StageTrackSnapshot::Source::podcast;
    StagePerformanceFrame p = frame(0);
    p.context.track = podcast;
    EXPECT_EQ(StagePerformanceModel::candidateOrder(p).first(), StageSceneID::auroraFlow);
    StagePerformanceFrame timeDriven = frame(0);
    timeDriven.audioInputMode = StageAudioInputMode::timeDriven;
    StagePerformanceModel model;
    // This preference does not pin its scene: a time-driven frame still gets one from the short
    // list, which does not contain lyricStage. beatFireworks below is returned as set, and off
    // gives no scene.
    model.setScenePreference(PlayerStageScenePreference::lyricStage);
    const auto chosen = model.preferredScene(timeDriven);
    EXPECT_TRUE(QList<StageSceneID>({StageSceneID::discSpectrum, StageSceneID::turntable, StageSceneID::auroraFlow,
                                     StageSceneID::stageLights})
                    .contains(*chosen));
    model.setScenePreference(PlayerStageScenePreference::off);
    EXPECT_FALSE(model.preferredScene(frame(0)));
    model.setScenePreference(PlayerStageScenePreference::beatFireworks);
    EXPECT_EQ(model.preferredScene(frame(0)), StageSceneID::beatFireworks);
}

TEST(StagePerformanceModel, APreferenceChangeRepublishesTheLastFrame) {
    StagePerformanceModel model;
    struct {
        int n = 0;
        int count() const { return n; }
    } snapshots;
    QObject::connect(&model, &StagePerformanceModel::snapshotChanged, [&snapshots] { ++snapshots.n; });
    const StagePerformanceFrame f{context({}, 3), StageAudioSnapshot(flat(0.5)), StageAudioInputMode::analyzed, 3};
    // Storing the frame and updating are separate steps. setLastFrame() keeps what a later
    // preference change works from and emits nothing itself; the single signal counted here comes
    // from update().
    model.setLastFrame(f);
    model.update(f);
    ASSERT_EQ(snapshots.count(), 1);
    model.update(f);
    EXPECT_EQ(snapshots.count(), 1) << "an equal snapshot is not republished";
    // No new frame arrives here. The model runs the stored one again with the new preference, so
    // the scene changes even while playback stands still. Setting the same preference twice
    // publishes nothing more.
    model.setScenePreference(PlayerStageScenePreference::discSpectrum);
    EXPECT_EQ(snapshots.count(), 2);
    EXPECT_EQ(model.snapshot()->activeScene->id, StageSceneID::discSpectrum);
    model.setScenePreference(PlayerStageScenePreference::discSpectrum);
    EXPECT_EQ(snapshots.count(), 2);
    model.reset();
    // A reset clears the published snapshot, the stored frame and the runtime's current cue
    // together, so nothing of the old track can be published again.
    EXPECT_FALSE(model.snapshot());
    EXPECT_FALSE(model.lastFrame());
    EXPECT_FALSE(model.runtime().current);
}

TEST(StageRenderQuality, ScaledCount) {
    StageRenderQuality q;
    // The default scale brings 10 down to 7. The second argument is a lower limit that may exceed
    // the requested count, so 2 becomes 3, but a request for 0 stays 0.
    EXPECT_EQ(q.scaledCount(10, 2), 7);
    EXPECT_EQ(q.scaledCount(2, 3), 3);
    EXPECT_EQ(q.scaledCount(0, 3), 0);
    q.particleScale = 0;
    // When nothing is to be drawn, the lower limit does not apply: a scale of 0 or NaN, or a frame
    // rate of 0, gives 0 even with a minimum of 3.
    EXPECT_EQ(q.scaledCount(10, 3), 0);
    q.particleScale = kNaN;
    EXPECT_EQ(q.scaledCount(10, 3), 0);
    q.particleScale = 1;
    q.maximumFramesPerSecond = 0;
    EXPECT_EQ(q.scaledCount(10, 3), 0);
}
