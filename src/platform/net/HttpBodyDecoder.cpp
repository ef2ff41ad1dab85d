#include "platform/net/HttpBodyDecoder.h"

#include <zlib.h>
#include <utility>

namespace corvanel {
namespace {

constexpr int kPieceBytes = 64 * 1024;

}  // namespace

struct HttpBodyDecoder::Inflater {
    z_stream z{};
    bool gzip = false;
    bool started = false;  // the stream was set up from its first bytes
    bool ended = false;    // the last member reached its end
    bool fedAny = false;
    // The first byte of a "deflate" body, held until the second comes: the
    // two together tell a zlib header from raw deflate.
    QByteArray held;
    QByteArray out = QByteArray(kPieceBytes, Qt::Uninitialized);

    ~Inflater() {
        if (started)
            inflateEnd(&z);
    }

    // "deflate" is meant to be zlib-wrapped, but some servers send it raw.
    bool start(const QByteArray& first) {
        int windowBits = 16 + MAX_WBITS;
        if (!gzip) {
            const bool zlibHeader = first.size() >= 2 && (quint8(first[0]) & 0x0F) == Z_DEFLATED &&
                                    ((quint8(first[0]) << 8) | quint8(first[1])) % 31 == 0;
            windowBits = zlibHeader ? MAX_WBITS : -MAX_WBITS;
        }
        started = inflateInit2(&z, windowBits) == Z_OK;
        return started;
    }
};

HttpBodyDecoder::HttpBodyDecoder(const QByteArray& contentEncoding) {
    const QByteArray coding = contentEncoding.trimmed().toLower();
    if (coding.isEmpty() || coding == "identity")
        return;
    if (coding == "gzip" || coding == "x-gzip" || coding == "deflate") {
        inflater_ = std::make_unique<Inflater>();
        inflater_->gzip = coding != "deflate";
        return;
    }
    supported_ = false;
}

HttpBodyDecoder::~HttpBodyDecoder() = default;

bool HttpBodyDecoder::isSupported() const { return supported_; }

bool HttpBodyDecoder::isComplete() const {
    // A lone held byte is no body either.
    return !inflater_ || !inflater_->fedAny || (inflater_->started && inflater_->ended);
}

HttpBodyDecoder::Fed HttpBodyDecoder::feed(const QByteArray& bytes, const std::function<bool(const QByteArray&)>& sink) {
    if (!supported_)
        return Fed::corrupt;
    if (bytes.isEmpty())
        return Fed::ok;
    if (!inflater_)
        return sink(bytes) ? Fed::ok : Fed::stopped;
    Inflater& in = *inflater_;
    in.fedAny = true;
    QByteArray joined;
    const QByteArray* input = &bytes;
    if (!in.started) {
        if (!in.gzip && in.held.size() + bytes.size() < 2) {
            in.held += bytes;
            return Fed::ok;
        }
        if (!in.held.isEmpty()) {
            joined = std::exchange(in.held, QByteArray()) + bytes;
            input = &joined;
        }
        if (!in.start(*input))
            return Fed::corrupt;
    }
    z_stream& z = in.z;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input->constData()));
    z.avail_in = uInt(input->size());
    while (z.avail_in > 0) {
        if (in.ended) {
            // Another gzip member may follow; anything else is not a body.
            if (!in.gzip || inflateReset(&z) != Z_OK)
                return Fed::corrupt;
            in.ended = false;
        }
        z.next_out = reinterpret_cast<Bytef*>(in.out.data());
        z.avail_out = uInt(in.out.size());
        const uInt inputBefore = z.avail_in;
        const int status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR)
            return Fed::corrupt;
        const qsizetype produced = in.out.size() - qsizetype(z.avail_out);
        if (produced > 0 && !sink(in.out.left(produced)))
            return Fed::stopped;
        if (status == Z_STREAM_END)
            in.ended = true;
        else if (produced == 0 && z.avail_in == inputBefore)
            return Fed::corrupt;  // no progress: nothing more will come of it
    }
    return Fed::ok;
}

}  // namespace corvanel
