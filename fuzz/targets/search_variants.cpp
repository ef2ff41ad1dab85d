// Title and artist (NUL between them) made into lyrics search variants.
#include "FuzzSupport.h"
#include "lyrics/SearchVariant.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvanel;
    const auto [title, artist] = fuzz::twoTexts(data, size);
    const QList<SearchVariant> variants = makeSearchVariants(title, artist, title + QStringLiteral(".mp3"));
    fuzz::require(variants.size() <= 15, "at most 15 variants");
    for (const SearchVariant& v : variants)
        fuzz::require(!v.title.isEmpty() && !v.artist.isEmpty(), "variants are never blank");
    return 0;
}
