#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace corvanel {

class Track;

// An openable file and the action that ends the access begun for it; the
// holder runs stopAccessing once when it has finished with the file. Copies
// share the action.
struct SecuredTrackFile {
    QUrl url;
    std::function<void()> stopAccessing;
};

// Bookmarks of the files tracks are made from.
class FileBookmarks {
public:
    // Bookmark data for the file, or nothing (reported once, naming `label`).
    // Any thread.
    static std::optional<QByteArray> make(const QUrl& url, const QString& label);
    // Replaces a stale bookmark of the track with one for `resolvedURL` and
    // saves the track's context when it holds changes. On the context's thread.
    static void regenerateStaleBookmark(Track& track, const QUrl& resolvedURL);
    // Begins access to `url` and gives the record that ends it.
    static SecuredTrackFile secure(const QUrl& url);
};

}  // namespace corvanel
