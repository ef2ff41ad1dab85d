/*
 * Keeps a short list of beat impulses and gives each a seed for repeatable random draws. The seed
 * comes from the running id alone, so the same order of adds gives the same seeds, and draw
 * computes its k-th value directly without the ones before it.
 */
#include "stage/StageBeatImpulseStore.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

std::uint64_t StageBeatImpulse::splitMix64(std::uint64_t state) {
    std::uint64_t z = state + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

double StageBeatImpulse::draw(std::uint64_t seed, std::uint64_t k) {
    // The k-th state is seed + k × the golden gamma; splitMix64 adds one more.
    const std::uint64_t state = seed + k * 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // Dropping 11 bits leaves 53, which a double holds exactly, so the result cannot round up to
    // 1.
    return double(z >> 11) * 0x1.0p-53;
}

void StageBeatImpulseStore::addImpulse(double time, double strength) {
    if (!std::isfinite(time))
        return;
    // NaN is tested first because it would pass through min and max unchanged.
    const double s = std::isnan(strength) ? 1.0 : std::max(std::min(strength, 1.0), 0.0);
    const std::int64_t id = nextID++;
    impulses.append(StageBeatImpulse{id, time, s, StageBeatImpulse::splitMix64(std::uint64_t(id))});
    const qsizetype keep = qsizetype(std::max<std::int64_t>(capacity, 0));
    while (impulses.size() > keep)
        impulses.removeFirst();
}

QList<StageBeatImpulse> StageBeatImpulseStore::activeImpulses(double now, double window) const {
    QList<StageBeatImpulse> result;
    // Impulses later than now are skipped but kept, so they show again once time reaches them.
    for (const StageBeatImpulse& impulse : impulses)
        if (impulse.time <= now && now - impulse.time <= window)
            result.append(impulse);
    return result;
}

}  // namespace corvanel
