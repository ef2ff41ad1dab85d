#pragma once

#include "platform/dispatch/Cancellation.h"
#include "podcasts/PodcastEpisode.h"

#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>
#include <exception>
#include <optional>

namespace corvanel {

class HttpSession;

// The validators of a feed answer, for the next conditional request.
struct PodcastFeedResponseMetadata {
    std::optional<QString> etag;
    std::optional<QString> lastModified;
    bool operator==(const PodcastFeedResponseMetadata&) const = default;
};

// A fetched feed: `modified` with the parsed channel, or `notModified` (304).
struct PodcastFeedLoadResult {
    enum class Kind { modified, notModified };
    Kind kind = Kind::notModified;
    PodcastChannel channel;  // empty unless modified
    PodcastFeedResponseMetadata metadata;

    static PodcastFeedLoadResult modified(PodcastChannel channel, PodcastFeedResponseMetadata metadata) {
        return {Kind::modified, std::move(channel), std::move(metadata)};
    }
    static PodcastFeedLoadResult notModified(PodcastFeedResponseMetadata metadata) {
        return {Kind::notModified, {}, std::move(metadata)};
    }
    bool operator==(const PodcastFeedLoadResult&) const = default;
};

// Why a feed could not be loaded; no text of its own, callers choose it.
class PodcastFeedLoadError : public std::exception {
public:
    enum class Code { httpStatus, unsupportedScheme, invalidResponse, unsupportedContentType, feedTooLarge };
    explicit PodcastFeedLoadError(Code code, int status = 0) : code_(code), status_(status) {}
    Code code() const { return code_; }
    int status() const { return status_; }  // for httpStatus
    // For unsupportedContentType: the address answered with a web page.
    bool isWebPage() const { return webPage_; }
    PodcastFeedLoadError& markWebPage() {
        webPage_ = true;
        return *this;
    }
    const char* what() const noexcept override { return "PodcastFeedLoader.LoadError"; }
    bool operator==(const PodcastFeedLoadError& o) const { return code_ == o.code_ && status_ == o.status_; }

private:
    Code code_;
    int status_;
    bool webPage_ = false;
};

// The time-out signal of a subscription run under a deadline.
class PodcastSubscriptionDeadlineError : public std::exception {
public:
    const char* what() const noexcept override { return "PodcastSubscriptionDeadlineError.timedOut"; }
};

// Fetches one feed with a conditional request and reads it. The body is
// counted while it arrives (decoded, so a gzip bomb stops at the limit too),
// redirects of public content are followed across hosts, and 30 seconds
// without a byte end the exchange (as does a whole-exchange bound). The
// document is parsed on a worker thread. Main thread.
class PodcastFeedLoader {
public:
    static constexpr qint64 kLibraryMaximumBytes = 10485760;
    static constexpr double kIdleTimeoutSeconds = 30;
    static constexpr double kExchangeTimeoutSeconds = 300;

    PodcastFeedLoader(HttpSession& session, qint64 maximumBytes) : session_(session), maximumBytes_(maximumBytes) {}

    // Throws PodcastFeedLoadError, or TransportError for a failed exchange
    // (cancellation through `token` included).
    QCoro::Task<PodcastFeedLoadResult> load(QUrl feedURL, std::optional<QString> etag,
                                            std::optional<QString> lastModified, CancellationToken token = {});

    // Whether a Content-Type value may carry a feed at that address.
    static bool isAcceptableFeedContentType(const std::optional<QString>& contentType, const QUrl& feedURL);

private:
    HttpSession& session_;
    qint64 maximumBytes_;
};

}  // namespace corvanel
