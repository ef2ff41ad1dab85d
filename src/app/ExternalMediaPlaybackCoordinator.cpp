/*
 * Takes URLs handed over from outside, filters them, imports the accepted ones, starts playback
 * and reports the outcome as toasts. The filter, import and start steps are callables that can be
 * replaced, with defaults filled in by the constructor. handleOpenedURLs is a coroutine that can
 * be suspended at the import and at the gate; a generation counter lets only the newest hand-over
 * start playback. Each outcome is a result value, which the detached variant passes to
 * showExternalMediaToasts.
 */
#include "app/ExternalMediaPlaybackCoordinator.h"

#include "library/LibraryManager.h"
#include "library/LibraryImporter.h"
#include "model/LocalizationManager.h"
#include "model/MediaFormats.h"
#include "model/ToastManager.h"
#include "model/ToastStringKey.h"
#include "model/Track.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace corvanel {
namespace {
// Empty until setPlayerStarter is called; until then playImportedTracks does nothing.
ExternalMediaPlaybackCoordinator::StartPlayback& playerStarter() {
    static ExternalMediaPlaybackCoordinator::StartPlayback starter;
    return starter;
}

// The URLs are taken by value so that they live in the coroutine's own frame after the caller has
// returned. The toasts need only the result, not the coordinator, so they work even if it has gone
// by then.
QCoro::Task<> runDetached(QPointer<ExternalMediaPlaybackCoordinator> coordinator, QList<QUrl> urls) {
    if (!coordinator)
        co_return;
    QCoro::Task<ExternalMediaOpenResult> handing = coordinator->handleOpenedURLs(std::move(urls));
    const ExternalMediaOpenResult result = co_await handing;
    showExternalMediaToasts(result);
}
}  // namespace

ExternalMediaPlaybackCoordinator::ExternalMediaPlaybackCoordinator(AcceptedURLs accepted, ImportMedia import,
                                                                   StartPlayback start, QObject* parent)
    : QObject(parent), accepted_(std::move(accepted)), import_(std::move(import)), start_(std::move(start)) {
    // Each empty callable gets its own default, so a caller can replace one step and keep the
    // others.
    if (!accepted_)
        accepted_ = [](const QList<QUrl>& urls) { return supportedMediaURLs(urls); };
    if (!import_)
        import_ = [](QList<QUrl> urls) {
            return LibraryManager::shared().importer().importOpenedFiles(std::move(urls));
        };
    if (!start_)
        start_ = [](const std::vector<std::shared_ptr<Track>>& tracks) { playImportedTracks(tracks); };
}

ExternalMediaPlaybackCoordinator& ExternalMediaPlaybackCoordinator::shared() {
    // Allocated once and never deleted, so it outlives static destruction at exit.
    static auto* coordinator = new ExternalMediaPlaybackCoordinator();
    return *coordinator;
}

// No value means the file is acceptable. The order of the checks decides the reason: a missing
// file with an unknown extension is notFound, and a folder whose name ends like a media file is
// still a folder.
std::optional<RejectedMediaItem::Reason> ExternalMediaPlaybackCoordinator::rejectionReason(const QUrl& url) {
    using Reason = RejectedMediaItem::Reason;
    if (!url.isLocalFile())
        return Reason::notMedia;
    const QString path = url.toLocalFile();
    // The overload with an error code reports failures without throwing. status() follows symbolic
    // links, so a link to a folder counts as a folder and a broken link as not found.
    std::error_code error;
    const std::filesystem::file_status status =
        std::filesystem::status(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error || !std::filesystem::exists(status))
        return Reason::notFound;
    if (std::filesystem::is_directory(status))
        return Reason::folder;
    // Only the part after the last dot counts, in lower case, so "Song.FLAC" is looked up as
    // "flac".
    if (!MediaFormats::supportedMediaExtensions().contains(QFileInfo(path).suffix().toLower()))
        return Reason::notMedia;
    // A FIFO or device would block the import: regular files only.
    if (!std::filesystem::is_regular_file(status))
        return Reason::notMedia;
    return std::nullopt;
}

