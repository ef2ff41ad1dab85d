// The normaliser of compositions and the parameter table of the primitives.
#include "stage/StageComposition.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvanel {
namespace {

// NaN fails both comparisons and comes back unchanged, so callers test with isfinite first.
double clampTo(double v, double lo, double hi) {
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return v;
}

// Takes the fullwidth forms of 0-9, A-F and a-f as well as the ASCII ones.
bool isHexDigit(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F') ||
           (u >= 0xFF10 && u <= 0xFF19) || (u >= 0xFF21 && u <= 0xFF26) || (u >= 0xFF41 && u <= 0xFF46);
}

}  // namespace

// The return after the switch serves a value outside the enumerators and equals that of a verse.
double defaultIntensity(StageSectionKind kind) {
    switch (kind) {
        case StageSectionKind::intro: return 0.35;
        case StageSectionKind::verse: return 0.6;
        case StageSectionKind::chorus: return 0.95;
        case StageSectionKind::bridge: return 0.7;
        case StageSectionKind::instrumental: return 0.65;
        case StageSectionKind::outro: return 0.4;
    }
    return 0.6;
}

// Inclusive low and high bounds by parameter name. The table is also the list of permitted names:
// a layer keeps a param, or a binding's slot, only if its name stands here for that primitive, so
// a new parameter has to be added here to survive normalisation.
QMap<QString, StageParameterRange> parameterRanges(StagePrimitive primitive) {
    switch (primitive) {
        case StagePrimitive::auroraCurtain:
            return {{QStringLiteral("amplitude"), {0, 1}}, {QStringLiteral("quiet"), {0, 1}}};
        case StagePrimitive::particleBurst:
            return {{QStringLiteral("sparkCount"), {8, 120}},
                    {QStringLiteral("size"), {0.5, 3}},
                    {QStringLiteral("gravity"), {20, 160}},
                    {QStringLiteral("rate"), {0, 1}}};
        case StagePrimitive::particleRain:
            return {{QStringLiteral("density"), {0, 1}}, {QStringLiteral("speed"), {0.2, 3}}, {QStringLiteral("sway"), {0, 1}}};
        case StagePrimitive::pulseRings:
            return {{QStringLiteral("width"), {0.5, 4}},
                    {QStringLiteral("expandSpeed"), {0.2, 3}},
                    {QStringLiteral("count"), {1, 4}}};
        case StagePrimitive::lightBeams:
            return {{QStringLiteral("beamCount"), {2, 6}},
                    {QStringLiteral("swing"), {0, 1}},
                    {QStringLiteral("brightness"), {0, 1}}};
        case StagePrimitive::luminousText:
            return {{QStringLiteral("emphasisBoost"), {0, 1}}};
    }
    return {};
}

// Primitives that a section may hold only once; the section normaliser keeps the first of each.
const QSet<StagePrimitive>& singleInstancePrimitives() {
    static const QSet<StagePrimitive> set{StagePrimitive::auroraCurtain, StagePrimitive::luminousText};
    return set;
}

StagePalette StagePalette::fallback() { return {QStringLiteral("#57F28F"), QStringLiteral("#FFC23D")}; }

// The leading # is optional and exactly six digits must follow: "#57F28F" and "57F28F" pass,
// "#FFF" doesn't.
bool StagePalette::isValidHex(const QString& colour) {
    const QStringView digits = colour.startsWith(u'#') ? QStringView(colour).mid(1) : QStringView(colour);
    if (digits.size() != 6)
        return false;
    return std::all_of(digits.begin(), digits.end(), isHexDigit);
}

// Each colour is repaired on its own, so a bad secondary leaves a good primary alone. A valid
// colour is kept as written, with or without its #.
StagePalette StagePalette::normalized() const {
    const StagePalette f = fallback();
    return {isValidHex(primaryHex) ? primaryHex : f.primaryHex, isValidHex(secondaryHex) ? secondaryHex : f.secondaryHex};
}

// Drops what it can't use and clamps the rest: a beamCount of 9 on lightBeams becomes 6, while an
// unknown name or a NaN disappears. Params that are absent are not filled in.
StageCompositionLayer StageCompositionLayer::normalized() const {
    const QMap<QString, StageParameterRange> ranges = parameterRanges(primitive);
    StageCompositionLayer result;
    result.primitive = primitive;
    for (auto it = params.cbegin(); it != params.cend(); ++it) {
        const auto range = ranges.constFind(it.key());
        if (range == ranges.cend() || !std::isfinite(it.value()))
            continue;
        result.params.insert(it.key(), clampTo(it.value(), range->first, range->second));
    }
    for (const StageSignalBinding& binding : bindings) {
        // Counts the bindings kept, not those looked at, so dropped ones take up no room.
        if (result.bindings.size() >= StageComposition::kMaxBindings)
            break;
        if (!ranges.contains(binding.slot) || !std::isfinite(binding.gain) || !std::isfinite(binding.smoothing))
            continue;
        StageSignalBinding kept = binding;
        kept.gain = clampTo(binding.gain, -4, 4);
        kept.smoothing = clampTo(binding.smoothing, 0, 10);
        result.bindings.append(kept);
    }
    return result;
}

