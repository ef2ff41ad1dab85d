/*
 * Carries a dropped lyric file from the drop to the lyrics manager in two event-loop hops.
 * performDrop takes the track and URL while the mime data is at hand; handleLoadedItem then checks
 * the extension and file kind and posts the import. A file rejected there is reported only through
 * the console and the completion, as performDrop has already returned true.
 */
#include "ui/lyrics/LyricDropDelegate.h"

#include "lyrics/LyricsManager.h"
#include "model/Track.h"
#include "platform/files/RegularFile.h"
#include "platform/notify/Console.h"
#include "player/PlayerManager.h"

#include <QFileInfo>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QCoro/QCoroTask>

namespace corvanel {

bool LyricDropDelegate::validateDrop(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::any_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
}

bool LyricDropDelegate::performDrop(const QMimeData* data) const {
    if (!player_ || !lyrics_)
        return false;
    // Holding the track here ties the import to it, even if playback moves on before the posted
    // call runs.
    std::shared_ptr<Track> track = player_->currentTrack();
    if (!track || !validateDrop(data))
        return false;
    // validateDrop has ensured that the loop finds a match. Only that one counts: "cover.png"
    // followed by "a.lrc" is rejected for its first file.
    QUrl first;
    for (const QUrl& u : data->urls()) {
        if (u.isLocalFile()) {
            first = u;
            break;
        }
    }
    QPointer<LyricsManager> lyrics = lyrics_;
    // Everything is captured by value, so the call needs neither the mime data nor this delegate
    // to still exist.
    QTimer::singleShot(0, lyrics_, [first, track, lyrics, done = onFinished_] {
        handleLoadedItem(first, track, lyrics, done);
    });
    return true;
}

void LyricDropDelegate::handleLoadedItem(const QUrl& url, const std::shared_ptr<Track>& track, LyricsManager* lyrics,
                                         Completion onFinished) {
    const auto fail = [&onFinished] {
        if (onFinished)
            onFinished(false);
    };
    if (!url.isValid() || !url.isLocalFile()) {
        Console::print(QStringLiteral("Failed to get URL from dropped item"));
        fail();
        return;
    }
    const QString path = url.toLocalFile();
    // The suffix follows the last dot: "song.en.LRC" gives "LRC", accepted once lowered.
    const QString extension = QFileInfo(path).suffix();
    const QString lowered = extension.toLower();
    if (lowered != QLatin1String("lrc") && lowered != QLatin1String("srt") && lowered != QLatin1String("vtt")) {
        Console::print(QStringLiteral("Invalid file type: expected .lrc/.srt/.vtt, got .") + extension);
        fail();
        return;
    }
    // A pipe or device named like a lyric file is never opened: reading it could block.
    if (!RegularFile::isRegular(path)) {
        Console::print(QStringLiteral("Error loading dropped file: not a regular file"));
        fail();
        return;
    }
    QPointer<LyricsManager> target = lyrics;
    QTimer::singleShot(0, lyrics, [url, track, target, onFinished] {
        if (!target || !track)
            return;
        // Read and parsed on a worker thread: a large file never stalls the window.
        QCoro::Task<bool> importing = target->importLyricsInBackground(url, LyricsTrackInfo::of(*track));
        // QCoro tasks start eagerly, so the import runs without a completion too.
        if (onFinished)
            QCoro::connect(std::move(importing), target.data(), onFinished);
    });
}

}  // namespace corvanel
