#pragma once
// The follow-up questions and answers below an explanation, one small JSON
// file per thread (named by stableHashKey of the thread key). Any thread may
// call; each load and save holds the store's lock throughout.

#include <QList>
#include <QString>
#include <mutex>
#include <optional>

namespace corvanel {

struct PersistedFollowUpTurn {
    QString question;
    QString answer;
    friend bool operator==(const PersistedFollowUpTurn&, const PersistedFollowUpTurn&) = default;
};

class FollowUpThreadStore {
public:
    // Absent: AppPaths::dataDir() + "/FollowUpThreads".
    explicit FollowUpThreadStore(std::optional<QString> directory = std::nullopt);
    static FollowUpThreadStore& shared();
    static QString defaultDirectory();

    // Empty for a missing, unreadable, malformed or oversized file (or a folder).
    QList<PersistedFollowUpTurn> loadThread(const QString& key) const;
    // Replaces the thread; an empty list removes its file. Failures leave the
    // previous file in place.
    void saveThread(const QString& key, const QList<PersistedFollowUpTurn>& turns);

    QString filePath(const QString& key) const;
    const QString& directory() const { return directory_; }

    static constexpr qint64 kMaxFileBytes = 4 * 1024 * 1024;

private:
    QString directory_;
    mutable std::mutex mutex_;
};

}  // namespace corvanel
