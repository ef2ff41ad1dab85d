#pragma once
// One small JSON file per track recording which time ranges are transcribed
// and in which language. Any thread: each operation holds the store's lock
// from its first file access to its last. Files are written on a serial
// queue, atomically, the latest record of a file winning; until then every
// store of the process reads the record in memory. Removal is done at once.
// File errors are swallowed.

#include "transcription/TranscribedRange.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>
#include <mutex>
#include <optional>

namespace corvanel {

struct PersistedTranscriptionCoverage {
    std::optional<QString> languageCode;
    QList<TranscribedRange> ranges;
    QDateTime updatedAt;
};

class TranscriptionCoverageStore {
public:
    // Files larger than this are not coverage files.
    static constexpr qint64 kMaxFileBytes = 1 << 20;

    // `directory` absent: "TranscriptionCoverage" in the application-support folder.
    explicit TranscriptionCoverageStore(std::optional<QString> directory = std::nullopt);
    static TranscriptionCoverageStore& shared();

    QString directory() const { return directory_; }
    QString filePath(const QUuid& trackID) const;

    std::optional<QList<TranscribedRange>> loadCoverage(const QUuid& trackID,
                                                        const std::optional<QString>& languageCode) const;
    void replaceCoverage(const QUuid& trackID, const std::optional<QString>& languageCode, double start, double end);
    void mergeCoverage(const QUuid& trackID, const std::optional<QString>& languageCode, double start, double end);
    void removeCoverage(const QUuid& trackID);
    // Returns once every record written so far (by any store) is on disk.
    static void waitForWrites();

    // The record's JSON, and the strict reading of it (nothing for anything
    // malformed: wrong types, missing members, non-finite numbers).
    static QByteArray encode(const PersistedTranscriptionCoverage& record);
    static std::optional<PersistedTranscriptionCoverage> decode(const QByteArray& data);

private:
    std::optional<PersistedTranscriptionCoverage> read(const QUuid& trackID) const;
    void write(const QUuid& trackID, const PersistedTranscriptionCoverage& record);

    QString directory_;
    mutable std::mutex mutex_;
};

}  // namespace corvanel
