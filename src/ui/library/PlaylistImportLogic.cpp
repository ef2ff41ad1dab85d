/*
 * Turns dropped or chosen URLs into an ordered list of playable audio files, and collects the
 * files that have to be left out so that they can be reported. expandToAudioFiles is the main
 * path: it sorts each URL into folder or file, has folders walked recursively, and removes
 * duplicates across the whole result. The two unplayed searches read folders without building a
 * track list. Nothing is shared between calls; results travel through return values and optional
 * out-parameters, which may be null.
 */
#include "ui/library/PlaylistImportLogic.h"

#include "library/MediaFileExpansion.h"
#include "model/MediaFormats.h"
#include "model/TrackSorting.h"
#include "platform/dispatch/Cancellation.h"
#include "platform/files/DirectoryListing.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <algorithm>

namespace corvanel {
namespace {

// The unplayed audio files among a folder's entries, hidden ones passed over.
void addUnplayed(const QList<DirectoryEntry>& entries, UnplayedFiles& unplayed) {
    for (const DirectoryEntry& e : entries) {
        if (e.name.startsWith(QLatin1Char('.')) || e.isSpecial() || e.kind == DirectoryEntry::Kind::directory)
            continue;
        // An undecodable name with a media extension is counted as unnamable first, so it is not
        // also counted by its format.
        if (!e.nameIsFaithful && MediaFileExpansion::hasMediaExtension(e.name))
            unplayed.unnamable.add(e.name);
        else if (UnplayedFiles::isUnplayedAudioFileName(e.name))
            unplayed.add(e.name);
    }
}

// Depth-first walk that appends to `out` as it goes, so cancelling leaves the files found so far
// in the list. `unplayed` may be null.
void walk(const QString& folder, int depth, const CancellationToken& token, QList<QUrl>& out,
          UnplayedFiles* unplayed) {
    // The starting folder has depth 0, so a folder at depth 128 is still read and one at 129 is
    // not.
    if (depth > PlaylistImportLogic::kMaxDepth || token.isCancelled())
        return;
    auto entries = DirectoryListing::list(folder);
    if (!entries)
        return;  // unreadable or vanished: nothing from here
    // Files and folders are sorted together by name: a folder "a" beside "b.mp3" puts the contents
    // of "a" first. The sort is stable, so names that compare equal keep their listing order.
    std::stable_sort(entries->begin(), entries->end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
        return localizedStandardCompare(a.name, b.name) < 0;
    });
    for (const DirectoryEntry& e : *entries) {
        if (token.isCancelled())
            return;
        if (e.name.startsWith(QLatin1Char('.')) || e.isSpecial())
            continue;
        if (e.kind == DirectoryEntry::Kind::directory) {
            walk(e.path, depth + 1, token, out, unplayed);
            continue;
        }
        // A link to a file counts as a file. A link to a folder leaves this false and matches none
        // of the branches below, so it is neither entered nor added.
        const bool file = e.kind == DirectoryEntry::Kind::file ||
                          (e.kind == DirectoryEntry::Kind::symlink && e.target == DirectoryEntry::Kind::file);
        if (!e.nameIsFaithful) {
            // No path reaches it: named to the person, not read and failed.
            if (file && unplayed && MediaFileExpansion::hasMediaExtension(e.name))
                unplayed->unnamable.add(e.name);
            continue;
        }
        if (file && PlaylistImportLogic::isAudioFileName(e.name))
            out << QUrl::fromLocalFile(e.path);
        else if (file && unplayed && UnplayedFiles::isUnplayedAudioFileName(e.name))
            unplayed->add(e.name);
    }
}

}  // namespace

QList<QUrl> PlaylistImportLogic::localFileURLs(const QMimeData& data) {
    QList<QUrl> out;
    if (!data.hasUrls())
        return out;
    // Folders pass too, and duplicates stay; expandToAudioFiles deals with both.
    for (const QUrl& url : data.urls())
        if (url.isValid() && url.isLocalFile() && !url.toLocalFile().isEmpty())
            out << url;
    return out;
}

// Looks at the name alone, not the content. Only the part after the last dot counts:
// "live.set.MP3" gives "mp3". A full path works as well.
bool PlaylistImportLogic::isAudioFileName(const QString& name) {
    const QString suffix = QFileInfo(name).suffix().toLower();
    return !suffix.isEmpty() && MediaFormats::supportedAudioExtensions().contains(suffix);
}

