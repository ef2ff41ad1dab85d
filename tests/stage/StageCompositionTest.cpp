// Compositions: strict reading, the normaliser, lyric structure and style packs.
#include "StageTestSupport.h"

#include "stage/LyricsStructureAnalyzer.h"
#include "stage/StageCompositionCoding.h"
#include "stage/StageStylePack.h"

#include <gtest/gtest.h>
#include <cmath>
#include <limits>

using namespace corvanel;
using namespace corvanel::test;

namespace {

// Checks the path a stage composition takes: strict decoding from JSON, normalising of palettes,
// layers, bindings, accents and section times, splitting of lyrics into sections, and building a
// composition locally from lyrics and a seed. Decoding rejects malformed input with an error,
// while normalising repairs or drops bad values. The tests are mostly tables of input and expected
// result, and NaN and infinity are used throughout as values that must not get through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives a section whose palette and intensity are already valid, so a test that uses it sees only
// the effect of its times, its kind and what it changes itself.
StageCompositionSection section(double start, double end, StageSectionKind kind = StageSectionKind::verse) {
    StageCompositionSection s;
    s.start = start;
    s.end = end;
    s.kind = kind;
    s.palette = StagePalette::fallback();
    s.intensity = 0.5;
    return s;
}

// Holds each fragment that the failing cases replace. It also has an unknown key, `extra`, and a
// colour without a hash sign, both of which the decoder must accept.
const char* kValid = R"({"version":1,"styleID":"neon","sections":[{"start":0,"end":10,"kind":"chorus",
  "palette":{"primaryHex":"#FF9950","secondaryHex":"FF9950"},"intensity":1,"extra":true,
  "layers":[{"primitive":"particleBurst","params":{"sparkCount":90},"bindings":[{"slot":"rate","source":"bass","gain":1,"smoothing":2}]}],
  "accents":[{"time":1,"kind":"salvo","strength":0.5}]}]})";

}  // namespace

TEST(StageCompositionCoding, StrictReads) {
    const StageComposition c = decodeStageComposition(json::parse(kValid));
    EXPECT_EQ(c.version, 1);
    ASSERT_EQ(c.sections.size(), 1);
    EXPECT_EQ(c.sections[0].intensity, 1.0);
    EXPECT_EQ(c.sections[0].layers[0].params.value(u"sparkCount"_qs), 90);
    EXPECT_EQ(decodeStageComposition(json::parse(stageCompositionJSON(c))), c) << "round trip";

    const QByteArray valid(kValid);
    struct Case {
        QByteArray from;
        QByteArray to;
    };
    // Each case breaks one thing: names with wrong case or unknown to the enums, a required key
    // that is missing because it was renamed, a fraction or a number beyond 64 bits as the
    // version, and values of the wrong type or null.
    const QList<Case> failing = {
        {R"("kind":"chorus")", R"("kind":"Chorus")"},
        {R"("primitive":"particleBurst")", R"("primitive":"sparkles")"},
        {R"("kind":"salvo")", R"("kind":"boom")"},
        {R"("accents":[{"time":1,"kind":"salvo","strength":0.5}])", R"("accentz":[])"},
        {R"("version":1)", R"("version":1.5)"},
        {R"("version":1)", R"("version":12345678901234567890)"},
        {R"("intensity":1)", R"("intensity":"1")"},
        {R"("sparkCount":90)", R"("sparkCount":"90")"},
        {R"("source":"bass")", R"("source":null)"},
        {R"("styleID":"neon")", R"("styleID":7)"},
    };
    for (const Case& c : failing) {
        QByteArray text = valid;
        text.replace(c.from, c.to);
        // Guards the table itself: a fragment that does not occur in the valid text would leave it
        // unchanged, and the case would then test nothing.
        ASSERT_NE(text, valid) << c.from.toStdString();
        EXPECT_THROW(decodeStageComposition(json::parse(text)), DecodingError) << text.toStdString();
    }
    // A version that is a whole number in range is read as it stands, even if it is unknown;
    // strictness concerns the form and not the value.
    QByteArray other = valid;
    other.replace(R"("version":1)", R"("version":987654321)");
    EXPECT_EQ(decodeStageComposition(json::parse(other)).version, 987654321);
    EXPECT_THROW(json::parse(QByteArray(200, '[') + QByteArray(200, ']')), DecodingError) << "too deep";
}

