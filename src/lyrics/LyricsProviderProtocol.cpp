/*
 * Forwards the request's title and artist to the overload each concrete provider implements.
 */
#include "lyrics/LyricsProviderProtocol.h"

namespace corvanel {

QCoro::Task<QList<Lyrics>> LyricsProviderProtocol::searchLyrics(LyricsSearchRequest request, CancellationToken token) {
    co_return co_await searchLyrics(request.title, request.artist, token);
}

}  // namespace corvanel