QString ExternalMediaPlaybackCoordinator::displayName(const QUrl& url) {
    if (!url.isLocalFile())
        return url.toDisplayString();
    // cleanPath drops a trailing slash, so "/music/a/" is shown as "a". The root has no file name
    // and is shown as its path.
    const QString path = QDir::cleanPath(url.toLocalFile());
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;
}

QList<QUrl> ExternalMediaPlaybackCoordinator::supportedMediaURLs(const QList<QUrl>& urls) {
    QList<QUrl> kept;
    QSet<QString> seen;
    for (const QUrl& url : urls) {
        if (rejectionReason(url))
            continue;
        // The canonical path resolves links, so a file and a link to it count once and the first
        // one given is kept. It is empty if the file vanished after the check above.
        const QString canonical = QFileInfo(url.toLocalFile()).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            continue;
        seen.insert(canonical);
        kept << url;
    }
    return kept;
}

void ExternalMediaPlaybackCoordinator::setPlayerStarter(StartPlayback starter) { playerStarter() = std::move(starter); }

void ExternalMediaPlaybackCoordinator::playImportedTracks(const std::vector<std::shared_ptr<Track>>& tracks) {
    if (playerStarter())
        playerStarter()(tracks);
}

QCoro::Task<ExternalMediaOpenResult> ExternalMediaPlaybackCoordinator::handleOpenedURLs(QList<QUrl> urls) {
    // The number is taken before the first suspension, so the order of the calls decides which
    // hand-over is newest, not the order in which the imports finish.
    const quint64 generation = ++generation_;
    const QList<QUrl> accepted = accepted_(urls);
    // Repeated files dropped by the filter count here too. The clamp covers a filter that returns
    // more URLs than it was given.
    const int unsupported = std::max(0, int(urls.size() - accepted.size()));
    // Every item that will not play, by name and reason, in the order given.
    const auto rejectedItems = [&urls, &accepted](const QSet<int>& failedImports) {
        QList<RejectedMediaItem> rejected;
        for (const QUrl& url : urls) {
            // The position in the accepted list is also the index into the import's result, which
            // is how a failed import finds its URL again. A second link to an accepted file is not
            // in that list but has no rejection reason either, so it is counted and not named.
            const qsizetype at = accepted.indexOf(url);
            std::optional<RejectedMediaItem::Reason> reason;
            if (at < 0)
                reason = rejectionReason(url);
            else if (failedImports.contains(int(at)))
                reason = RejectedMediaItem::Reason::notMedia;  // the library could not read it
            if (reason)
                rejected << RejectedMediaItem{displayName(url), *reason};
        }
        return rejected;
    };
    if (accepted.isEmpty()) {
        ExternalMediaOpenResult result = ExternalMediaOpenResult::noSupportedMedia(unsupported);
        result.rejected = rejectedItems({});
        co_return result;
    }
    // The coordinator may be destroyed while the coroutine waits; after each wait this pointer is
    // tested before a member is used.
    QPointer<ExternalMediaPlaybackCoordinator> self(this);
    QCoro::Task<std::vector<std::shared_ptr<Track>>> importing = import_(accepted);
    const std::vector<std::shared_ptr<Track>> imported = co_await importing;
    if (!self)
        co_return ExternalMediaOpenResult::superseded();
    // Two files of one content stand for one track: it plays once.
    std::vector<std::shared_ptr<Track>> tracks;
    QSet<int> failedImports;
    for (size_t i = 0; i < imported.size(); ++i) {
        const std::shared_ptr<Track>& track = imported[i];
        // A null entry marks a file that could not be imported. Its index is kept, as the tracks
        // list closes the gaps.
        if (!track) {
            failedImports.insert(int(i));
            continue;
        }
        // The comparison is by pointer, so duplicates are found only when the import returns the
        // same Track object for both.
        if (std::find(tracks.begin(), tracks.end(), track) == tracks.end())
            tracks.push_back(track);
    }
    const QList<RejectedMediaItem> rejected = rejectedItems(failedImports);
    // The generation is not looked at here, so a failed import is reported even when a newer
    // hand-over has begun.
    if (tracks.empty()) {
        ExternalMediaOpenResult result = ExternalMediaOpenResult::importFailed(int(accepted.size()), unsupported);
        result.rejected = rejected;
        co_return result;
    }
    // An optional wait between import and playback. The generation test comes after it because a
    // newer call can arrive during this wait as well.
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
    const auto url = tracks.front()->fileURL();
    // Only the last extension is removed: "01. Intro.flac" becomes "01. Intro". A track without a
    // file URL leaves the title empty, and the toast then uses its general wording.
    const QString title = url ? QFileInfo(url->path()).completeBaseName() : QString();
    // The second number covers everything that did not become a track of its own. With 5 URLs, 4
    // accepted and 3 distinct tracks it is 1 + 4 - 3 = 2.
    ExternalMediaOpenResult result = ExternalMediaOpenResult::played(
        int(tracks.size()), unsupported + int(accepted.size()) - int(tracks.size()), title);
    result.rejected = rejected;
    co_return result;
}