TEST(StageComposition, SectionAtATime) {
    StageComposition c;
    // A section includes its start and excludes its end, so 20 belongs to the chorus and 19.999 to
    // the verse before it. The gap from 30 to 40 belongs to no section.
    c.sections = {section(10, 20), section(20, 30, StageSectionKind::chorus), section(40, 50)};
    EXPECT_EQ(c.section(20)->kind, StageSectionKind::chorus);
    EXPECT_EQ(c.section(19.999)->kind, StageSectionKind::verse);
    for (double t : {30.0, 35.0, 5.0, 55.0, kNaN})
        EXPECT_FALSE(c.section(t)) << t;
}

TEST(StageCompositionNormalizer, Palettes) {
    struct Case {
        QString given;
        bool valid;
    };
    // A colour is six hex digits with at most one ASCII hash sign before them, and a valid one is
    // returned exactly as given, with its case. Full-width digits are accepted too, but a
    // full-width hash sign is not.
    for (const Case& c : {Case{u"#ff9950"_qs, true}, Case{u"FF9950"_qs, true}, Case{u"#FFF"_qs, false},
                          Case{u""_qs, false}, Case{u"##FF9950"_qs, false}, Case{u"#FF99G0"_qs, false},
                          Case{u"＃FF9950"_qs, false}, Case{u"ＦＦ９９５０"_qs, true}}) {
        const StagePalette p = StagePalette{c.given, c.given}.normalized();
        EXPECT_EQ(p.primaryHex, c.valid ? c.given : u"#57F28F"_qs) << c.given.toStdString();
        EXPECT_EQ(p.secondaryHex, c.valid ? c.given : u"#FFC23D"_qs) << c.given.toStdString();
    }
    // The two colours are judged separately: a bad primary does not cost a good secondary.
    EXPECT_EQ((StagePalette{u"bad"_qs, u"#123456"_qs}.normalized().secondaryHex), u"#123456");
}

