/*
 * Takes URLs through filter, import, optional gate and player start, then reports the outcome as
 * toasts. handleOpenedURLs is a coroutine that may be suspended during the import and at the gate,
 * so several calls can be in progress on one coordinator; generation_ tells them apart. The
 * filter, import and start steps are replaceable functions, and the default start step reaches the
 * player through a starter that setPlayerStarter must install first.
 */
#include "app/MacExternalMediaPlaybackCoordinator.h"

#include "library/LibraryManager.h"
#include "model/MediaFormats.h"
#include "model/ToastManager.h"
#include "model/Track.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <filesystem>
#include <system_error>

namespace corvanel {
namespace {
// A function-local static is created on first use, so the starter can be set at any point of the
// launch without depending on initialization order.
MacExternalMediaPlaybackCoordinator::StartPlayback& playerStarter() {
    static MacExternalMediaPlaybackCoordinator::StartPlayback starter;
    return starter;
}

// Both parameters are taken by value because the coroutine outlives its caller's stack; references
// would dangle after the first suspension.
QCoro::Task<> runDetached(QPointer<MacExternalMediaPlaybackCoordinator> coordinator, QList<QUrl> urls) {
    if (!coordinator)
        co_return;
    QCoro::Task<ExternalMediaOpenResult> handing = coordinator->handleOpenedURLs(std::move(urls));
    const ExternalMediaOpenResult result = co_await handing;
    showExternalMediaToasts(result);
}
}  // namespace

MacExternalMediaPlaybackCoordinator::MacExternalMediaPlaybackCoordinator(AcceptedURLs accepted, ImportMedia import,
                                                                         StartPlayback start, QObject* parent)
    : QObject(parent), accepted_(std::move(accepted)), import_(std::move(import)), start_(std::move(start)) {
    if (!accepted_)
        accepted_ = [](const QList<QUrl>& urls) { return supportedMediaURLs(urls); };
    if (!import_)
        import_ = [](QList<QUrl> urls) { return LibraryManager::shared().importOpenedFiles(std::move(urls)); };
    if (!start_)
        start_ = [](const std::vector<std::shared_ptr<Track>>& tracks) { playImportedTracks(tracks); };
}

// Created on first use and never deleted, so no destructor runs at exit while a hand-over may
// still be suspended.
MacExternalMediaPlaybackCoordinator& MacExternalMediaPlaybackCoordinator::shared() {
    static auto* coordinator = new MacExternalMediaPlaybackCoordinator();
    return *coordinator;
}

QList<QUrl> MacExternalMediaPlaybackCoordinator::supportedMediaURLs(const QList<QUrl>& urls) {
    QList<QUrl> kept;
    QSet<QString> seen;
    const QSet<QString>& extensions = MediaFormats::supportedMediaExtensions();
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        // The name is checked before the file system is touched. suffix() is the part after the
        // last dot, so "Live.2.MP3" is looked up as "mp3".
        if (!extensions.contains(QFileInfo(path).suffix().toLower()))
            continue;
        // Passing an error code makes the check report a missing or unreadable path instead of
        // throwing.
        std::error_code error;
        const std::filesystem::path fsPath(path.toStdString());
        // A FIFO or device would block the import: regular files only.
        if (!std::filesystem::is_regular_file(fsPath, error) || error)
            continue;
        // Repeats are found by the resolved path: a file and a symbolic link to it count once. The
        // first URL is kept as given, not the resolved one. The canonical path is empty if the
        // file has vanished since the check above.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen.insert(canonical);
        kept << url;
    }
    return kept;
}

void MacExternalMediaPlaybackCoordinator::setPlayerStarter(StartPlayback starter) { playerStarter() = std::move(starter); }

void MacExternalMediaPlaybackCoordinator::playImportedTracks(const std::vector<std::shared_ptr<Track>>& tracks) {
    if (playerStarter())
        playerStarter()(tracks);
}

QCoro::Task<ExternalMediaOpenResult> MacExternalMediaPlaybackCoordinator::handleOpenedURLs(QList<QUrl> urls) {
    // Taken before the first suspension, so numbers follow the order of the calls, not the order
    // in which imports finish.
    const quint64 generation = ++generation_;
    const QList<QUrl> accepted = accepted_(urls);
    // Repeats dropped by the filter are counted too. The lower bound of 0 covers a supplied filter
    // that returns more URLs than it was given.
    const int unsupported = std::max(0, int(urls.size() - accepted.size()));
    if (accepted.isEmpty())
        co_return ExternalMediaOpenResult::noSupportedMedia(unsupported);
    // The coordinator may be destroyed while this coroutine is suspended. After each co_await self
    // is tested before any member is used, gate_ and generation_ included.
    QPointer<MacExternalMediaPlaybackCoordinator> self(this);
    QCoro::Task<std::vector<std::shared_ptr<Track>>> importing = import_(accepted);
    const std::vector<std::shared_ptr<Track>> tracks = co_await importing;
    if (!self)
        co_return ExternalMediaOpenResult::superseded();
    if (tracks.empty())
        co_return ExternalMediaOpenResult::importFailed(int(accepted.size()), unsupported);
    if (gate_) {
        QCoro::Task<> gate = gate_();
        co_await gate;
        if (!self)
            co_return ExternalMediaOpenResult::superseded();
    }
    // A newer hand-over started meanwhile: it plays, this one does not.
    if (generation != generation_)
        co_return ExternalMediaOpenResult::superseded();
    start_(tracks);
    const auto url = tracks.front() ? tracks.front()->fileURL() : std::nullopt;
    // "Live.2.mp3" gives "Live.2": only the last extension goes. Without a track or URL the title
    // stays empty, and the toast says "media".
    const QString title = url ? QFileInfo(url->path()).completeBaseName() : QString();
    // With 5 URLs, 3 accepted and 2 tracks, unsupported is 2 and the ignored count is 2 + 3 - 2 =
    // 3.
    co_return ExternalMediaOpenResult::played(int(tracks.size()), unsupported + int(accepted.size()) - int(tracks.size()),
                                              title);
}

void MacExternalMediaPlaybackCoordinator::handleOpenedURLsDetached(QList<QUrl> urls) {
    // Dropping the returned task does not cancel it: a QCoro coroutine keeps its own frame alive
    // until it finishes.
    runDetached(this, std::move(urls));
}

void showExternalMediaToasts(const ExternalMediaOpenResult& result) {
    ToastManager& toasts = ToastManager::shared();
    switch (result.kind) {
    case ExternalMediaOpenResult::Kind::played:
        if (result.playedCount == 1) {
            const QString name = result.firstTitle.isEmpty() ? QStringLiteral("media") : result.firstTitle;
            toasts.show(ToastType::success, QStringLiteral("Playing ") + name, 3.0);
        } else {
            toasts.show(ToastType::success, QStringLiteral("Playing %1 media files").arg(result.playedCount), 3.0);
        }
        if (result.ignoredCount > 0)
            toasts.show(ToastType::error, QStringLiteral("Ignored %1 unsupported item(s)").arg(result.ignoredCount), 3.0);
        break;
    case ExternalMediaOpenResult::Kind::noSupportedMedia:
        toasts.show(ToastType::error, QStringLiteral("No supported media files found"), 3.0);
        break;
    case ExternalMediaOpenResult::Kind::importFailed:
        toasts.show(ToastType::error, QStringLiteral("Failed to open media files"), 3.0);
        break;
    // Silent, because the newer hand-over reports its own outcome.
    case ExternalMediaOpenResult::Kind::superseded:
        break;
    }
}

}  // namespace corvanel
