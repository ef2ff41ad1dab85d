/*
 * Keeps the record of transcribed ranges for each track and moves it between memory and disk. A
 * write puts the record into a map shared by the whole process and queues a flush, which encodes
 * it and writes the file on a serial queue; a read asks that map first, then decodes the file.
 * Versions in the map tell a flush whether a newer record arrived while it was writing. Locks are
 * taken in one order: the store's own, then `fileMutex`, then the map's `mutex`. Merging and
 * loading treat a record in another language as no record.
 */
#include "transcription/TranscriptionCoverageStore.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/files/AppPaths.h"
#include "platform/files/RegularFile.h"
#include "transcription/TranscriptionCoverageMath.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QTimeZone>
#include <cmath>
#include <nlohmann/json.hpp>

namespace corvanel {
namespace {

// Seconds between 1970-01-01 and 2001-01-01, the reference of stored dates.
constexpr double kReferenceEpoch = 978307200.0;

// Exact comparison: "en" and "en-US" are different languages here, and an absent code matches only
// an absent code.
bool sameCode(const std::optional<QString>& a, const std::optional<QString>& b) { return a == b; }

// Records not on disk yet, by file, for every store of the process: the
// disk syncs of a write happen on the queue's thread, never the caller's.
struct PendingWrites {
    // Held briefly, so readers and writers of the map don't wait for a disk sync. A thread that
    // needs both locks takes `fileMutex` first; the reverse order could deadlock with `flush`.
    std::mutex mutex;  // the map
    std::mutex fileMutex;  // held while a file is written or removed
    // An entry stays here until its own version has been through a flush, so its presence also
    // means that a flush is queued or running.
    QHash<QString, std::pair<PersistedTranscriptionCoverage, quint64>> records;  // record, version
    quint64 nextVersion = 0;
    SerialQueue* queue = nullptr;
};

// Created on first use and not deleted, so the queue's thread can't meet a destroyed map or mutex
// during static destruction.
PendingWrites& pendingWrites() {
    static PendingWrites* writes = [] {
        auto* made = new PendingWrites;
        made->queue = new SerialQueue(QStringLiteral("com.corvanel.transcription-coverage"));
        // The records end on disk with the application, while its threads run.
        qAddPostRoutine([] { TranscriptionCoverageStore::waitForWrites(); });
        return made;
    }();
    return *writes;
}

// The record is copied out while the lock is held, because a flush may erase the entry right
// afterwards.
std::optional<PersistedTranscriptionCoverage> pendingRecord(const QString& path) {
    PendingWrites& writes = pendingWrites();
    std::lock_guard lock(writes.mutex);
    const auto it = writes.records.constFind(path);
    if (it == writes.records.constEnd())
        return std::nullopt;
    return it->first;
}

// Runs on the queue. It copies the record under the map's lock, writes the file without that lock,
// then takes it again to settle the entry. `fileMutex` is held throughout, so a removal falls
// wholly before or wholly after the write.
void flush(const QString& path, const QString& directory) {
    PendingWrites& writes = pendingWrites();
    std::lock_guard file(writes.fileMutex);
    PersistedTranscriptionCoverage record;
    quint64 version = 0;
    {
        std::lock_guard lock(writes.mutex);
        const auto it = writes.records.constFind(path);
        if (it == writes.records.constEnd())
            return;  // written by an earlier turn, or removed
        record = it->first;
        version = it->second;
    }
    // A failure isn't reported, and the entry is dropped below all the same; keeping it would make
    // `waitForWrites` loop for as long as the disk refuses.
    if (QDir().mkpath(directory))
        RegularFile::writeAtomically(path, TranscriptionCoverageStore::encode(record));
    std::lock_guard lock(writes.mutex);
    const auto it = writes.records.find(path);
    // Example: version 4 is being written when a merge stores version 5. The versions differ, so
    // the entry stays, still answers reads, and a new turn is queued for it. Erasing it
    // unconditionally would lose version 5.
    if (it != writes.records.end() && it->second == version)
        writes.records.erase(it);
    else if (it != writes.records.end())
        writes.queue->async([path, directory] { flush(path, directory); });  // a newer record came meanwhile
}

// Several records in quick succession cost few disk writes: each replaces the entry, and a flush
// takes whichever is there when its turn comes.
void schedule(const QString& path, const QString& directory, const PersistedTranscriptionCoverage& record) {
    PendingWrites& writes = pendingWrites();
    std::lock_guard lock(writes.mutex);
    // Must be read before the insert, which makes the path present in every case.
    const bool queued = writes.records.contains(path);
    writes.records.insert(path, {record, ++writes.nextVersion});
    if (!queued)  // else the queued write takes the latest record
        writes.queue->async([path, directory] { flush(path, directory); });
}

}  // namespace

TranscriptionCoverageStore::TranscriptionCoverageStore(std::optional<QString> directory)
    : directory_(directory ? *directory
                           : AppPaths::dataDir() + QStringLiteral("/TranscriptionCoverage")) {}

TranscriptionCoverageStore& TranscriptionCoverageStore::shared() {
    static TranscriptionCoverageStore store;
    return store;
}

// The upper-case form is part of the file name, so on a case-sensitive file system changing it
// would orphan the existing files. The path is also the key of the pending map.
QString TranscriptionCoverageStore::filePath(const QUuid& trackID) const {
    return directory_ + u'/' + trackID.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json");
}

// An absent language is left out, not written as null, since `decode` rejects a `languageCode`
// that isn't a string.
QByteArray TranscriptionCoverageStore::encode(const PersistedTranscriptionCoverage& record) {
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    if (record.languageCode)
        root["languageCode"] = record.languageCode->toStdString();
    nlohmann::ordered_json ranges = nlohmann::ordered_json::array();
    for (const TranscribedRange& r : record.ranges)
        ranges.push_back({{"start", r.start}, {"end", r.end}});
    root["ranges"] = std::move(ranges);
    // Seconds since 2001 with a fraction: ten seconds after midnight UTC on 2001-01-01 is
    // 978307210000 ms, stored as 10.0.
    root["updatedAt"] = double(record.updatedAt.toMSecsSinceEpoch()) / 1000.0 - kReferenceEpoch;
    return QByteArray::fromStdString(root.dump());
}

std::optional<PersistedTranscriptionCoverage> TranscriptionCoverageStore::decode(const QByteArray& data) {
    // With exceptions turned off, broken JSON gives a discarded value, which the object test below
    // rejects too.
    const nlohmann::json root = nlohmann::json::parse(data.begin(), data.end(), nullptr, false);
    if (!root.is_object())
        return std::nullopt;
    // Anything but a number becomes NaN, so a single `isfinite` test at the caller covers both a
    // wrong type and a bad value.
    const auto finiteNumber = [](const nlohmann::json& v) {
        return v.is_number() ? v.get<double>() : double(NAN);
    };
    PersistedTranscriptionCoverage out;
    if (const auto code = root.find("languageCode"); code != root.end()) {
        if (!code->is_string())
            return std::nullopt;
        out.languageCode = QString::fromStdString(code->get<std::string>());
    }
    const auto ranges = root.find("ranges");
    const auto updated = root.find("updatedAt");
    if (ranges == root.end() || !ranges->is_array() || updated == root.end())
        return std::nullopt;
    const double seconds = finiteNumber(*updated);
    // The bound keeps the conversion to whole milliseconds in range: 1e11 seconds is about 1e14
    // ms, far inside a qint64, whereas converting an oversized double would be undefined.
    if (!std::isfinite(seconds) || std::abs(seconds) > 1e11)
        return std::nullopt;
    out.updatedAt = QDateTime::fromMSecsSinceEpoch(qint64((seconds + kReferenceEpoch) * 1000.0), Qt::UTC);
    for (const nlohmann::json& item : *ranges) {
        // The members are checked first because indexing a const JSON object with a missing key is
        // undefined. One malformed item rejects the whole record.
        if (!item.is_object() || !item.contains("start") || !item.contains("end"))
            return std::nullopt;
        const double start = finiteNumber(item["start"]);
        const double end = finiteNumber(item["end"]);
        if (!std::isfinite(start) || !std::isfinite(end))
            return std::nullopt;
        // A reversed or empty range covers nothing.
        if (start < end)
            out.ranges << TranscribedRange{start, end};
    }
    return out;
}

// Expects the caller to hold `mutex_` and doesn't lock it itself, as the mutex isn't recursive;
// the same holds for `write`.
std::optional<PersistedTranscriptionCoverage> TranscriptionCoverageStore::read(const QUuid& trackID) const {
    if (trackID.isNull())
        return std::nullopt;
    // A record not on disk yet is the record.
    if (auto pending = pendingRecord(filePath(trackID)))
        return pending;
    const std::optional<QByteArray> data = RegularFile::read(filePath(trackID), kMaxFileBytes);
    return data ? decode(*data) : std::nullopt;
}

void TranscriptionCoverageStore::write(const QUuid& trackID, const PersistedTranscriptionCoverage& record) {
    // One bad range drops the whole write. The JSON library would print NaN or infinity as null,
    // and `decode` would then refuse the entire file.
    for (const TranscribedRange& r : record.ranges)
        if (!std::isfinite(r.start) || !std::isfinite(r.end))
            return;  // not writable as JSON numbers: the old file stays
    if (trackID.isNull())
        return;
    schedule(filePath(trackID), directory_, record);
}

// Ends when the map is empty after a turn of the queue. The map's lock is released before each
// `sync`, since the flushes being waited for need it.
void TranscriptionCoverageStore::waitForWrites() {
    PendingWrites& writes = pendingWrites();
    // A write may queue a newer one behind it: wait until none is left.
    for (;;) {
        writes.queue->sync([] {});
        std::lock_guard lock(writes.mutex);
        if (writes.records.isEmpty())
            return;
    }
}

// Nothing means no usable record for this language; an empty list means a record that exists but
// has no ranges.
std::optional<QList<TranscribedRange>> TranscriptionCoverageStore::loadCoverage(
    const QUuid& trackID, const std::optional<QString>& languageCode) const {
    std::lock_guard lock(mutex_);
    const auto record = read(trackID);
    if (!record || !sameCode(record->languageCode, languageCode))
        return std::nullopt;
    return record->ranges;
}

// Drops the earlier ranges and the earlier language without reading them.
void TranscriptionCoverageStore::replaceCoverage(const QUuid& trackID, const std::optional<QString>& languageCode,
                                                 double start, double end) {
    std::lock_guard lock(mutex_);
    write(trackID, {languageCode,
                    TranscriptionCoverageMath::mergedRanges({{start, end}},
                                                            TranscriptionCoverageMath::kStoredMergeTolerance),
                    QDateTime::currentDateTimeUtc()});
}

// Reading, merging and writing happen under one lock, so two merges through the same store can't
// overwrite each other's range.
void TranscriptionCoverageStore::mergeCoverage(const QUuid& trackID, const std::optional<QString>& languageCode,
                                               double start, double end) {
    std::lock_guard lock(mutex_);
    QList<TranscribedRange> ranges;
    // With 0 to 120 stored in German, merging 100 to 200 in English starts from an empty list and
    // stores only the English range.
    if (const auto record = read(trackID); record && sameCode(record->languageCode, languageCode))
        ranges = record->ranges;
    ranges << TranscribedRange{start, end};
    write(trackID, {languageCode,
                    TranscriptionCoverageMath::mergedRanges(ranges, TranscriptionCoverageMath::kStoredMergeTolerance),
                    QDateTime::currentDateTimeUtc()});
}

// The pending entry has to go as well as the file: otherwise reads would still find it and the
// queued flush would recreate the file. That flush later finds no entry and returns.
void TranscriptionCoverageStore::removeCoverage(const QUuid& trackID) {
    if (trackID.isNull())
        return;
    std::lock_guard lock(mutex_);
    const QString path = filePath(trackID);
    PendingWrites& writes = pendingWrites();
    // After a write in progress, before any queued: the file stays removed.
    std::lock_guard file(writes.fileMutex);
    {
        std::lock_guard pending(writes.mutex);
        writes.records.remove(path);
    }
    if (RegularFile::exists(path))
        RegularFile::remove(path);
}

}  // namespace corvanel
