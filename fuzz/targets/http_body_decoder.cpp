// Compressed and plain bodies through the body decoder, fed whole and in
// pieces: the decoded bytes never depend on where the network split them.
#include "FuzzSupport.h"
#include "platform/net/HttpBodyDecoder.h"

namespace {

struct Decoded {
    corvanel::HttpBodyDecoder::Fed fed = corvanel::HttpBodyDecoder::Fed::ok;
    QByteArray bytes;
    bool complete = false;
};

// The first byte picks the coding, the second how the body is cut.
const char* const kCodings[] = {"gzip", "deflate", "", "x-gzip", "identity", " Deflate "};

Decoded decode(const QByteArray& coding, const QByteArray& body, quint8 cut) {
    using Fed = corvanel::HttpBodyDecoder::Fed;
    corvanel::HttpBodyDecoder decoder(coding);
    Decoded out;
    const auto sink = [&out](const QByteArray& piece) {
        out.bytes += piece;
        return true;
    };
    // cut 0: all at once; else pieces of 1 ... cut bytes, their sizes drawn
    // from a small generator seeded by `cut`.
    quint32 state = cut;
    for (qsizetype at = 0; at < body.size();) {
        qsizetype length = body.size() - at;
        if (cut != 0) {
            state = state * 1664525u + 1013904223u;
            length = std::min<qsizetype>(length, 1 + qsizetype((state >> 16) % cut));
        }
        out.fed = decoder.feed(body.mid(at, length), sink);
        if (out.fed != Fed::ok)
            break;
        at += length;
    }
    out.complete = decoder.isComplete();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace corvanel;
    if (size < 2)
        return 0;
    const QByteArray coding(kCodings[data[0] % std::size(kCodings)]);
    // Bounded so that a bomb stays a few megabytes.
    const QByteArray body = fuzz::bytes(data + 2, std::min<size_t>(size - 2, 4096));
    const Decoded whole = decode(coding, body, 0);
    for (const quint8 cut : {quint8(1), quint8(2), quint8(data[1] | 1)}) {
        const Decoded split = decode(coding, body, cut);
        fuzz::require(split.fed == whole.fed, "the outcome does not depend on the pieces",
                      QString::number(int(whole.fed)) + QLatin1Char('/') + QString::number(int(split.fed)));
        if (whole.fed == HttpBodyDecoder::Fed::ok) {
            fuzz::require(split.bytes == whole.bytes, "the decoded bytes do not depend on the pieces");
            fuzz::require(split.complete == whole.complete, "completeness does not depend on the pieces");
        }
    }
    if (coding.isEmpty() || coding == "identity")
        fuzz::require(whole.bytes == body && whole.complete, "a plain body passes unchanged");
    return 0;
}
