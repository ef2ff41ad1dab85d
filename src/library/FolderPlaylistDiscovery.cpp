/*
 * Turns a folder tree into playlist offers whose names differ from one another. A depth-first walk
 * records the folders that directly hold media, within limits on number and depth. A second pass
 * names the records, because whether a folder name is shared is known only once the list is
 * complete. The list and the flag for a walk cut short go by reference through the recursion.
 */
#include "library/FolderPlaylistDiscovery.h"

#include "library/MediaFileExpansion.h"
#include "platform/notify/Console.h"

#include <QDir>
#include <QHash>

namespace corvanel {
namespace {

QString lastComponent(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    if (clean == QLatin1String("/"))
        return QString();
    return clean.mid(clean.lastIndexOf(QLatin1Char('/')) + 1);
}

QString parentComponent(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    // "/Music/Jazz" gives "Music"; "/Music" has its only slash at 0 and gives an empty string, so
    // it gets no parent prefix.
    return slash <= 0 ? QString() : lastComponent(clean.left(slash));
}

}  // namespace

QList<FolderPlaylistCandidate> FolderPlaylistDiscovery::folderPlaylistCandidates(
    const QString& rootPath, const QSet<QString>& existingPlaylistNames) {
    QList<FolderRecord> records;
    bool stoppedEarly = false;
    collectFolderCandidates(rootPath, 0, true, records, stoppedEarly);
    if (stoppedEarly)
        Console::print(QStringLiteral("⚠️ [FolderImport] Stopped early at %1 candidates (limit %2, depth %3); "
                                      "deeper or later folders were not offered.")
                           .arg(records.size())
                           .arg(kMaximumFolderCandidates)
                           .arg(kMaximumFolderDepth));
    return makeFolderPlaylistCandidates(records, existingPlaylistNames);
}

void FolderPlaylistDiscovery::collectFolderCandidates(const QString& folderPath, int depth, bool isRoot,
                                                      QList<FolderRecord>& records, bool& stoppedEarly) {
    // The limit counts folders recorded, not folders visited, and is tested before the folder is
    // listed. The flag thus says that a folder was not looked at, not that it held media.
    if (records.size() >= kMaximumFolderCandidates) {
        stoppedEarly = true;
        return;
    }
    const FolderScan scan = scanFolderForCandidate(folderPath);
    if (scan.mediaCount > 0)
        records << FolderRecord{folderPath, scan.mediaCount, isRoot};
    // The root has depth 0, so a folder at depth 4 is still counted itself and only its subfolders
    // are left out.
    if (depth >= kMaximumFolderDepth) {
        if (!scan.subfolderPaths.isEmpty())
            stoppedEarly = true;
        return;
    }
    QList<QUrl> subfolders;
    for (const QString& path : scan.subfolderPaths)
        subfolders << QUrl::fromLocalFile(path);
    // The order of the records decides which folders the limit cuts off and which of two equal
    // names gets a number, so it must not hang on the listing order.
    MediaFileExpansion::sortByFileName(subfolders);
    for (const QUrl& subfolder : subfolders)
        collectFolderCandidates(subfolder.toLocalFile(), depth + 1, false, records, stoppedEarly);
}

FolderPlaylistDiscovery::FolderScan FolderPlaylistDiscovery::scanFolderForCandidate(const QString& folderPath) {
    FolderScan scan;
    for (const DirectoryEntry& entry :
         MediaFileExpansion::listFolderContents(folderPath, QStringLiteral("folderCandidate"))) {
        if (entry.isDirectory()) {
            if (!entry.name.startsWith(QLatin1Char('.')))
                scan.subfolderPaths << entry.path;
            continue;
        }
        // A name no path reaches is no song of the folder (UnnamableFiles
        // names it when the folder is imported).
        if (entry.isSpecial() || !entry.nameIsFaithful)
            continue;
        // A placeholder counts by the name of the file it stands for. This comes before the test
        // for hidden names, so one whose own name starts with a dot can count too.
        if (const std::optional<QString> target = MediaFileExpansion::placeholderTargetName(entry.name)) {
            if (!target->isEmpty() && MediaFileExpansion::hasMediaExtension(*target))
                ++scan.mediaCount;
            continue;
        }
        if (entry.name.startsWith(QLatin1Char('.')))
            continue;
        if (MediaFileExpansion::hasMediaExtension(entry.name))
            ++scan.mediaCount;
    }
    return scan;
}

QList<FolderPlaylistCandidate> FolderPlaylistDiscovery::makeFolderPlaylistCandidates(
    const QList<FolderRecord>& records, const QSet<QString>& existingPlaylistNames) {
    QHash<QString, int> sharing;
    for (const FolderRecord& r : records)
        ++sharing[lastComponent(r.folderPath)];
    QSet<QString> used;
    QList<FolderPlaylistCandidate> candidates;
    for (const FolderRecord& r : records) {
        const QString component = lastComponent(r.folderPath);
        const QString base = component.isEmpty() ? QStringLiteral("Folder") : component;
        const QString parent = parentComponent(r.folderPath);
        // "/M/A/Live" and "/M/B/Live" share "Live" and become "A - Live" and "B - Live".
        QString name = sharing.value(component) > 1 && !parent.isEmpty() ? parent + QStringLiteral(" - ") + base
                                                                         : base;
        // The parent may be shared as well: "/M/X/A/Live" and "/M/Y/A/Live" both give "A - Live",
        // and the second becomes "A - Live (2)".
        if (used.contains(name)) {
            for (int n = 2;; ++n) {
                const QString numbered = QStringLiteral("%1 (%2)").arg(name).arg(n);
                if (!used.contains(numbered)) {
                    name = numbered;
                    break;
                }
            }
        }
        used.insert(name);
        // Names of existing playlists only set the flag; they do not change the name offered.
        candidates << FolderPlaylistCandidate{QUrl::fromLocalFile(r.folderPath), name, r.directMediaCount, r.isRoot,
                                              existingPlaylistNames.contains(name)};
    }
    return candidates;
}

}  // namespace corvanel
