// Server-Sent Events bytes through the event parser, whole and in pieces.
#include "FuzzSupport.h"
#include "ai/ServerSentEvents.h"

namespace {

// The events of `bytes` fed in pieces of at most `piece` bytes (all at once
// for 0); empty with `failed` when the parser refuses them.
QList<QByteArray> events(const QByteArray& bytes, qsizetype piece, bool& failed) {
    QList<QByteArray> found;
    const auto collect = [&found](const QByteArray& data) { found.append(data); };
    corvanel::SSEDataParser parser;
    failed = false;
    try {
        const qsizetype step = piece > 0 ? piece : std::max<qsizetype>(bytes.size(), 1);
        for (qsizetype at = 0; at < bytes.size(); at += step)
            parser.consume(bytes.constData() + at, std::min(step, bytes.size() - at), collect);
        parser.finish(collect);
    } catch (const corvanel::TransportError&) {
        failed = true;
        found.clear();
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvanel;
    const QByteArray input = fuzz::bytes(data, size);
    bool failed = false;
    const QList<QByteArray> whole = events(input, 0, failed);
    for (const QByteArray& event : whole)
        fuzz::require(isValidUtf8(event.constData(), event.size()), "event data is UTF-8");
    for (const qsizetype piece : {qsizetype(1), qsizetype(3), qsizetype(64)}) {
        bool splitFailed = false;
        const QList<QByteArray> split = events(input, piece, splitFailed);
        fuzz::require(splitFailed == failed && split == whole, "events do not depend on where the reads split");
    }
    return 0;
}