void ExternalMediaPlaybackCoordinator::handleOpenedURLsDetached(QList<QUrl> urls) {
    // The returned task is dropped on purpose: a QCoro task starts at once and keeps running
    // without its Task object.
    runDetached(this, std::move(urls));
}

QString rejectedMediaToastText(const RejectedMediaItem& item) {
    // A very long name keeps its start and its extension.
    constexpr qsizetype kLongestName = 48;
    QString name = item.name;
    // The result is again 48 characters: 30 from the start, the ellipsis and 17 from the end. A
    // name of exactly 48 is left as it is.
    if (name.size() > kLongestName)
        name = name.left(30) + QChar(0x2026) + name.right(kLongestName - 31);
    const char* key = "toast.open.notMedia";
    switch (item.reason) {
        case RejectedMediaItem::Reason::notFound:
            key = "toast.open.notFound";
            break;
        case RejectedMediaItem::Reason::folder:
            key = "toast.open.folder";
            break;
        case RejectedMediaItem::Reason::notMedia:
            break;
    }
    return LocalizationManager::shared().localizedString(QString::fromLatin1(key), {name});
}

void showExternalMediaToasts(const ExternalMediaOpenResult& result) {
    constexpr qsizetype kNamedItems = 3;
    ToastManager& toasts = ToastManager::shared();
    const LocalizationManager& texts = LocalizationManager::shared();
    switch (result.kind) {
        case ExternalMediaOpenResult::Kind::played:
            if (result.playedCount == 1) {
                toasts.show(ToastType::success,
                            result.firstTitle.isEmpty()
                                ? texts.localizedString(ToastStringKey::openPlayingMedia)
                                : texts.localizedString(ToastStringKey::openPlaying, {result.firstTitle}),
                            3.0);
            } else {
                QString text = texts.localizedString(ToastStringKey::openPlayingCount);
                // The count text is fetched without arguments, so its "%d" is filled in by hand.
                text.replace(QLatin1String("%d"), QString::number(result.playedCount));
                toasts.show(ToastType::success, text, 3.0);
            }
            break;
        case ExternalMediaOpenResult::Kind::noSupportedMedia:
        case ExternalMediaOpenResult::Kind::importFailed:
            // Nothing is known of the items (a filter of the caller's own): the general word.
            if (result.rejected.isEmpty())
                toasts.show(ToastType::error,
                            texts.localizedString(result.kind == ExternalMediaOpenResult::Kind::importFailed
                                                      ? ToastStringKey::openFailed
                                                      : ToastStringKey::openNoSupportedMedia),
                            3.0);
            break;
        // Returning here also skips the rejected items below, so an overtaken hand-over shows
        // nothing.
        case ExternalMediaOpenResult::Kind::superseded:
            return;
    }
    // Reached after successful playback too, so a mixed hand-over shows its success first and then
    // what was left out.
    for (qsizetype i = 0; i < std::min(result.rejected.size(), kNamedItems); ++i)
        toasts.show(ToastType::error, rejectedMediaToastText(result.rejected[i]), 3.0);
    // With 5 rejected items three are named and one more toast counts the other 2. The size is
    // signed, so a single item gives -2 and no extra toast.
    if (const qsizetype rest = result.rejected.size() - kNamedItems; rest > 0) {
        QString text = LocalizationManager::shared().localizedString(QStringLiteral("toast.open.more"));
        text.replace(QLatin1String("%d"), QString::number(rest));
        toasts.show(ToastType::error, text, 3.0);
    }
}

}  // namespace corvanel
