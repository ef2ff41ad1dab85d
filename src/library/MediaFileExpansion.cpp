/*
 * Turns a mix of file and folder URLs into a flat list of media files, judged by extension. Files
 * are checked directly; folders are listed, filtered entry by entry and sorted by name. A folder
 * that lists as empty but is a cloud item gets a second, coordinated read. Cloud placeholders are
 * reported under the name of the file they stand for, so a result may name a file that is not on
 * disk yet.
 */
#include "library/MediaFileExpansion.h"

#include "model/MediaFormats.h"
#include "model/TrackSorting.h"
#include "platform/files/CloudItemProvider.h"
#include "platform/notify/Console.h"

#include <QFileInfo>
#include <algorithm>

namespace corvanel {
namespace {

const QString kPlaceholderSuffix = QStringLiteral(".icloud");

// Trailing slashes go first, so "/Music/Jazz/" gives "Jazz" and not an empty name. The root "/"
// gives an empty string.
QString lastPathComponent(const QString& path) {
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

DirectoryEntry entryForPath(const QString& path) {
    DirectoryEntry entry;
    entry.path = path;
    entry.name = lastPathComponent(path);
    const QFileInfo info(path);
    // Links are tested first because exists() follows them: a broken link would look absent, and a
    // working one would pass for its target.
    if (info.isSymLink()) {
        entry.kind = DirectoryEntry::Kind::symlink;
        entry.target = DirectoryListing::kindOf(path);
    } else if (info.exists()) {
        entry.kind = info.isDir() ? DirectoryEntry::Kind::directory
                                  : (info.isFile() ? DirectoryEntry::Kind::file : DirectoryEntry::Kind::special);
    }
    return entry;
}

}  // namespace

// Only the part after the last dot counts, in lower case: "Live.01.MP3" is looked up as "mp3". A
// name without a dot is refused.
bool MediaFileExpansion::hasMediaExtension(const QString& fileName) {
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    return MediaFormats::supportedMediaExtensions().contains(fileName.mid(dot + 1).toLower());
}

// No value means the name is not a placeholder; an empty string means it is one with nothing
// between dot and suffix, as ".icloud" itself. For ".Song.mp3.icloud", 16 characters less the dot
// and the 7 of the suffix leave the 8 of "Song.mp3".
std::optional<QString> MediaFileExpansion::placeholderTargetName(const QString& name) {
    if (!name.startsWith(QLatin1Char('.')) || !name.endsWith(kPlaceholderSuffix))
        return std::nullopt;
    if (name.size() <= 1 + kPlaceholderSuffix.size())
        return QString();
    return name.mid(1, name.size() - 1 - kPlaceholderSuffix.size());
}

// Results keep the order of `urls`, with a folder's sorted files standing in the folder's place.
// Duplicates are dropped within one folder scan, not between inputs.
QList<QUrl> MediaFileExpansion::expandToMediaFiles(const QList<QUrl>& urls) {
    QList<QUrl> files;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QFileInfo info(path);  // follows symbolic links
        if (!info.exists())
            continue;
        if (info.isDir()) {
            const QList<QUrl> found = scanFolder(path);
            files += found;
            Console::print(QStringLiteral("📂 Expanded folder '%1': found %2 media files")
                               .arg(lastPathComponent(path))
                               .arg(found.size()));
            continue;
        }
        if (!info.isFile())
            continue;  // a FIFO or device would block the reader
        if (hasMediaExtension(info.fileName()))
            files << url;
    }
    return files;
}

// Looks at the folder's own entries only: directories are skipped, not descended into.
QList<QUrl> MediaFileExpansion::scanFolder(const QString& folderPath) {
    QList<QUrl> found;
    QSet<QString> seen;
    for (const DirectoryEntry& entry : listFolderContents(folderPath, QStringLiteral("scanFolder"))) {
        // Entries that vanished since stay: the reader reports them as
        // skipped. Those whose names cannot be given back to the file system
        // are no file the reader could open (UnnamableFiles names them).
        if (entry.isDirectory() || entry.isSpecial() || !entry.nameIsFaithful)
            continue;
        collectMediaFile(entry, found, seen);
    }
    sortByFileName(found);
    return found;
}

// A failed read and an empty folder both return an empty list; only the console tells them apart.
// `context` is just a label for those messages.
QList<DirectoryEntry> MediaFileExpansion::listFolderContents(const QString& folderPath, const QString& context) {
    const QString name = lastPathComponent(folderPath);
    QString error;
    std::optional<QList<DirectoryEntry>> entries = DirectoryListing::list(folderPath, &error);
    if (!entries) {
        Console::print(QStringLiteral("❌ [FolderImport] Failed to scan folder '%1' (%2): %3").arg(name, context, error));
        return {};
    }
    // A plain listing with entries is final; the cloud is asked only when it came back empty.
    if (!entries->isEmpty())
        return *entries;
    const CloudItemProvider& cloud = CloudItemProvider::shared();
    if (!cloud.isCloudItem(folderPath))
        return {};
    const CloudItemProvider::CoordinatedListing listing = cloud.coordinatedListing(folderPath);
    if (listing.coordinationError) {
        Console::print(QStringLiteral("⚠️ [FolderImport] Coordinated folder read failed for '%1' (%2): %3")
                           .arg(name, context, *listing.coordinationError));
        return {};
    }
    if (listing.listingError) {
        Console::print(QStringLiteral("⚠️ [FolderImport] Coordinated folder enumeration failed for '%1' (%2): %3")
                           .arg(name, context, *listing.listingError));
        return {};
    }
    // The coordinated read yields bare paths, so each is examined to give the same kind of entry
    // as a plain listing.
    QList<DirectoryEntry> exposed;
    for (const QString& path : listing.entryPaths)
        exposed << entryForPath(path);
    if (!exposed.isEmpty())
        Console::print(QStringLiteral("☁️ [FolderImport] Coordinated folder read exposed %1 item(s): %2")
                           .arg(exposed.size())
                           .arg(name));
    return exposed;
}

void MediaFileExpansion::collectMediaFile(const DirectoryEntry& entry, QList<QUrl>& found, QSet<QString>& seen) {
    const QString& name = entry.name;
    if (const std::optional<QString> target = placeholderTargetName(name)) {
        if (target->isEmpty() || !hasMediaExtension(*target))
            return;
        // The folder part keeps its slash: "/m/.Song.mp3.icloud" less its name leaves "/m/", which
        // gives "/m/Song.mp3".
        const QString folder = entry.path.left(entry.path.size() - name.size());
        const QString path = folder + *target;
        // `seen` holds the final path, so a placeholder and its downloaded file count once,
        // whichever is listed first.
        if (seen.contains(path))
            return;
        seen.insert(path);
        found << QUrl::fromLocalFile(path);
        Console::print(QStringLiteral("☁️ Found cloud placeholder: ") + *target);
        return;
    }
    // Must come after the placeholder test, since placeholders begin with a dot too.
    if (name.startsWith(QLatin1Char('.')))
        return;  // hidden
    if (!hasMediaExtension(name) || seen.contains(entry.path))
        return;
    seen.insert(entry.path);
    found << QUrl::fromLocalFile(entry.path);
}

void MediaFileExpansion::sortByFileName(QList<QUrl>& urls) {
    // Names are compared many times: take each once.
    std::vector<std::pair<QString, QUrl>> keyed;
    keyed.reserve(size_t(urls.size()));
    for (const QUrl& url : urls)
        keyed.emplace_back(url.fileName(), url);
    // A stable sort, so names that compare equal keep the order in which they were found.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return localizedStandardCompare(a.first, b.first) < 0;
    });
    for (qsizetype i = 0; i < urls.size(); ++i)
        urls[i] = std::move(keyed[size_t(i)].second);
}

}  // namespace corvanel
