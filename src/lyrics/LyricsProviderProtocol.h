#pragma once

#include "lyrics/Lyrics.h"
#include "lyrics/LyricsSearchRequest.h"
#include "platform/dispatch/Cancellation.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

namespace corvanel {

// An online lyrics service. An empty list is a definite answer (the service
// has nothing for this title and artist); a failure means the question was
// not answered: the network, the service or its reply failed (LyricsError,
// TransportError, DecodingError), or `token` was cancelled. Main thread only;
// the provider must outlive the searches it runs.
class LyricsProviderProtocol {
public:
    virtual ~LyricsProviderProtocol() = default;

    // Display name, also the `source` of the lyrics it returns.
    virtual QString name() const = 0;

    virtual QCoro::Task<QList<Lyrics>> searchLyrics(QString title, QString artist, CancellationToken token = {}) = 0;
    // By default the title and artist only; album, duration and file name are
    // for providers that can use them.
    virtual QCoro::Task<QList<Lyrics>> searchLyrics(LyricsSearchRequest request, CancellationToken token = {});

    // Told, with the search's token, when a request holds back for the
    // service's request limit (the time it expects to go on) and when it
    // goes on (none). Providers without such a limit never call it.
    using RateLimitWaitObserver =
        std::function<void(const CancellationToken& token, std::optional<QDateTime> resumesAt)>;
    virtual void setRateLimitWaitObserver(RateLimitWaitObserver observer) { (void)observer; }
};

}  // namespace corvanel
