#pragma once

#include "lyrics/Lyrics.h"
#include "lyrics/LyricsTrackInfo.h"
#include "platform/dispatch/Cancellation.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class LyricsProviderProtocol;
class Track;

// Asks the online providers, in order, for a track's lyrics: each provider
// over every search variant of the title and artist, the first valid answer
// wins. Searches are at least a second apart. Main thread.
class LyricsOnlineSearch {
public:
    static constexpr double kSearchThrottleInterval = 1.0;

    // What a search came to: lyrics bound to the track, or none, telling
    // whether every provider answered (a failure says nothing about whether
    // lyrics exist), or cancelled.
    struct Outcome {
        std::optional<Lyrics> lyrics;
        bool everyAttemptAnswered = true;
        bool cancelled = false;
    };

    explicit LyricsOnlineSearch(std::vector<std::unique_ptr<LyricsProviderProtocol>> providers);
    ~LyricsOnlineSearch();

    // Passed to every provider (LyricsProviderProtocol::setRateLimitWaitObserver).
    void setRateLimitWaitObserver(const std::function<void(const CancellationToken&, std::optional<QDateTime>)>& observer);

    // Waits out the rest of the interval since the last search started.
    QCoro::Task<> waitForTurn(CancellationToken token);
    void noteSearchStarted();
    // `isStale` is asked before and after each attempt: once it says yes, the
    // search ends as cancelled. A provider that cannot be reached is not asked
    // for its other variants; going offline ends the search.
    QCoro::Task<Outcome> findLyrics(LyricsTrackInfo track, CancellationToken token, std::function<bool()> isStale);

    // What a manual search came to. With no candidates, `servicesUnreachable`
    // tells that no service could be asked (offline, or none could be
    // connected to): the empty list then says nothing about the lyrics.
    struct Candidates {
        QList<Lyrics> lyrics;
        bool servicesUnreachable = false;
    };

    // At most `limit` distinct, valid candidates, at most three per provider.
    QCoro::Task<Candidates> searchLyricsCandidates(QString title, QString artist, const Track& track, int limit,
                                                   CancellationToken token = {});

private:
    QCoro::Task<Candidates> runCandidateSearch(QString title, QString artist, LyricsTrackInfo track, int limit,
                                               CancellationToken token);

    std::vector<std::unique_ptr<LyricsProviderProtocol>> providers_;
    double lastSearchTime_;  // monotonic seconds
};

}  // namespace corvanel
