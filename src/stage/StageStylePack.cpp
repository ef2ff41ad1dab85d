/*
 * Builds a composed show from a track's timed lines without outside help, using one of three fixed
 * designs. The seed selects the pack, and LyricsStructureAnalyzer cuts the lines into spans. Each
 * span becomes a section with the pack's palette and layers for its kind, and normalized() turns
 * the sections into the finished composition. The packs are built on first use and shared from
 * then on, so they are handed out as const references.
 */
#include "stage/StageStylePack.h"

#include "stage/LyricsStructureAnalyzer.h"
#include "transcription/TimedSubtitleLine.h"

namespace corvanel {
namespace {

using K = StageSectionKind;
using P = StagePrimitive;
using Src = StageSignalSource;

StagePalette palette(const char* primary, const char* secondary) {
    return {QString::fromLatin1(primary), QString::fromLatin1(secondary)};
}

// Shorthand for the tables below. Parameter names are plain strings that the compiler cannot
// check, so a misspelt one still builds.
StageCompositionLayer layer(P primitive, std::initializer_list<std::pair<const char*, double>> params,
                            std::initializer_list<StageSignalBinding> bindings = {}) {
    StageCompositionLayer l;
    l.primitive = primitive;
    for (const auto& [name, value] : params)
        l.params.insert(QString::fromLatin1(name), value);
    l.bindings = bindings;
    return l;
}

// Ties a layer parameter to an audio signal. Each slot bound in the tables below is also given a
// value in the same layer's params.
StageSignalBinding bind(const char* slot, Src source, double gain, double smoothing) {
    return {QString::fromLatin1(slot), source, gain, smoothing};
}

// Unsigned wrap-around is part of the hash. The cast through uint8_t keeps bytes above 127 from
// being sign-extended where char is signed, so the result is the same on each platform.
std::uint64_t djb2(const QByteArray& bytes) {
    std::uint64_t h = 5381;
    for (const char b : bytes)
        h = h * 33 + std::uint64_t(std::uint8_t(b));
    return h;
}

}  // namespace

// Built around light beams, from 3 in the intro through 4 in the verse to 6 in the chorus; the
// outro has only rings. Like the other two packs it has no bridge entry, which localComposition()
// covers with the verse, and it repeats no primitive within a section, as some may appear only
// once.
const StageStylePack& StageStylePack::neon() {
    static const StageStylePack pack{
        QStringLiteral("neon"),
        {{K::intro, palette("#2E86C1", "#41E8D4")},
         {K::verse, palette("#41E8D4", "#B478FF")},
         {K::chorus, palette("#FF5FA2", "#FFD24D")},
         {K::instrumental, palette("#41E8D4", "#4D8DFF")},
         {K::outro, palette("#2E86C1", "#B478FF")}},
        {{K::intro, {layer(P::lightBeams, {{"beamCount", 3}, {"swing", 0.25}, {"brightness", 0.35}})}},
         {K::verse,
          {layer(P::lightBeams, {{"beamCount", 4}, {"swing", 0.4}, {"brightness", 0.5}},
                 {bind("swing", Src::mid, 0.4, 2.5), bind("brightness", Src::full, 0.4, 2.5)}),
           layer(P::luminousText, {})}},
         {K::chorus,
          {layer(P::lightBeams, {{"beamCount", 6}, {"swing", 0.7}, {"brightness", 0.8}},
                 {bind("brightness", Src::full, 0.3, 2.5)}),
           layer(P::particleBurst, {{"sparkCount", 90}, {"size", 1.4}, {"rate", 0.8}}),
           layer(P::luminousText, {{"emphasisBoost", 0.8}})}},
         {K::instrumental,
          {layer(P::pulseRings, {{"width", 2}, {"expandSpeed", 1.4}, {"count", 3}}, {bind("width", Src::bass, 1.6, 2.5)}),
           layer(P::lightBeams, {{"beamCount", 5}, {"swing", 0.6}, {"brightness", 0.6}})}},
         {K::outro, {layer(P::pulseRings, {{"width", 1.2}, {"expandSpeed", 0.7}, {"count", 2}})}}},
        true};
    return pack;
}

// An aurora curtain runs through all five kinds, with its amplitude rising from 0.35 in the intro
// to 0.85 in the chorus and ending at 0.3. Only the verse ties the curtain to the audio, through
// the bass.
const StageStylePack& StageStylePack::ember() {
    static const StageStylePack pack{
        QStringLiteral("ember"),
        {{K::intro, palette("#8E5A2B", "#FF9950")},
         {K::verse, palette("#FF9950", "#FFD9A0")},
         {K::chorus, palette("#FF6B35", "#FFE066")},
         {K::instrumental, palette("#C0392B", "#F39C12")},
         {K::outro, palette("#8E5A2B", "#FFD9A0")}},
        {{K::intro, {layer(P::auroraCurtain, {{"amplitude", 0.35}, {"quiet", 0.6}})}},
         {K::verse,
          {layer(P::auroraCurtain, {{"amplitude", 0.5}}, {bind("amplitude", Src::bass, 0.5, 2.5)}),
           layer(P::luminousText, {})}},
         {K::chorus,
          {layer(P::auroraCurtain, {{"amplitude", 0.85}}),
           layer(P::particleBurst, {{"sparkCount", 70}, {"size", 1.2}, {"rate", 0.6}}),
           layer(P::luminousText, {{"emphasisBoost", 0.7}})}},
         {K::instrumental,
          {layer(P::auroraCurtain, {{"amplitude", 0.7}}),
           layer(P::particleRain, {{"density", 0.5}, {"speed", 0.6}, {"sway", 0.6}},
                 {bind("density", Src::treble, 0.5, 2.5)})}},
         {K::outro, {layer(P::auroraCurtain, {{"amplitude", 0.3}, {"quiet", 0.7}})}}},
        true};
    return pack;
}

// The quiet pack: rain in the intro, verse and outro, curtain and rings in the chorus, and rings
// alone in the instrumental. It has no particle bursts, and its last field is false, so a chorus
// gets no salvo.
const StageStylePack& StageStylePack::midnight() {
    static const StageStylePack pack{
        QStringLiteral("midnight"),
        {{K::intro, palette("#2C3E50", "#5D8BF4")},
         {K::verse, palette("#5D8BF4", "#9BB8FF")},
         {K::chorus, palette("#7C5DF4", "#5DE1F4")},
         {K::instrumental, palette("#34495E", "#5D8BF4")},
         {K::outro, palette("#2C3E50", "#9BB8FF")}},
        {{K::intro, {layer(P::particleRain, {{"density", 0.2}, {"speed", 0.35}, {"sway", 0.3}})}},
         {K::verse,
          {layer(P::particleRain, {{"density", 0.35}, {"speed", 0.5}, {"sway", 0.4}},
                 {bind("density", Src::mid, 0.4, 2.5)}),
           layer(P::luminousText, {})}},
         {K::chorus,
          {layer(P::auroraCurtain, {{"amplitude", 0.65}}, {bind("amplitude", Src::bass, 0.4, 2.5)}),
           layer(P::pulseRings, {{"width", 1.6}, {"expandSpeed", 1.1}, {"count", 3}}),
           layer(P::luminousText, {{"emphasisBoost", 0.5}})}},
         {K::instrumental,
          {layer(P::pulseRings, {{"width", 1.4}, {"expandSpeed", 0.8}, {"count", 4}},
                 {bind("expandSpeed", Src::full, 0.8, 2.5)})}},
         {K::outro, {layer(P::particleRain, {{"density", 0.15}, {"speed", 0.3}, {"sway", 0.3}})}}},
        false};
    return pack;
}

const QList<StageStylePack>& StageStylePack::builtIn() {
    // The list holds copies, so compare packs by id and not by address. Reordering or adding packs
    // changes which one a seed selects.
    static const QList<StageStylePack> packs{neon(), ember(), midnight()};
    return packs;
}

const StageStylePack& StageStylePack::pack(const QString& seed) {
    const QList<StageStylePack>& packs = builtIn();
    // The seed "a" hashes to 5381 * 33 + 97 = 177670, and 177670 % 3 = 1 selects ember.
    return packs[qsizetype(djb2(seed.toUtf8()) % std::uint64_t(packs.size()))];
}

// The seed affects only the look; the lines and the duration decide where sections begin and end.
StageComposition StageComposition::localComposition(const QList<TimedSubtitleLine>& lines, const QString& seed,
                                                    double duration) {
    const QList<LyricsStructureAnalyzer::Span> spans = LyricsStructureAnalyzer::analyze(lines, duration);
    const StageStylePack& pack = StageStylePack::pack(seed);
    QList<StageCompositionSection> sections;
    for (const LyricsStructureAnalyzer::Span& span : spans) {
        StageCompositionSection s;
        s.start = span.start;
        s.end = span.end;
        s.kind = span.kind;
        // A kind the pack lacks takes the verse colours, and the general fallback applies only if
        // the verse is missing too.
        s.palette = pack.palettes.value(span.kind, pack.palettes.value(K::verse, StagePalette::fallback()));
        // Taken from the span's own kind, so a bridge that borrows the verse's look still has its
        // own intensity.
        s.intensity = defaultIntensity(span.kind);
        s.layers = pack.layerTemplates.contains(span.kind) ? pack.layerTemplates.value(span.kind)
                                                           : pack.layerTemplates.value(K::verse);
        // The salvo comes just after the chorus starts: one that begins at 42.0 s fires it at 42.2
        // s. Accent times count from the start of the track, not of the section.
        if (span.kind == K::chorus && pack.salvoOnChorusStart)
            s.accents.append(StageAccent{span.start + 0.2, StageAccentKind::salvo, 0.9});
        sections.append(std::move(s));
    }
    // The sections are moved from here, so they must not be used after this call.
    return normalized(1, pack.id, std::move(sections), duration);
}

}  // namespace corvanel
