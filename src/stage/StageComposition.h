#pragma once

#include "stage/StagePrimitive.h"
#include "stage/StageSectionKind.h"

#include <QList>
#include <QMap>
#include <QString>
#include <cstdint>
#include <optional>

namespace corvanel {

struct TimedSubtitleLine;

// Two colours, each six hexadecimal digits with or without a leading "#".
struct StagePalette {
    QString primaryHex;
    QString secondaryHex;
    bool operator==(const StagePalette&) const = default;

    static StagePalette fallback();  // "#57F28F", "#FFC23D"
    // Each invalid colour replaced by the fallback of its place.
    StagePalette normalized() const;
    static bool isValidHex(const QString& colour);
};

// An audio signal driving a parameter of its layer.
struct StageSignalBinding {
    QString slot;
    StageSignalSource source = StageSignalSource::constant;
    double gain = 0;
    double smoothing = 0;
    bool operator==(const StageSignalBinding&) const = default;
};

struct StageCompositionLayer {
    StagePrimitive primitive = StagePrimitive::auroraCurtain;
    QMap<QString, double> params;
    QList<StageSignalBinding> bindings;
    bool operator==(const StageCompositionLayer&) const = default;

    // Known parameters clamped, unknown or non-finite ones dropped; at most
    // six bindings on known slots with finite, clamped gain and smoothing.
    StageCompositionLayer normalized() const;
};

struct StageAccent {
    double time = 0;
    StageAccentKind kind = StageAccentKind::salvo;
    double strength = 0;
    bool operator==(const StageAccent&) const = default;
};

struct StageCompositionSection {
    double start = 0;
    double end = 0;
    StageSectionKind kind = StageSectionKind::verse;
    StagePalette palette;
    double intensity = 0;
    QList<StageCompositionLayer> layers;
    QList<StageAccent> accents;
    bool operator==(const StageCompositionSection&) const = default;

    StageCompositionSection normalized() const;
};

// A timed visual show for one track.
struct StageComposition {
    static constexpr int kMaxSections = 64;
    static constexpr int kMaxLayers = 4;
    static constexpr int kMaxBindings = 6;
    static constexpr int kMaxAccents = 24;
    static constexpr double kShortestSection = 0.5;
    static constexpr double kStrobeSpacing = 0.34;

    std::int64_t version = 1;
    QString styleID;
    QList<StageCompositionSection> sections;
    bool operator==(const StageComposition&) const = default;

    // The first section with start ≤ t < end, in stored order.
    std::optional<StageCompositionSection> section(double time) const;

    // Brings any sections into a playable shape; never fails.
    static StageComposition normalized(std::int64_t version, const QString& styleID,
                                       QList<StageCompositionSection> sections, double duration);
    // A show from the lyric structure and the style pack the seed picks.
    static StageComposition localComposition(const QList<TimedSubtitleLine>& lines, const QString& seed,
                                             double duration);
};

}  // namespace corvanel
