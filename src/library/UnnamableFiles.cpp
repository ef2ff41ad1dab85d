/*
 * Finds media files, and in one case folders, whose names do not decode faithfully, and words the
 * notices about them. A folder can be walked, a path from a folder event matched against its
 * folder's listing, or a list of URLs tested by raw bytes. Each route collects readable names
 * through `add`, and `message` and `logLine` turn that list into text. The readable name serves
 * for display and for the extension test; wherever the disk is asked about a file, the raw bytes
 * of its path are used, since the decoded text does not lead back to it.
 */
#include "library/UnnamableFiles.h"

#include "library/MediaFileExpansion.h"
#include "model/LocalizationManager.h"
#include "platform/files/DirectoryListing.h"
#include "platform/files/FileNames.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include <sys/stat.h>

namespace corvanel {
namespace {

constexpr int kNamesShown = 5;

// Changed (written, or moved in: its status time) after `since`.
bool changedSince(const QByteArray& rawPath, const std::optional<QDateTime>& since) {
    if (!since)
        return true;
    struct stat info {};
    // A file that cannot be examined, for instance one removed since the listing, counts as
    // unchanged and is left out. Without `since` this check is not reached.
    if (::stat(rawPath.constData(), &info) != 0)
        return false;
    const qint64 changed = std::max<qint64>(info.st_mtime, info.st_ctime);
    // Compared in whole seconds and strictly: a `since` of 100.9 s counts as 100, so a file
    // changed at second 100 is left out and one changed at 101 is taken.
    return changed > since->toSecsSinceEpoch();
}

// Appends to `out` and recurses with `depth` one higher. A folder that cannot be listed adds
// nothing and does not stop the walk of its siblings. The limit of 64 levels ends the recursion
// even if the tree leads back into itself.
void collect(const QString& folder, bool subfolders, const std::optional<QDateTime>& since, UnnamableFiles& out,
             int depth = 0) {
    const auto entries = DirectoryListing::list(folder);
    if (!entries)
        return;
    for (const DirectoryEntry& entry : *entries) {
        if (entry.name.startsWith(QLatin1Char('.')))
            continue;
        // A folder whose own name is not faithful cannot be entered by path
        // either: its media files are its, named by the folder.
        if (entry.isDirectory()) {
            if (subfolders && entry.nameIsFaithful && depth < 64)
                collect(entry.path, true, since, out, depth + 1);
            continue;
        }
        // The tests on the entry itself come first, so the disk is asked for times just for the
        // few files that pass them.
        if (!entry.nameIsFaithful && !entry.isSpecial() && MediaFileExpansion::hasMediaExtension(entry.name) &&
            changedSince(entry.rawPath, since))
            out.add(entry.name);
    }
}

}  // namespace

// Names are compared as readable text, so two files whose bytes differ but decode to the same text
// share one entry.
void UnnamableFiles::add(const QString& readableName) {
    if (!names.contains(readableName))
        names << readableName;
}

void UnnamableFiles::merge(const UnnamableFiles& other) {
    for (const QString& name : other.names)
        add(name);
}

QString UnnamableFiles::message() const {
    const LocalizationManager& texts = LocalizationManager::shared();
    if (names.size() == 1)
        return LocalizationManager::fillPlaceholders(
            texts.localizedString(QStringLiteral("playlist.toast.unnamable.one")), {names.front()});
    // Seven names give the first five and then "…" as a sixth item; five or fewer are shown whole.
    QStringList shown = names.mid(0, kNamesShown);
    if (names.size() > kNamesShown)
        shown << QStringLiteral("…");
    return LocalizationManager::fillPlaceholders(texts.localizedString(QStringLiteral("playlist.toast.unnamable")),
                                                 {shown.join(QStringLiteral(", "))});
}

QString UnnamableFiles::logLine() const {
    return QStringLiteral("⚠️ Not imported, names not valid in the file name encoding: ") +
           names.join(QStringLiteral(", "));
}

UnnamableFiles UnnamableFiles::inFolder(const QString& folder, bool subfolders,
                                        const std::optional<QDateTime>& since) {
    UnnamableFiles out;
    collect(folder, subfolders, since, out);
    return out;
}

// The decoded path cannot be used to open the file, so the folder is listed again and each entry's
// decoded path compared with it. U+FFFD can also be a genuine character in a valid name, which is
// why its presence merely starts the search and `nameIsFaithful` decides.
UnnamableFiles UnnamableFiles::arrivedAt(const QString& path) {
    UnnamableFiles out;
    if (!path.contains(QChar::ReplacementCharacter))
        return out;
    const QString folder = QFileInfo(path).path();
    if (const auto entries = DirectoryListing::list(folder)) {
        for (const DirectoryEntry& entry : *entries)
            if (!entry.nameIsFaithful && entry.path == path && !entry.isDirectory() && !entry.isSpecial() &&
                MediaFileExpansion::hasMediaExtension(entry.name))
                out.add(entry.name);
    }
    return out;
}

UnnamableFiles UnnamableFiles::among(const QList<QUrl>& urls) {
    UnnamableFiles out;
    for (const QUrl& url : urls) {
        const std::optional<QByteArray> raw = FileNames::rawLocalPath(url);
        if (!raw)
            continue;
        if (FileNames::isFaithful(*raw))
            continue;
        // Only the name's own bytes are shown; a folder above it that is
        // not faithful either is shown as it reads.
        QByteArray name = *raw;
        // Without this, "/music/x/" would give an empty name below, as nothing follows its last
        // slash; with it the name is "x".
        while (name.endsWith('/'))
            name.chop(1);
        name = name.mid(name.lastIndexOf('/') + 1);
        const QString readable = FileNames::readable(name);
        struct stat info {};
        if (::stat(raw->constData(), &info) != 0)
            continue;
        // A folder is named whatever it holds, as its contents are not looked at here. Anything
        // else must be a regular file with a media extension, which keeps out pipes and devices.
        if (S_ISDIR(info.st_mode))
            out.add(readable + QLatin1Char('/'));
        else if (S_ISREG(info.st_mode) && MediaFileExpansion::hasMediaExtension(readable))
            out.add(readable);
    }
    return out;
}

}  // namespace corvanel
