#pragma once

#include <QString>
#include <QStringList>

namespace corvanel {

// A ZIP archive of lyric files, each stored as "<folderInArchive>/<name>"
// with its name flagged UTF-8, read straight from `sourceFolder`. The
// archive is written to a temporary beside `destination` and renamed, so a
// failure leaves neither a partial archive nor the temporary. Blocks: run it
// on a worker thread.
class LyricsArchive {
public:
    static bool write(const QString& sourceFolder, const QStringList& names, const QString& folderInArchive,
                      const QString& destination, QString* error = nullptr);
};

}  // namespace corvanel