QList<QUrl> PlaylistImportLogic::audioFiles(const QString& folderPath, const CancellationToken& token,
                                            UnplayedFiles* unplayed) {
    QList<QUrl> out;
    walk(folderPath, 0, token, out, unplayed);
    return out;
}

QList<QUrl> PlaylistImportLogic::expandToAudioFiles(const QList<QUrl>& urls, const CancellationToken& token,
                                                    QList<QUrl>* folders, UnplayedFiles* unplayed) {
    QList<QUrl> out;
    QSet<QString> seen;
    // The canonical path is only the key for spotting duplicates; the URL added is the one passed
    // in. A link and its target therefore count once, and whichever comes first stays. The
    // canonical path is empty for a file that no longer exists, which drops it.
    auto add = [&](const QUrl& url) {
        const QString canonical = QFileInfo(url.toLocalFile()).canonicalFilePath();
        if (canonical.isEmpty() || seen.contains(canonical))
            return;
        seen.insert(canonical);
        out << url;
    };
    for (const QUrl& url : urls) {
        // Stops between items but keeps what was gathered, so a caller that cancels gets a partial
        // list and has to check the token itself.
        if (token.isCancelled())
            break;
        if (!url.isLocalFile())
            continue;
        if (const UnnamableFiles unnamable = UnnamableFiles::among({url}); !unnamable.isEmpty()) {
            if (unplayed)
                unplayed->unnamable.merge(unnamable);
            continue;
        }
        const QString path = url.toLocalFile();
        switch (DirectoryListing::kindOf(path)) {
        case DirectoryEntry::Kind::directory:
            // Recorded before the walk, so a folder without any audio is reported as well.
            if (folders)
                *folders << url;
            for (const QUrl& file : audioFiles(path, token, unplayed))
                add(file);
            break;
        case DirectoryEntry::Kind::file:
            // Makes the path absolute without resolving links, so a dropped link stays a link in
            // the result.
            if (isAudioFileName(path))
                add(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
            else if (unplayed)
                unplayed->add(path);  // named by the person: whatever it is, they hear why not
            break;
        default:
            break;  // FIFOs, devices, dangling links, vanished entries
        }
    }
    return out;
}

// An unreadable folder gives the same empty result as one with nothing to report. Subfolders are
// not entered.
UnplayedFiles PlaylistImportLogic::unplayedIn(const QString& folderPath) {
    UnplayedFiles unplayed;
    if (const auto entries = DirectoryListing::list(folderPath))
        addUnplayed(*entries, unplayed);
    return unplayed;
}

// Works through a list of pending folders instead of recursing. The root has depth 0, so a
// `maximumDepth` of 0 reads the root alone and 1 adds its direct subfolders.
UnplayedFiles PlaylistImportLogic::unplayedOutside(const QString& rootPath, const QSet<QString>& offered,
                                                   int maximumDepth) {
    UnplayedFiles unplayed;
    QList<std::pair<QString, int>> folders{{rootPath, 0}};
    while (!folders.isEmpty()) {
        const auto [path, depth] = folders.takeLast();
        // One listing gives both the folder's files and its subfolders.
        const auto entries = DirectoryListing::list(path);
        if (!entries)
            continue;
        // The comparison is by exact string, so `offered` must hold cleaned paths without a
        // trailing slash. An offered folder is only left out of the count; its subfolders are
        // still searched below.
        if (!offered.contains(QDir::cleanPath(path)))
            addUnplayed(*entries, unplayed);
        if (depth >= maximumDepth)
            continue;
        for (const DirectoryEntry& e : *entries)
            if (e.kind == DirectoryEntry::Kind::directory && !e.name.startsWith(QLatin1Char('.')) && !e.isSpecial())
                folders.append({e.path, depth + 1});
    }
    return unplayed;
}

QString PlaylistImportLogic::uniquePlaylistName(const QString& base, const QSet<QString>& taken) {
    if (!taken.contains(base))
        return base;
    // Takes the first free number, gaps included: with "Mix" and "Mix 3" taken the answer is "Mix
    // 2". The set is finite, so the loop ends. When naming several playlists in a row, the caller
    // must add each result to `taken`.
    for (int n = 2;; ++n) {
        const QString candidate = base + QLatin1Char(' ') + QString::number(n);
        if (!taken.contains(candidate))
            return candidate;
    }
}

}  // namespace corvanel
