// Feed bytes through the wild-feed repair and the RSS reader.
#include "FuzzSupport.h"
#include "podcasts/FeedDocumentRepair.h"
#include "podcasts/RSSParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvanel;
    const QByteArray input = fuzz::bytes(data, size);
    const QByteArray repaired = repairFeedDocument(input);
    fuzz::require(repaired.size() <= input.size() * 8 + 64, "the repair grows a document boundedly");
    const PodcastChannel channel = RSSParser::parseDocument(input);
    for (const PodcastEpisode& e : channel.episodes) {
        fuzz::require(!e.title.isEmpty(), "every episode has a title");
        fuzz::require(!e.audioURL.isEmpty(), "every episode has an audio address");
        fuzz::require(!e.summary || (!e.summary->isEmpty() && *e.summary == e.summary->trimmed()),
                      "summaries are trimmed and non-empty");
    }
    return 0;
}
