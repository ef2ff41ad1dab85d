// Lyrics text as the online providers hand it over.
#include "FuzzSupport.h"
#include "lyrics/GDStudioProvider.h"
#include "lyrics/LRCLIBProvider.h"
#include "lyrics/MusixMatchProvider.h"

// Exercises the providers' parsers without checking their results, so only a crash, a sanitizer
// report or an escaping exception counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvanel;
    const QString text = fuzz::utf8(data, size);
    GDStudioProvider::parseLRC(GDStudioProvider::fixEncoding(text));
    MusixMatchProvider::parseLRC(text, QStringLiteral("Fuzz"));
    // Split keeps empty parts, so blank lines are tried too.
    for (const QString& line : text.split(u'\n'))
        LRCLIBProvider::parseLRCLine(line);
    return 0;
}
