#pragma once

#include <QString>
#include <exception>

namespace corvanel {

// The failures of the online lyrics providers, with fixed English texts.
class LyricsError : public std::exception {
public:
    enum class Kind {
        networkError,
        parseError,
        apiError,
        notImplemented,
        invalidURL,
        noResults,
        timeout,
        invalidFormat,
        noTimestamps,
        apiTokenError,
        rateLimited,
    };

    static LyricsError networkError(const QString& underlyingDescription);
    static LyricsError parseError(const QString& detail);
    static LyricsError apiError(int httpStatus);
    explicit LyricsError(Kind kind) : kind_(kind) {}

    Kind kind() const { return kind_; }
    // The underlying error's description, the parse detail, or empty.
    const QString& detail() const { return detail_; }
    int httpStatus() const { return httpStatus_; }

    // What the error reports as its localized description.
    QString localizedDescription() const;
    const char* what() const noexcept override;

    friend bool operator==(const LyricsError& a, const LyricsError& b) {
        return a.kind_ == b.kind_ && a.detail_ == b.detail_ && a.httpStatus_ == b.httpStatus_;
    }

private:
    Kind kind_;
    QString detail_;
    int httpStatus_ = 0;
    mutable QByteArray what_;
};

}  // namespace corvanel
