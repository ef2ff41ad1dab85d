#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvanel {

class Track;

// An item of a hand-over that was not opened, and why.
struct RejectedMediaItem {
    enum class Reason { notFound, folder, notMedia };
    QString name;  // the file or folder name as the user knows it
    Reason reason = Reason::notMedia;
    bool operator==(const RejectedMediaItem&) const = default;
};

// The outcome of one hand-over of media files.
struct ExternalMediaOpenResult {
    enum class Kind { played, noSupportedMedia, importFailed, superseded };
    Kind kind = Kind::noSupportedMedia;
    int playedCount = 0;
    int ignoredCount = 0;               // played: handed-over items - played
    int unsupportedCount = 0;           // noSupportedMedia, importFailed
    int acceptedCount = 0;              // importFailed
    QString firstTitle;                 // played: the file name, without extension, of the item that plays
    QList<RejectedMediaItem> rejected;  // in the order handed over

    static ExternalMediaOpenResult played(int played, int ignored, QString title = {}) {
        return {Kind::played, played, ignored, 0, 0, std::move(title), {}};
    }
    static ExternalMediaOpenResult noSupportedMedia(int unsupported) {
        return {Kind::noSupportedMedia, 0, 0, unsupported, 0, {}, {}};
    }
    static ExternalMediaOpenResult importFailed(int accepted, int unsupported) {
        return {Kind::importFailed, 0, 0, unsupported, accepted, {}, {}};
    }
    static ExternalMediaOpenResult superseded() { return {Kind::superseded, 0, 0, 0, 0, {}, {}}; }
};

// Media files handed over from outside (the file manager, the command line,
// a second start of the program, a drop on the main window): keeps the
// supported ones, imports them into the library and plays them as the new
// queue. Hand-overs that overlap are numbered: only the newest one plays.
// Playback waits until the restore of the last session is done, so a late
// restore never replaces what was opened. Main thread only.
class ExternalMediaPlaybackCoordinator : public QObject {
    Q_OBJECT
public:
    using AcceptedURLs = std::function<QList<QUrl>(const QList<QUrl>&)>;
    // Per given URL its track, or null when that file could not be imported.
    using ImportMedia = std::function<QCoro::Task<std::vector<std::shared_ptr<Track>>>(QList<QUrl>)>;
    using StartPlayback = std::function<void(const std::vector<std::shared_ptr<Track>>&)>;
    // Completes once playback may start (the restore has finished).
    using PlaybackGate = std::function<QCoro::Task<>()>;

    // Empty arguments take the defaults: the filter below, the library's
    // import, playImportedTracks, no gate.
    explicit ExternalMediaPlaybackCoordinator(AcceptedURLs accepted = {}, ImportMedia import = {},
                                              StartPlayback start = {}, QObject* parent = nullptr);
    static ExternalMediaPlaybackCoordinator& shared();

    // Local files with a supported media extension (any case) that are
    // regular files (symbolic links resolved; folders, FIFOs and devices are
    // not), without repeats of one file, in the given order.
    static QList<QUrl> supportedMediaURLs(const QList<QUrl>& urls);
    // Why the filter above drops a URL; none when it keeps it (or drops it as
    // a repeat of a file already kept).
    static std::optional<RejectedMediaItem::Reason> rejectionReason(const QUrl& url);
    // The name a toast shows for a URL: its file or folder name.
    static QString displayName(const QUrl& url);
    // The shared player's queue becomes the tracks, and the first plays.
    static void playImportedTracks(const std::vector<std::shared_ptr<Track>>& tracks);
    // How playImportedTracks reaches the player (installed at launch).
    static void setPlayerStarter(StartPlayback starter);

    void setPlaybackGate(PlaybackGate gate) { gate_ = std::move(gate); }

    QCoro::Task<ExternalMediaOpenResult> handleOpenedURLs(QList<QUrl> urls);
    // The same, started and left to run; its result posts the toasts.
    void handleOpenedURLsDetached(QList<QUrl> urls);

private:
    AcceptedURLs accepted_;
    ImportMedia import_;
    StartPlayback start_;
    PlaybackGate gate_;
    quint64 generation_ = 0;
};

// The toasts that tell the user what became of a hand-over: what plays, and
// each item that did not open by name with its reason (at most three, then a
// count of the rest).
void showExternalMediaToasts(const ExternalMediaOpenResult& result);
// The text of the toast for one item that did not open, in the interface language.
QString rejectedMediaToastText(const RejectedMediaItem& item);

}  // namespace corvanel
