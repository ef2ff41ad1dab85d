#pragma once

#include <QString>
#include <optional>

class QUrl;

namespace corvanel {

// Identifies a media file by its size and the start of its content, whatever
// its name or folder: "v1:" + size + ":" + lower-case hexadecimal SHA-256 of
// the first min(size, 256 KiB) bytes. Archived tracks are found again by it.
class ContentFingerprint {
public:
    static constexpr qint64 kHashedPrefixBytes = 262144;

    // Nothing for anything but a readable, non-empty local file. Reads at
    // most 256 KiB; blocks on the disk, so callers stay off the main thread.
    static std::optional<QString> compute(const QUrl& url);
    static std::optional<QString> computeForPath(const QString& path);
};

}  // namespace corvanel
