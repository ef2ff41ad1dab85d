#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace corvanel {

// A request that got no usable HTTP answer. The texts are fixed and never
// carry the URL, so they can be logged even when the query holds a secret.
class TransportError : public std::exception {
public:
    enum class Code {
        cancelled,
        timedOut,
        unsupportedURL,
        cannotFindHost,
        cannotConnectToHost,
        networkConnectionLost,
        secureConnectionFailed,
        badServerResponse,
        dataLengthExceedsMaximum,
        redirectNotAllowed,
        tooManyRedirects,
        notConnectedToInternet,
        unknown,
    };

    explicit TransportError(Code code) : code_(code) {}

    Code code() const { return code_; }
    QString localizedDescription() const;
    const char* what() const noexcept override;

    friend bool operator==(const TransportError& a, const TransportError& b) { return a.code_ == b.code_; }

private:
    Code code_;
    mutable QByteArray what_;
};

}  // namespace corvanel
