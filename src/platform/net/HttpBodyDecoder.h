#pragma once

#include <QByteArray>
#include <functional>
#include <memory>

namespace corvanel {

// Turns a body as sent into the body as meant, for the content codings the
// session asks for (gzip and deflate; none). Compressed bytes are inflated in
// bounded pieces as they are fed, so a consumer that stops at a size limit
// never has more than a piece inflated past it. Any thread, one body.
class HttpBodyDecoder {
public:
    // From the value of the Content-Encoding header.
    explicit HttpBodyDecoder(const QByteArray& contentEncoding = {});
    ~HttpBodyDecoder();
    HttpBodyDecoder(const HttpBodyDecoder&) = delete;
    HttpBodyDecoder& operator=(const HttpBodyDecoder&) = delete;

    // False for a coding it cannot undo.
    bool isSupported() const;

    enum class Fed { ok, corrupt, stopped };
    // Decodes `bytes`, handing each decoded piece to `sink`, which returns
    // false to stop (then the rest is dropped).
    Fed feed(const QByteArray& bytes, const std::function<bool(const QByteArray&)>& sink);

    // Whether what was fed is a whole body: the compressed stream reached its
    // end, or nothing was fed at all (an empty body).
    bool isComplete() const;

private:
    struct Inflater;
    std::unique_ptr<Inflater> inflater_;
    bool supported_ = true;
};

}  // namespace corvanel
