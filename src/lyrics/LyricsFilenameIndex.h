#pragma once

#include <QMutex>
#include <QSet>
#include <QString>
#include <optional>

namespace corvanel {

// The names of the regular files in one folder, listed once between changes.
// Safe from any thread: a change may be announced off the main thread.
class LyricsFilenameIndex {
public:
    explicit LyricsFilenameIndex(QString folder) : folder_(std::move(folder)) {}

    const QString& folder() const { return folder_; }
    QSet<QString> names();
    // Lists the folder again at the next call of names().
    void drop();

private:
    const QString folder_;
    QMutex lock_;
    std::optional<QSet<QString>> names_;
};

}  // namespace corvanel
