// LRC text read as the lyrics cache reads it, written, and read again: the
// document must come back the same.
#include "FuzzSupport.h"
#include "support/LrcRoundTrip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvanel;
    const auto difference = test::lrcRoundTripDifference(fuzz::utf8(data, size));
    fuzz::require(!difference, "LRC round trip", difference.value_or(QString()));
    return 0;
}
