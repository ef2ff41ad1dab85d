// Feed bytes through the wild-feed repair and the RSS reader.
#include "FuzzSupport.h"
#include "podcasts/FeedDocumentRepair.h"
#include "podcasts/RSSParser.h"

#include <QStringDecoder>

// Takes one input down two separate paths. The repair's output is held to a size limit and to a
// consistent XML declaration, while the RSS reader gets the raw input, not the repaired bytes, and
// its episodes are checked field by field.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvanel;
    const QByteArray input = fuzz::bytes(data, size);
    const QByteArray repaired = repairFeedDocument(input);
    // The added 64 leaves room for short inputs: an empty document may come back as up to 64
    // bytes, a 10-byte one as up to 144.
    fuzz::require(repaired.size() <= input.size() * 8 + 64, "the repair grows a document boundedly");
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    utf8.decode(repaired);
    fuzz::require(!utf8.hasError(), "the repaired document is UTF-8");
    // A declaration, where there is one, says so.
    if (repaired.startsWith("<?xml ") && repaired.contains("?>")) {
        // Lowercased so that encoding="UTF-8" matches too; a declaration that names no encoding
        // passes.
        const QByteArray declaration = repaired.left(repaired.indexOf("?>")).toLower();
        fuzz::require(!declaration.contains("encoding") || declaration.contains("encoding=\"utf-8\""),
                      "the declaration names UTF-8", QString::fromUtf8(declaration));
    }
    const PodcastChannel channel = RSSParser::parseDocument(input);
    for (const PodcastEpisode& e : channel.episodes) {
        fuzz::require(!e.title.isEmpty(), "every episode has a title");
        fuzz::require(!e.audioURL.isEmpty(), "every episode has an audio address");
        fuzz::require(!e.summary || (!e.summary->isEmpty() && *e.summary == e.summary->trimmed()),
                      "summaries are trimmed and non-empty");
    }
    return 0;
}
