// Publication texts and duration texts of feeds.
#include "FuzzSupport.h"
#include "podcasts/PodcastDate.h"
#include "podcasts/PodcastEpisodeOrder.h"

#include <cmath>

// Gives the same text to both parsers, each of which may decline it by returning nothing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvanel;
    const QString text = fuzz::utf8(data, size);
    if (const auto date = parsePodcastDate(text))
        fuzz::require(date->isValid(), "a parsed date is valid");
    // Finiteness is tested apart because positive infinity would satisfy the lower bound.
    if (const auto seconds = parsePodcastDurationText(text))
        fuzz::require(std::isfinite(*seconds) && *seconds >= 0, "durations are finite and not negative");
    return 0;
}
