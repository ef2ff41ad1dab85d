/*
 * Keeps a set of track ids in memory behind one lazily made shared instance. Marking and clearing
 * change the set and then signal, so a slot that reads the set back sees the new state.
 */
#include "model/FileAvailabilityService.h"

#include "platform/notify/Console.h"
#include "platform/text/UuidText.h"

namespace corvanel {
namespace {
std::unique_ptr<FileAvailabilityService>& sharedInstance() {
    static std::unique_ptr<FileAvailabilityService> instance;
    return instance;
}
}  // namespace

FileAvailabilityService::FileAvailabilityService(QObject* parent) : QObject(parent) {}

FileAvailabilityService::~FileAvailabilityService() = default;

FileAvailabilityService& FileAvailabilityService::shared() {
    auto& instance = sharedInstance();
    // Also true after setShared(nullptr), so the next call starts over with an empty set.
    if (!instance)
        instance = std::make_unique<FileAvailabilityService>();
    return *instance;
}

void FileAvailabilityService::setShared(std::unique_ptr<FileAvailabilityService> service) {
    // Destroys the previous instance; references taken earlier from shared() must not be used
    // afterwards.
    sharedInstance() = std::move(service);
}

void FileAvailabilityService::markUnavailable(const QUuid& trackID) {
    // Looked up before the insert, so a track that fails repeatedly is logged once though each
    // failure signals.
    const bool inserted = !unavailableTrackIDs_.contains(trackID);
    unavailableTrackIDs_.insert(trackID);
    Q_EMIT unavailableTrackIDsChanged();
    if (inserted)
        Console::print(QStringLiteral("⚠️ 标记文件缺失：") + uuidText(trackID));
}

void FileAvailabilityService::markAvailable(const QUuid& trackID) {
    const bool removed = unavailableTrackIDs_.remove(trackID);
    Q_EMIT unavailableTrackIDsChanged();
    if (removed)
        Console::print(QStringLiteral("✅ 恢复文件可用：") + uuidText(trackID));
}

void FileAvailabilityService::clearUnavailableMarks(const QList<QUuid>& trackIDs) {
    for (const QUuid& id : trackIDs) {
        unavailableTrackIDs_.remove(id);
        // One signal per id, known or not: three ids send three, an empty list none.
        Q_EMIT unavailableTrackIDsChanged();
    }
    Console::print(QStringLiteral("🗑️ 已清除 %1 个文件可用性标记").arg(trackIDs.size()));
}

}  // namespace corvanel
