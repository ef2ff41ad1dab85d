#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

namespace corvanel {

// Media files an import met whose names are not valid text in the locale's
// encoding (FileNames): no path Kavio can write reaches them, so they are
// not imported. They are named to the person, readably, with the reason,
// instead of being counted among the files that could not be read.
struct UnnamableFiles {
    QStringList names;  // readable names, each once, in the order met

    void add(const QString& readableName);
    void merge(const UnnamableFiles& other);
    bool isEmpty() const { return names.isEmpty(); }
    // What the person reads, in the interface language: the reason and the
    // names (the first few when there are many).
    QString message() const;
    // The console line: every name.
    QString logLine() const;

    // The media files directly in `folder` (and in its subfolders when
    // `subfolders`), hidden ones aside, whose names are not faithful; with
    // `since`, only those written or moved in after it.
    static UnnamableFiles inFolder(const QString& folder, bool subfolders = false,
                                   const std::optional<QDateTime>& since = std::nullopt);
    // Those of `urls` (dropped or chosen) that are such files, or folders
    // with such names (named with a trailing "/").
    static UnnamableFiles among(const QList<QUrl>& urls);
    // The file a folder event named `path` (its name decoded, so with
    // U+FFFD in it) when it is such a file.
    static UnnamableFiles arrivedAt(const QString& path);
};

}  // namespace corvanel
