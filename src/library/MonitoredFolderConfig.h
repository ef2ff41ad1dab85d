#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace corvanel {

// One watched folder and the playlists it fills.
struct MonitoredFolderConfig {
    QString folderPath;
    QByteArray bookmarkData;
    QSet<QUuid> playlistIDs;
    QDateTime createdDate;
    std::optional<QDateTime> lastScannedDate;
    // False for a folder made a playlist of the files directly in it (a
    // folder import): files in its subfolders are not its own.
    bool includesSubfolders = true;

    bool operator==(const MonitoredFolderConfig&) const = default;

    // The stored form: one JSON object, member names the folder paths,
    // records with "folderPath", "bookmarkData" (Base64), "playlistIDs",
    // "createdDate" and "lastScannedDate" (seconds since 2001-01-01 UTC), and
    // "includesSubfolders" only when false.
    static QByteArray encode(const QMap<QString, MonitoredFolderConfig>& configs);
    // A record that cannot be read is skipped and its key listed in `skipped`;
    // nothing when the value is no JSON object at all.
    static std::optional<QMap<QString, MonitoredFolderConfig>> decode(const QByteArray& data,
                                                                      QStringList* skipped = nullptr);
};

}  // namespace corvanel
