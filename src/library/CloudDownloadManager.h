#pragma once

#include "platform/dispatch/Cancellation.h"

#include <QUrl>
#include <functional>
#include <qcoro/qcorotask.h>

namespace corvanel {

// Time limits of one cloud download.
struct CloudDownloadConfiguration {
    double maxTimeout = 1800;            // seconds, from the start of polling
    double stallTimeout = 60;            // seconds without progress
    quint64 checkInterval = 1000000000;  // nanoseconds between polls of the silent wait
};

// Whether a file of a cloud-synced folder still has to be downloaded, and
// waiting (within a time budget) for it to arrive, through the shared
// CloudItemProvider. Holds no state; main thread, never blocks it.
class CloudDownloadManager {
public:
    using Configuration = CloudDownloadConfiguration;
    static constexpr double kProgressPollSeconds = 0.2;

    // Only the placeholder is on this machine.
    static bool needsDownload(const QUrl& url);
    // Starts the download and waits for the file; true also when the file
    // is no cloud item or its status cannot be read (the caller then tries
    // the file as it is). False on timeout, error or cancellation.
    static QCoro::Task<bool> ensureDownloaded(QUrl url, Configuration configuration = {},
                                              CancellationToken token = {});
    // The same with progress reports in 0...1 (1.0 only once the file is
    // current); false on every failure.
    static QCoro::Task<bool> downloadWithProgress(QUrl url, Configuration configuration,
                                                  std::function<void(double)> progress, CancellationToken token = {});

    // The progress shown while the size is unknown, `elapsed` seconds in.
    static double estimatedProgress(double elapsed);

private:
    static QCoro::Task<bool> waitForDownload(QUrl url, Configuration configuration, CancellationToken token);
    static QCoro::Task<bool> pollDownloadProgress(QUrl url, Configuration configuration,
                                                  std::function<void(double)> progress, CancellationToken token);
    static QCoro::Task<> triggerDownloadWithCoordinator(QUrl url);
};

}  // namespace corvanel
