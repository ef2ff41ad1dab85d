/*
 * Asks the shared CloudItemProvider to fetch a cloud file and polls it until it is current.
 * ensureDownloaded hands over to waitForDownload, which polls without reports, while
 * downloadWithProgress first runs a coordinated read and then lets pollDownloadProgress report
 * fractions. Early trouble is treated differently: an unreadable status or a refused start gives
 * true on the first path and false on the second. Both pollers count maxTimeout from their own
 * start and look at the item one last time when it has run out.
 */
#include "library/CloudDownloadManager.h"

#include "platform/dispatch/AsyncSleep.h"
#include "platform/dispatch/Clock.h"
#include "platform/files/CloudItemProvider.h"
#include "platform/notify/Console.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <qcoro/qcorofuture.h>

namespace corvanel {
namespace {

using Status = CloudItemProvider::DownloadingStatus;

// A URL that is not a file URL still yields its path part, so the provider gets a plain path in
// either case.
QString path(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : url.path(); }
QString name(const QUrl& url) { return url.fileName(); }
QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
double now() { return Clock::shared().monotonicSeconds(); }
CloudItemProvider& provider() { return CloudItemProvider::shared(); }

}  // namespace

// Only notDownloaded gives true. A status that cannot be read, or one without a downloading state,
// gives false; isCloudItem is logged but has no part in the answer.
bool CloudDownloadManager::needsDownload(const QUrl& url) {
    QString error;
    const auto status = provider().itemStatus(path(url), &error);
    if (!status) {
        Console::print(QStringLiteral("☁️ [CloudDM] Error checking cloud item status: ") + error);
        return false;
    }
    Console::print(QStringLiteral("☁️ [CloudDM] needsDownload check for: ") + name(url));
    Console::print(QStringLiteral("   isCloudItem: ") + boolText(status->isCloudItem));
    if (!status->downloadingStatus) {
        Console::print(QStringLiteral("   downloadStatus: none (not a cloud item)"));
        return false;
    }
    const Status s = *status->downloadingStatus;
    Console::print(QStringLiteral("   downloadStatus: ") + (s == Status::current      ? QStringLiteral("current (downloaded)")
                                                          : s == Status::downloaded ? QStringLiteral("downloaded")
                                                                                    : QStringLiteral("notDownloaded")));
    Console::print(QStringLiteral("   isDownloading: ") + boolText(status->isDownloading));
    const bool needs = s == Status::notDownloaded;
    Console::print(QStringLiteral("   → needsDownload: ") + boolText(needs));
    return needs;
}

QCoro::Task<bool> CloudDownloadManager::ensureDownloaded(QUrl url, Configuration configuration,
                                                         CancellationToken token) {
    QString error;
    const auto status = provider().itemStatus(path(url), &error);
    if (!status) {
        Console::print(QStringLiteral("⚠️ Error checking cloud item status for ") + name(url) +
                       QStringLiteral(": ") + error);
        co_return true;
    }
    // Only current ends the call early here. An item in the downloaded state goes on to a start
    // request, although needsDownload answers false for it.
    if (!status->downloadingStatus || *status->downloadingStatus == Status::current)
        co_return true;
    Console::print(QStringLiteral("☁️ Downloading cloud item: ") + name(url));
    if (!provider().startDownloading(path(url), &error)) {
        Console::print(QStringLiteral("⚠️ Error checking cloud item status for ") + name(url) +
                       QStringLiteral(": ") + error);
        co_return true;
    }
    QCoro::Task<bool> waiting = waitForDownload(url, configuration, token);
    const bool ready = co_await waiting;
    co_return ready;
}

// Looks at the item once per interval until it is current, carries an error or the time is up. An
// unreadable status is logged and tried again at the next poll, so a brief provider failure does
// not end the wait.
QCoro::Task<bool> CloudDownloadManager::waitForDownload(QUrl url, Configuration configuration,
                                                        CancellationToken token) {
    const double start = now();
    double lastProgress = start;
    qint64 lastSize = 0;
    // Nanoseconds to seconds: the default 1000000000 gives a pause of 1.0 s.
    const double interval = double(configuration.checkInterval) / 1e9;
    while (now() - start < configuration.maxTimeout) {
        QCoro::Task<bool> pause = sleepFor(interval, token);
        if (!co_await pause)
            co_return false;
        QString error;
        auto status = provider().itemStatus(path(url), &error);
        if (!status) {
            Console::print(QStringLiteral("⚠️ Error checking download status: ") + error);
            continue;
        }
        if (status->downloadingStatus == Status::current) {
            Console::print(QStringLiteral("✅ Downloaded cloud item: ") + name(url));
            co_return true;
        }
        // Tested after current, so a complete item counts as downloaded even if it also carries an
        // error.
        if (status->downloadingError) {
            Console::print(QStringLiteral("❌ Cloud item download error for ") + name(url) + QStringLiteral(": ") +
                           *status->downloadingError);
            co_return false;
        }
        if (status->isDownloading) {
            // Only growth of the local size counts as progress; a missing or unchanged size leaves
            // lastProgress alone.
            if (const auto size = provider().localSize(path(url)); size && *size > lastSize) {
                lastSize = *size;
                lastProgress = now();
            }
            // A stall is logged but does not end the wait. Resetting the clock spaces the
            // warnings: with the default 60 s, a stuck download logs about once a minute.
            if (now() - lastProgress > configuration.stallTimeout) {
                Console::print(QStringLiteral("⚠️ Download stalled for ") + name(url));
                lastProgress = now();
            }
            continue;
        }
        // An item that is neither current nor downloading may be between two states, so it gets
        // two more seconds before another start request.
        QCoro::Task<bool> recheck = sleepFor(2.0);  // a cancelled re-check still looks once more
        co_await recheck;
        status = provider().itemStatus(path(url), &error);
        if (!status) {
            Console::print(QStringLiteral("⚠️ Error checking download status: ") + error);
            continue;
        }
        if (status->downloadingStatus == Status::current) {
            Console::print(QStringLiteral("✅ Downloaded cloud item: ") + name(url));
            co_return true;
        }
        // The result of the request is ignored, as the next poll shows whether it took effect. By
        // default an idle item is asked for about every 3 s: 1 s of pause plus 2 s of re-check.
        if (!status->isDownloading) {
            Console::print(QStringLiteral("🔄 Retrying cloud item download: ") + name(url));
            provider().startDownloading(path(url));
        }
    }
    // The item may have become current after the last check, or that check may have failed. With a
    // maxTimeout of 0 this is the only look.
    const auto last = provider().itemStatus(path(url));
    if (last && last->downloadingStatus == Status::current) {
        Console::print(QStringLiteral("✅ Downloaded cloud item (post-resume): ") + name(url));
        co_return true;
    }
    Console::print(QStringLiteral("⚠️ Max timeout reached for cloud item: ") + name(url));
    co_return false;
}

// `progress` must hold a function: it is called without a test, and an empty std::function throws
// when called.
QCoro::Task<bool> CloudDownloadManager::downloadWithProgress(QUrl url, Configuration configuration,
                                                             std::function<void(double)> progress,
                                                             CancellationToken token) {
    QString error;
    const auto status = provider().itemStatus(path(url), &error);
    if (!status) {
        Console::print(QStringLiteral("⚠️ [CloudDownloadManager] Error: ") + error);
        co_return false;
    }
    if (!status->downloadingStatus || *status->downloadingStatus == Status::current) {
        progress(1.0);
        co_return true;
    }
    Console::print(QStringLiteral("☁️ [CloudDownloadManager] Starting download: ") + name(url));
    if (!provider().startDownloading(path(url), &error)) {
        Console::print(QStringLiteral("⚠️ [CloudDownloadManager] Error: ") + error);
        co_return false;
    }
    // The read is awaited before polling starts, so its duration does not count towards maxTimeout
    // and the token is not looked at meanwhile.
    QCoro::Task<> trigger = triggerDownloadWithCoordinator(url);
    co_await trigger;
    QCoro::Task<bool> polling = pollDownloadProgress(url, configuration, std::move(progress), token);
    const bool ready = co_await polling;
    co_return ready;
}

// A failed read does not fail the download: the error is only logged, and the polling that follows
// decides the result.
QCoro::Task<> CloudDownloadManager::triggerDownloadWithCoordinator(QUrl url) {
    // The read blocks until the provider answers: off the main thread.
    QFuture<QString> read = QtConcurrent::run([file = path(url)] {
        QString error;
        // An empty string stands for success here, so a failure without a message needs a text of
        // its own or it would pass for success.
        return provider().coordinatedRead(file, &error) ? QString() : (error.isEmpty() ? QStringLiteral("refused") : error);
    });
    Console::print(QStringLiteral("☁️ [CloudDM] Coordinated access requested: ") + name(url));
    const QString error = co_await read;
    if (!error.isEmpty())
        Console::print(QStringLiteral("⚠️ [CloudDM] Coordinator error: ") + error);
}

// A guess from time alone. 0 s gives 0, raised to 0.05; 9 s gives 0.15 + 0.03 = 0.18; 99 s gives
// 0.30 + 0.33 = 0.63. The cap of 0.95 is reached after about 183 s, so the guess never looks
// finished.
double CloudDownloadManager::estimatedProgress(double elapsed) {
    const double estimate = 0.15 * std::log10(elapsed + 1) + 0.1 * elapsed / 30;
    return std::clamp(estimate, 0.05, 0.95);
}

// Polls every kProgressPollSeconds, whatever checkInterval says, and asks again for an idle item,
// quickly at first and then at the pace of stallTimeout.
QCoro::Task<bool> CloudDownloadManager::pollDownloadProgress(QUrl url, Configuration configuration,
                                                             std::function<void(double)> progress,
                                                             CancellationToken token) {
    const double start = now();
    double lastActivity = start;
    int retries = 0;
    double reported = 0;
    qint64 expected = 0;
    QString error;
    // `expected` stays 0 when no positive size is known, which switches the reports to
    // estimatedProgress. A negative fileSize counts as 0.
    if (const auto sizes = provider().itemStatus(path(url), &error)) {
        if (sizes->totalFileSize && *sizes->totalFileSize > 0)
            expected = *sizes->totalFileSize;
        else if (sizes->fileSize)
            expected = std::max<qint64>(0, *sizes->fileSize);
        Console::print(QStringLiteral("☁️ [CloudDM] Expected file size: %1 bytes").arg(expected));
    } else {
        Console::print(QStringLiteral("☁️ [CloudDM] Could not get file size: ") + error);
    }
    progress(0.01);
    while (now() - start < configuration.maxTimeout) {
        if (token.isCancelled())
            co_return false;
        QCoro::Task<bool> pause = sleepFor(kProgressPollSeconds, token);
        if (!co_await pause)
            co_return false;
        const auto status = provider().itemStatus(path(url), &error);
        if (!status) {
            Console::print(QStringLiteral("⚠️ [CloudDownloadManager] Status check error: ") + error);
            continue;
        }
        if (status->downloadingStatus == Status::current) {
            Console::print(QStringLiteral("✅ [CloudDownloadManager] Download complete: ") + name(url));
            progress(1.0);
            co_return true;
        }
        if (status->downloadingError) {
            Console::print(QStringLiteral("❌ [CloudDownloadManager] Error: ") + *status->downloadingError);
            co_return false;
        }
        const double t = now();
        // Activity clears the retry count, so an item that stops later gets the quick retries
        // again.
        if (status->isDownloading) {
            lastActivity = t;
            retries = 0;
            const qint64 partial = provider().localSize(path(url)).value_or(0);
            // 50 local bytes of 200 give 0.25. The cap of 0.99 keeps 1.0 for the current state,
            // and without local bytes the guess is used even when the size is known.
            const double p = expected > 0 && partial >= 1 ? std::min(double(partial) / double(expected), 0.99)
                                                          : estimatedProgress(t - start);
            // Small steps are held back: after 0.25, a value of 0.255 is not sent. Nor is a fall
            // below 0.99, as when real sizes replace a higher guess.
            if (p >= 0.99 || p - reported >= 0.01) {
                progress(p);
                Console::print(QStringLiteral("☁️ [CloudDM] Progress: %1% (size: %2/%3)")
                                   .arg(int(p * 100))
                                   .arg(partial)
                                   .arg(expected));
                reported = p;
            }
            continue;
        }
        const double idle = t - lastActivity;
        // The first three retries each need just over 5 s without activity, later ones
        // stallTimeout. With the default 60, an item that never starts is asked for again after
        // about 5, 10, 15 and 75 s.
        if ((retries <= 2 && idle > 5) || (retries >= 3 && idle > configuration.stallTimeout)) {
            ++retries;
            Console::print(QStringLiteral("🔄 [CloudDownloadManager] Retry #%1: ").arg(retries) + name(url));
            provider().startDownloading(path(url));
            // Without this restart of the idle clock the quick retries would follow one another at
            // each poll.
            lastActivity = t;
            // This can step back from a value already sent, such as 0.03. Setting `reported` as
            // well lets the next value from about 0.03 upwards through.
            if (reported < 0.05) {
                progress(0.02);
                reported = 0.02;
            }
        }
    }
    const auto last = provider().itemStatus(path(url));
    if (last && last->downloadingStatus == Status::current) {
        Console::print(QStringLiteral("✅ [CloudDownloadManager] Download complete (post-resume): ") + name(url));
        progress(1.0);
        co_return true;
    }
    Console::print(QStringLiteral("⚠️ [CloudDownloadManager] Timeout: ") + name(url));
    co_return false;
}

}  // namespace corvanel
