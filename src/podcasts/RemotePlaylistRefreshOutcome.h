#pragma once

#include <optional>

namespace corvanel {

// What one refresh of an online playlist stored.
struct OnlinePlaylistRefreshResult {
    int addedCount = 0;
    int updatedCount = 0;
    int removedCount = 0;
    bool operator==(const OnlinePlaylistRefreshResult&) const = default;
};

// The outcome of refreshing one podcast subscription or online playlist.
struct RemotePlaylistRefreshOutcome {
    enum class Kind { refreshed, skipped, notModified, failed };
    Kind kind = Kind::skipped;
    OnlinePlaylistRefreshResult result;  // for refreshed
    // A podcast feed that broke off partway: how many episodes were read
    // before the break (for refreshed).
    std::optional<int> cutAfterEpisodes;

    static RemotePlaylistRefreshOutcome refreshed(OnlinePlaylistRefreshResult r,
                                                  std::optional<int> cutAfterEpisodes = std::nullopt) {
        return {Kind::refreshed, r, cutAfterEpisodes};
    }
    static RemotePlaylistRefreshOutcome skipped() { return {Kind::skipped, {}, std::nullopt}; }
    static RemotePlaylistRefreshOutcome notModified() { return {Kind::notModified, {}, std::nullopt}; }
    static RemotePlaylistRefreshOutcome failed() { return {Kind::failed, {}, std::nullopt}; }
    bool operator==(const RemotePlaylistRefreshOutcome& o) const {
        return kind == o.kind && (kind != Kind::refreshed || (result == o.result && cutAfterEpisodes == o.cutAfterEpisodes));
    }
};

}  // namespace corvanel