TEST(StageCompositionNormalizer, LayersBindingsAndAccents) {
    StageCompositionLayer burst;
    burst.primitive = StagePrimitive::particleBurst;
    // Three different outcomes: 500 is lowered to the limit of 120, `width` goes because this
    // primitive does not take it, and the NaN is removed instead of being replaced by a default.
    burst.params = {{u"sparkCount"_qs, 500}, {u"width"_qs, 2}, {u"size"_qs, kNaN}};
    burst.bindings = {{u"gravity"_qs, StageSignalSource::bass, 9, -1}, {u"width"_qs, StageSignalSource::bass, 1, 1},
                      {u"rate"_qs, StageSignalSource::mid, kInf, 1}};
    for (int i = 0; i < 8; ++i)
        burst.bindings.append({u"rate"_qs, StageSignalSource::full, 0.1 * i, 1});
    const StageCompositionLayer n = burst.normalized();
    EXPECT_EQ(n.params, (QMap<QString, double>{{u"sparkCount"_qs, 120}}));
    // More than six usable bindings were given, and the list is cut to six in the order given. The
    // `width` binding is gone, as its gain of 1 would otherwise show up in second place.
    ASSERT_EQ(n.bindings.size(), 6);
    // Gain 9 is lowered to 4 and smoothing -1 is raised to 0.
    EXPECT_EQ(n.bindings[0], (StageSignalBinding{u"gravity"_qs, StageSignalSource::bass, 4, 0}));
    EXPECT_EQ(n.bindings[1].gain, 0);

    using P = StagePrimitive;
    StageCompositionSection s = section(0, 10);
    // A primitive may occur once in a section. The second aurora and the second burst are dropped,
    // and the others keep the order in which they first appear.
    for (P p : {P::auroraCurtain, P::auroraCurtain, P::particleBurst, P::pulseRings, P::lightBeams, P::particleBurst})
        s.layers.append(StageCompositionLayer{p, {}, {}});
    s.intensity = kNaN;
    // Given out of order on purpose. After sorting, the strobe at 1.2 is too close to the one at
    // 1.0 and goes. The strobe at 1.4 stays, because the distance counts from the last one kept.
    // The salvo at 1.1 stays, because spacing does not apply across kinds. An accent exactly at
    // the section end of 10 is kept, while 10.001 and NaN are dropped.
    s.accents = {{1.4, StageAccentKind::strobe, 1},  {1.0, StageAccentKind::strobe, 1}, {1.2, StageAccentKind::strobe, 1},
                 {1.1, StageAccentKind::salvo, kNaN}, {10.0, StageAccentKind::wave, 2}, {10.001, StageAccentKind::wave, 1},
                 {kNaN, StageAccentKind::wave, 1}};
    const StageCompositionSection ns = s.normalized();
    QList<P> kinds;
    for (const auto& l : ns.layers)
        kinds.append(l.primitive);
    EXPECT_EQ(kinds, (QList<P>{P::auroraCurtain, P::particleBurst, P::pulseRings, P::lightBeams}));
    // A NaN intensity becomes 0.7, while finite values outside 0 to 1 are moved to the nearer
    // limit, as the loop at the end shows.
    EXPECT_EQ(ns.intensity, 0.7);
    QList<double> times;
    for (const auto& a : ns.accents)
        times.append(a.time);
    EXPECT_EQ(times, (QList<double>{1.0, 1.1, 1.4, 10.0}));
    // A NaN strength becomes 0.5, and the strength of 2 checked next is lowered to 1.
    EXPECT_EQ(ns.accents[1].strength, 0.5);
    EXPECT_EQ(ns.accents[3].strength, 1.0);
    for (const auto& [given, expected] : {std::pair{1.5, 1.0}, std::pair{-0.2, 0.0}}) {
        s.intensity = given;
        EXPECT_EQ(s.normalized().intensity, expected);
    }
}

TEST(StageCompositionNormalizer, SectionTimes) {
    struct Case {
        QList<std::pair<double, double>> given;
        double duration;
        QList<std::pair<double, double>> expected;
    };
    QList<std::pair<double, double>> seventy;
    QList<std::pair<double, double>> firstSixtyFour;
    // The 70 sections are given backwards, so the expected result holds only if sorting comes
    // before the cut to 64; cutting first would keep 69 down to 6.
    for (int i = 69; i >= 0; --i)
        seventy.append({i, i + 1.0});
    for (int i = 0; i < 64; ++i)
        firstSixtyFour.append({i, i + 1.0});
    // With duration 100, times are clipped to 0 to 100 and a section wholly beyond the end goes.
    // Duration 0 means no clipping, so -5 stays. Where sections overlap, the earlier one ends at
    // the start of the next, so 0 to 10 becomes 0 to 8. A section of only 0.4 s is dropped, as are
    // those with NaN, infinite or reversed times.
    const QList<Case> cases = {
        {{{90, 120}, {120, 130}, {-5, 3}}, 100, {{0, 3}, {90, 100}}},
        {{{-5, 3}}, 0, {{-5, 3}}},
        {{{0, 10}, {8, 20}}, 0, {{0, 8}, {8, 20}}},
        {{{0, 10}, {0, 5}}, 0, {{0, 5}}},
        {{{0, 0.4}, {kNaN, 5}, {3, 2}, {1, kInf}}, 0, {}},
        {seventy, 0, firstSixtyFour},
    };
    for (const Case& c : cases) {
        QList<StageCompositionSection> sections;
        for (const auto& [a, b] : c.given)
            sections.append(section(a, b));
        const StageComposition n = StageComposition::normalized(3, u"x"_qs, sections, c.duration);
        QList<std::pair<double, double>> times;
        for (const auto& s : n.sections)
            times.append({s.start, s.end});
        EXPECT_EQ(times, c.expected) << c.given.size();
        EXPECT_EQ(n.version, 3);
        EXPECT_EQ(n.styleID, u"x");
    }
}