// Start and end are copied unchecked and the accents are judged against them, so they must already
// be finite, in order and cut to their final values, as StageComposition::normalized sees to.
StageCompositionSection StageCompositionSection::normalized() const {
    StageCompositionSection result;
    result.start = start;
    result.end = end;
    result.kind = kind;
    result.palette = palette.normalized();
    result.intensity = std::isfinite(intensity) ? clampTo(intensity, 0, 1) : 0.7;
    QSet<StagePrimitive> seen;
    for (const StageCompositionLayer& layer : layers) {
        if (result.layers.size() >= StageComposition::kMaxLayers)
            break;
        // A repeat is skipped before it counts towards kMaxLayers. Primitives outside the set may
        // occur several times.
        if (singleInstancePrimitives().contains(layer.primitive)) {
            if (seen.contains(layer.primitive))
                continue;
            seen.insert(layer.primitive);
        }
        result.layers.append(layer.normalized());
    }
    QList<StageAccent> sorted = accents;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const StageAccent& a, const StageAccent& b) { return a.time < b.time; });
    // Minus infinity lets the first strobe pass whatever its time.
    double lastStrobe = -std::numeric_limits<double>::infinity();
    for (const StageAccent& accent : sorted) {
        if (result.accents.size() >= StageComposition::kMaxAccents)
            break;
        // Both ends are inclusive. Accents that lay in a part of the section since cut away are
        // dropped here.
        if (!std::isfinite(accent.time) || accent.time < start || accent.time > end)
            continue;
        if (accent.kind == StageAccentKind::strobe) {
            // The gap is measured from the last strobe that passed, which needs the accents in
            // time order. With strobes at 0, 0.6 and 1.2 times the spacing, the second is refused
            // and the third kept, since the refused one doesn't move lastStrobe.
            if (accent.time - lastStrobe < StageComposition::kStrobeSpacing)
                continue;
            lastStrobe = accent.time;
        }
        StageAccent kept = accent;
        kept.strength = std::isfinite(accent.strength) ? clampTo(accent.strength, 0, 1) : 0.5;
        result.accents.append(kept);
    }
    return result;
}

// The order of the steps matters: sorting needs finite times, cutting overlaps needs sorted
// sections, and the length test and the accents need the final bounds. The sections are taken by
// value so that they can be moved along and changed without touching the caller's list.
StageComposition StageComposition::normalized(std::int64_t version, const QString& styleID,
                                              QList<StageCompositionSection> input, double duration) {
    QList<StageCompositionSection> sections;
    for (StageCompositionSection& s : input)
        if (std::isfinite(s.start) && std::isfinite(s.end) && s.start < s.end)
            sections.append(std::move(s));
    // NaN-free times now, so the comparison is a strict weak order.
    std::stable_sort(sections.begin(), sections.end(),
                     [](const StageCompositionSection& a, const StageCompositionSection& b) { return a.start < b.start; });
    // A duration of zero, below zero or NaN skips the clipping. With 180, a section of 170 to 200
    // ends at 180, and one of 190 to 200 shrinks to nothing and is dropped.
    if (duration > 0) {
        QList<StageCompositionSection> inside;
        for (StageCompositionSection& s : sections) {
            s.start = std::max(std::min(s.start, duration), 0.0);
            s.end = std::max(std::min(s.end, duration), 0.0);
            if (s.start < s.end)
                inside.append(std::move(s));
        }
        sections = std::move(inside);
    }
    // The later start wins: 0 to 100 followed by 20 to 30 becomes 0 to 20 and 20 to 30. Only ends
    // move, so the time after 30 is left as a gap.
    for (qsizetype i = 0; i + 1 < sections.size(); ++i)
        if (sections[i + 1].start < sections[i].end)
            sections[i].end = sections[i + 1].start;
    StageComposition result;
    result.version = version;
    result.styleID = styleID;
    for (const StageCompositionSection& s : sections) {
        // Sections that are too short don't count towards the limit.
        if (result.sections.size() >= kMaxSections)
            break;
        if (s.end - s.start < kShortestSection)
            continue;
        result.sections.append(s.normalized());
    }
    return result;
}

// The end is exclusive, so at a shared boundary the later section is returned. Gaps, and the end
// of the last section, give none.
std::optional<StageCompositionSection> StageComposition::section(double t) const {
    for (const StageCompositionSection& s : sections)
        if (s.start <= t && t < s.end)
            return s;
    return std::nullopt;
}

}  // namespace corvanel
