#pragma once

#include "platform/dispatch/Cancellation.h"
#include "web/M3UPlaylistParser.h"

#include <QUrl>
#include <QCoro/QCoroTask>
#include <exception>

namespace corvanel {

class HttpSession;

class OnlinePlaylistLoadError : public std::exception {
public:
    enum class Code { unsupportedScheme, invalidResponse, httpStatus, playlistTooLarge, invalidPlaylist, tooManyEntries };
    explicit OnlinePlaylistLoadError(Code code, int status = 0) : code_(code), status_(status) {}
    Code code() const { return code_; }
    int status() const { return status_; }
    const char* what() const noexcept override { return "OnlinePlaylistLoader.LoadError"; }

private:
    Code code_;
    int status_;
};

// Fetches an online M3U playlist within a byte limit (counted while it
// arrives) and an entry limit. Relative entries resolve against the address
// asked for. Main thread; parsing runs on a worker.
class OnlinePlaylistLoader {
public:
    static constexpr qint64 kMaximumBytes = 10485760;
    static constexpr int kMaximumEntries = 20000;

    // Throws OnlinePlaylistLoadError, or TransportError for a failed exchange.
    static QCoro::Task<M3UPlaylistParser::Result> load(QUrl url, HttpSession& session, qint64 byteLimit,
                                                       int entryLimit, CancellationToken token = {});
    // The size check, parse and entry check of a received body; any thread.
    static M3UPlaylistParser::Result decodePlaylist(const QByteArray& data, const QUrl& baseURL, qint64 byteLimit,
                                                    int entryLimit);
};

}  // namespace corvanel