TEST(LyricsStructureAnalyzer, Sections) {
    using K = StageSectionKind;
    using Span = LyricsStructureAnalyzer::Span;
    // V V C C V V C C without long pauses.
    QList<TimedSubtitleLine> song;
    const QStringList texts = {u"first verse line"_qs, u"second verse line"_qs, u"Hello, World!"_qs,
                               u"sing it loud"_qs,     u"third verse line"_qs,  u"fourth verse line"_qs,
                               u"hello world"_qs,      u"Sing it LOUD!!"_qs};
    // Lines last 3.5 s with 0.5 s between them, so only repeated text can separate the sections.
    // Each new section begins with its first line, at 10, 18 and 26. The first reaches back to 0
    // and the last runs to the duration of 36.
    for (int i = 0; i < texts.size(); ++i)
        song.append(line(2 + 4 * i, 5.5 + 4 * i, texts[i]));
    EXPECT_EQ(LyricsStructureAnalyzer::analyze(song, 36),
              (QList<Span>{{0, 10, K::verse}, {10, 18, K::chorus}, {18, 26, K::verse}, {26, 36, K::chorus}}));

    struct Case {
        QList<TimedSubtitleLine> lines;
        double duration;
        QList<Span> expected;
    };
    // Short silences join the neighbouring section, and long ones get their own: 12 s before the
    // first line make an intro, 3 s do not. Between lines, a pause of exactly 10 s is instrumental
    // and 9.99 s is not. With duration 0 the last line's end closes the song. Lines of zero length
    // or with a NaN time are ignored.
    const QList<Case> cases = {
        {{}, 180, {{0, 180, K::instrumental}}},
        {{}, 0, {}},
        {{line(12, 15)}, 30, {{0, 12, K::intro}, {12, 15, K::verse}, {15, 30, K::outro}}},
        {{line(3, 15)}, 17, {{0, 17, K::verse}}},
        {{line(3, 15)}, 0, {{0, 15, K::verse}}},
        {{line(0, 2, u"aaaa"_qs), line(12, 14, u"bbbb"_qs)}, 0, {{0, 2, K::verse}, {2, 12, K::instrumental}, {12, 14, K::verse}}},
        {{line(0, 2, u"aaaa"_qs), line(11.99, 14, u"bbbb"_qs)}, 0, {{0, 14, K::verse}}},
        // A repeated line alone between unique lines is a verse.
        {{line(0, 2, u"one"_qs), line(2, 4, u"again and again"_qs), line(4, 6, u"two"_qs), line(6, 8, u"three"_qs),
          line(8, 10, u"again and again"_qs), line(10, 12, u"four"_qs)},
         0,
         {{0, 12, K::verse}}},
        // Keys shorter than four characters never repeat.
        {{line(0, 2, u"Oh!"_qs), line(2, 4, u"oh"_qs)}, 0, {{0, 4, K::verse}}},
        {{line(0, 2, u"Oh oh"_qs), line(2, 4, u"oh, OH"_qs)}, 0, {{0, 4, K::chorus}}},
        {{line(5, 5, u"zero"_qs), line(kNaN, 3, u"nan"_qs), line(0, 2, u"x"_qs)}, 0, {{0, 2, K::verse}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LyricsStructureAnalyzer::analyze(c.lines, c.duration), c.expected) << c.lines.size();
    // The key keeps only lower-case letters here: spaces, punctuation and the emoji are gone. This
    // is why "Hello, World!" and "hello world" count as the same line in the song above.
    EXPECT_EQ(LyricsStructureAnalyzer::repetitionKey(u"Hello, World! 🎵"_qs), u"helloworld");

    // Hostile lines: NUL, right-to-left, 10,000 characters, 100,000 lines, reversed.
    QList<TimedSubtitleLine> many;
    // The NUL is added as a QChar so that it becomes a real character in the middle of the text.
    const QString rtl = u"שלום עולם "_qs + QChar(0) + u" x"_qs;
    // The remainder by 7 makes most lines repeat many times, so the search for repeated text has
    // real work to do, and every thousandth line is a very long one.
    for (int i = 99999; i >= 0; --i)
        many.append(line(i, i + 0.5, i % 1000 == 0 ? QString(10000, u'a') : rtl + QString::number(i % 7)));
    const auto spans = LyricsStructureAnalyzer::analyze(many, 0);
    ASSERT_FALSE(spans.isEmpty());
    // Lines came in from last to first, so a start of 0 and an end of 99999.5 show that they were
    // sorted and that none at either end was lost.
    EXPECT_EQ(spans.first().start, 0);
    EXPECT_EQ(spans.last().end, 99999.5);
}

TEST(StageStylePack, SeedsAndLocalComposition) {
    struct Case {
        QString seed;
        QString pack;
    };
    // The seed alone decides the pack, so the same song gets the same look each time. These fixed
    // pairs will fail if the way a seed is mapped or the order of the packs changes. An empty seed
    // is valid.
    for (const Case& c : {Case{u""_qs, u"midnight"_qs}, Case{u"abc"_qs, u"neon"_qs},
                          Case{u"stage-settings-preview"_qs, u"ember"_qs}})
        EXPECT_EQ(StageStylePack::pack(c.seed).id, c.pack) << c.seed.toStdString();

    // The settings preview with no lines.
    const StageComposition preview = StageComposition::localComposition({}, u"stage-settings-preview"_qs, 10);
    EXPECT_EQ(preview.styleID, u"ember");
    EXPECT_EQ(preview.version, 1);
    ASSERT_EQ(preview.sections.size(), 1);
    const StageCompositionSection& s = preview.sections[0];
    EXPECT_EQ(s.kind, StageSectionKind::instrumental);
    EXPECT_EQ(s.palette, (StagePalette{u"#C0392B"_qs, u"#F39C12"_qs}));
    EXPECT_EQ(s.intensity, 0.65);
    ASSERT_EQ(s.layers.size(), 2);
    EXPECT_EQ(s.layers[1].bindings, (QList<StageSignalBinding>{{u"density"_qs, StageSignalSource::treble, 0.5, 2.5}}));
    EXPECT_TRUE(s.accents.isEmpty());

    // Templates lie inside the ranges: normalising changes nothing.
    for (const StageStylePack& pack : StageStylePack::builtIn())
        for (const auto& layers : pack.layerTemplates)
            for (const StageCompositionLayer& l : layers)
                EXPECT_EQ(l.normalized(), l) << pack.id.toStdString();

    // A chorus gets one salvo with neon and ember, none with midnight.
    const QList<TimedSubtitleLine> chorus = {line(30, 37.5, u"la la la la"_qs), line(37.5, 45, u"la la la la"_qs)};
    // Both lines have the same text of more than three letters, so they form a chorus from 30 to
    // 45. The two seeds choose neon and midnight, as shown above.
    for (const auto& [seed, salvos] : {std::pair{u"abc"_qs, 1}, std::pair{u""_qs, 0}}) {
        const StageComposition c = StageComposition::localComposition(chorus, seed, 60);
        const auto found = c.section(31);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->kind, StageSectionKind::chorus);
        EXPECT_EQ(found->accents.size(), salvos);
        // Without a salvo the accent list is empty, so its first entry may be read only in the
        // other case.
        if (salvos) {
            // The salvo comes 0.2 s after the chorus starts at 30, not on the boundary itself.
            EXPECT_EQ(found->accents[0], (StageAccent{30.2, StageAccentKind::salvo, 0.9}));
        }
    }
}
