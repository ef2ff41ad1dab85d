/*
 * Creates bookmarks for track files, replaces stale ones and holds file access open for a caller.
 * Failures are logged rather than thrown, and a failed creation leaves the track's old bookmark in
 * place.
 */
#include "library/FileBookmarks.h"

#include "model/ModelContext.h"
#include "model/Track.h"
#include "platform/files/FileBookmark.h"
#include "platform/notify/Console.h"

#include <memory>

namespace corvanel {

std::optional<QByteArray> FileBookmarks::make(const QUrl& url, const QString& label) {
    QString error;
    std::optional<QByteArray> data;
    if (url.isLocalFile())
        data = FileBookmark::create(url.toLocalFile(), &error);
    else
        error = QStringLiteral("not a file URL: ") + url.scheme();
    if (!data)
        Console::print(QStringLiteral("⚠️ Failed to create bookmark for %1: %2").arg(label, error));
    return data;
}

void FileBookmarks::regenerateStaleBookmark(Track& track, const QUrl& resolvedURL) {
    const QString title = track.title().isNull() ? QStringLiteral("Unknown") : track.title();
    const std::optional<QByteArray> data = make(resolvedURL, title);
    if (!data)
        return;
    track.setBookmarkData(*data);
    ModelContext* context = track.managedObjectContext();
    // Without a context or changes there is nothing to save, and the new bookmark is only set on
    // the track. Otherwise save covers the context, not just this track.
    if (!context || !context->hasChanges())
        return;
    const SaveResult saved = context->save();
    if (saved.ok())
        Console::print(QStringLiteral("♻️ Regenerated stale bookmark for: ") + title);
    else
        Console::print(QStringLiteral("⚠️ Failed to persist regenerated bookmark: ") + saved.error->description());
}

SecuredTrackFile FileBookmarks::secure(const QUrl& url) {
    auto lease = std::make_shared<FileAccessLease>(url.toLocalFile());
    const bool granted = lease->start();
    // The returned function shares ownership of the lease, so the lease outlives this call.
    // Calling it ends the access only if it was granted.
    return SecuredTrackFile{url, [lease, granted] {
                                if (granted)
                                    lease->stop();
                            }};
}

}  // namespace corvanel
