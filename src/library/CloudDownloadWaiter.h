#pragma once

#include <QUrl>
#include <cstdint>
#include <functional>

namespace corvanel {

// Files of a cloud-synced folder whose content is not on the disk yet: the
// player asks before it loads, and waits for the download. Main thread.
class CloudDownloadWaiter {
public:
    struct Configuration {
        double maxTimeout = 1800;  // seconds
        double stallTimeout = 60;  // seconds without progress
        std::uint64_t checkInterval = 1'000'000'000;  // nanoseconds
    };

    virtual ~CloudDownloadWaiter() = default;
    // The URL is a cloud item whose content is not current.
    virtual bool needsDownload(const QUrl& url) const = 0;
    // Starts the download and calls `completion` on the main thread when it
    // finished, stalled or timed out (`downloaded` tells which).
    virtual void waitForDownload(const QUrl& url, const Configuration& configuration,
                                 std::function<void(bool downloaded)> completion) = 0;

    // Asks the process's CloudItemProvider; on the desktop nothing needs a
    // download, so the wait ends at the next turn of the event loop.
    static CloudDownloadWaiter& system();
};

}  // namespace corvanel
