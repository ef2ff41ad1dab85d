// Online playlist bytes through the M3U reader.
#include "FuzzSupport.h"
#include "web/M3UPlaylistParser.h"

namespace {

// Parses the input as a playlist located at a fixed https address, then checks the name,
// identifier, media address and optional attributes of each entry. A playlist refused with
// M3UPlaylistParseError passes. The text check rejects tabs and line breaks along with other units
// below 0x20, and accepts an empty string, so emptiness is tested separately.
bool isClean(const QString& text) {
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvanel;
    try {
        const auto [entries, diagnostics] =
            M3UPlaylistParser::parse(fuzz::bytes(data, size), QUrl(QStringLiteral("https://lists.example/a/b.m3u")));
        for (const M3UPlaylistEntry& e : entries) {
            fuzz::require(!e.name.isEmpty(), "entries are named");
            fuzz::require(!e.identifier.isEmpty(), "entries have identifiers");
            const QString scheme = e.mediaURL.scheme();
            // An exact comparison is enough, because QUrl keeps schemes in lower case.
            fuzz::require(scheme == u"http" || scheme == u"https", "only web addresses are entries");
            fuzz::require(!e.mediaURL.host().isEmpty(), "every entry names its server", e.mediaURL.toString());
            fuzz::require(isClean(e.name), "no control characters in names", e.name);
            fuzz::require(isClean(e.identifier), "no control characters in identifiers", e.identifier);
            // An absent attribute passes; one that is present but empty does not.
            for (const std::optional<QString>& v : {e.groupTitle, e.logoAddress, e.userAgent, e.referrer})
                fuzz::require(!v || (!v->isEmpty() && isClean(*v)), "attribute values are clean and not empty",
                              v.value_or(QString()));
        }
    } catch (const M3UPlaylistParseError&) {
    }
    return 0;
}
