// Online playlist bytes through the M3U reader.
#include "FuzzSupport.h"
#include "web/M3UPlaylistParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvanel;
    try {
        const auto [entries, diagnostics] =
            M3UPlaylistParser::parse(fuzz::bytes(data, size), QUrl(QStringLiteral("https://lists.example/a/b.m3u")));
        for (const M3UPlaylistEntry& e : entries) {
            fuzz::require(!e.name.isEmpty(), "entries are named");
            fuzz::require(!e.identifier.isEmpty(), "entries have identifiers");
            const QString scheme = e.mediaURL.scheme();
            fuzz::require(scheme == u"http" || scheme == u"https", "only web addresses are entries");
            for (const QChar c : e.name)
                fuzz::require(c.unicode() >= 0x20, "no control characters in names");
        }
    } catch (const M3UPlaylistParseError&) {
    }
    return 0;
}
