#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace corvanel {

// The one failure type of every AI request; its description is the text the
// user sees.
class AIError : public std::exception {
public:
    enum class Kind { notAvailableOffline, onDeviceUnavailable, invalidResponse, httpStatus, transportError };

    static AIError notAvailableOffline(const QString& feature);
    static AIError onDeviceUnavailable(const QString& message);
    static AIError invalidResponse(const QString& message);
    static AIError httpStatus(int code, const QString& body);
    // The same, naming the path that answered ("/v1/responses"), so that a
    // server without that endpoint is told apart from one that refused.
    static AIError httpStatus(int code, const QString& body, const QString& endpointPath);
    // Wraps another failure by its own description.
    static AIError transportError(const QString& underlyingDescription);

    Kind kind() const { return kind_; }
    // The feature name, the message, the body or the underlying description.
    const QString& text() const { return text_; }
    int code() const { return code_; }
    const QString& endpointPath() const { return endpoint_; }

    QString localizedDescription() const;
    const char* what() const noexcept override;

    // The same error with every trace of `secret` in its text masked.
    AIError masked(const QString& secret) const;

    friend bool operator==(const AIError& a, const AIError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_ && a.code_ == b.code_ && a.endpoint_ == b.endpoint_;
    }

private:
    AIError(Kind kind, QString text, int code = 0, QString endpoint = {})
        : kind_(kind), text_(std::move(text)), code_(code), endpoint_(std::move(endpoint)) {}

    Kind kind_;
    QString text_;
    int code_ = 0;
    QString endpoint_;
    mutable QByteArray what_;
};

// `text` with every occurrence of `secret` replaced by a mask, and a trailing
// start of it (a cut through the secret) masked too. Blank secrets mask nothing.
QString maskSecret(const QString& text, const QString& secret);

// Any failure that AI requests raise as a person reads it, in the interface
// language (what a service said is quoted as it came).
QString errorDescription(const std::exception_ptr& error);
// Whether `error` is a cancellation (of a task or of a network request).
bool isCancellation(const std::exception_ptr& error);
// The failure rethrown with `secret` masked in its text (same type where the
// type allows it, otherwise an AIError carrying the masked description).
[[noreturn]] void rethrowMasked(const std::exception_ptr& error, const QString& secret);

}  // namespace corvanel
