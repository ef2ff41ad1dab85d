/*
 * Keeps each thread as a JSON array of question and answer objects in a file of its own. Loading
 * and saving derive the path from the key and work under one lock, so a load never meets a
 * half-done save of the same store. Loading treats what it cannot read as an empty thread, and
 * saving returns without a report when a step fails.
 */
#include "learning/FollowUpThreadStore.h"

#include "platform/files/AppPaths.h"
#include "platform/text/JsonDecoding.h"
#include "platform/text/StableHashKey.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace corvanel {

FollowUpThreadStore::FollowUpThreadStore(std::optional<QString> directory)
    : directory_(directory.value_or(defaultDirectory())) {}

FollowUpThreadStore& FollowUpThreadStore::shared() {
    static FollowUpThreadStore store;
    return store;
}

QString FollowUpThreadStore::defaultDirectory() { return AppPaths::dataDir() + QStringLiteral("/FollowUpThreads"); }

QString FollowUpThreadStore::filePath(const QString& key) const {
    return directory_ + u'/' + stableHashKey(key) + QStringLiteral(".json");
}

QList<PersistedFollowUpTurn> FollowUpThreadStore::loadThread(const QString& key) const {
    std::lock_guard lock(mutex_);
    const QString path = filePath(key);
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return {};
    // One byte past the limit is requested, so a file that grew after the size check still shows
    // up as too large.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes)
        return {};
    QList<PersistedFollowUpTurn> turns;
    try {
        const json::Json value = json::parse(bytes);
        json::expectArray(value, QString());
        std::size_t index = 0;
        for (const json::Json& item : value) {
            // A position inside the JSON; it hides the file path of the same name.
            const QString path = json::indexPath(QString(), index++);
            json::expectObject(item, path);
            turns << PersistedFollowUpTurn{json::requiredString(item, "question", path),
                                           json::requiredString(item, "answer", path)};
        }
    } catch (const DecodingError&) {
        // One bad item also drops the turns already read.
        return {};
    }
    return turns;
}

void FollowUpThreadStore::saveThread(const QString& key, const QList<PersistedFollowUpTurn>& turns) {
    std::lock_guard lock(mutex_);
    const QString path = filePath(key);
    if (turns.isEmpty()) {
        if (QFileInfo(path).isFile())
            QFile::remove(path);
        return;
    }
    if (!QDir().mkpath(directory_))
        return;
    QByteArray bytes;
    try {
        json::Json array = json::Json::array();
        for (const PersistedFollowUpTurn& turn : turns)
            array.push_back({{"question", turn.question.toStdString()}, {"answer", turn.answer.toStdString()}});
        // Serialised before the file is opened, so a throw here leaves the old one untouched.
        bytes = QByteArray::fromStdString(array.dump());
    } catch (const json::Json::exception&) {
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit().
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}

}  // namespace corvanel
