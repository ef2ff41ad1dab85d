#pragma once

#include <QList>
#include <cstdint>

namespace corvanel {

// One beat effect with a repeatable random seed.
struct StageBeatImpulse {
    std::int64_t id = 0;
    double time = 0;
    double strength = 0;
    std::uint64_t seed = 0;
    bool operator==(const StageBeatImpulse&) const = default;

    // The first SplitMix64 output for state `state`.
    static std::uint64_t splitMix64(std::uint64_t state);
    // The k-th draw of a seed, in [0, 1) from its top 53 bits.
    static double draw(std::uint64_t seed, std::uint64_t k);
};

// A bounded list of recent impulses, oldest first.
struct StageBeatImpulseStore {
    QList<StageBeatImpulse> impulses;
    std::int64_t nextID = 0;
    std::int64_t capacity = 16;
    bool operator==(const StageBeatImpulseStore&) const = default;

    void addImpulse(double time, double strength);
    QList<StageBeatImpulse> activeImpulses(double now, double window) const;
};

}  // namespace corvanel
