#pragma once

#include "model/ManagedObject.h"

namespace corvanel {

// The message of a save that failed because the disk is full.
inline constexpr char kDiskFullMessage[] = "disk full: there is no space left to save the library";

// Whether a failed save failed because the disk (or the quota) is full.
inline bool isDiskFull(const ModelError& error) {
    constexpr int kSQLiteFull = 13;  // SQLITE_FULL
    return error.domain == QLatin1String("SQLite") && (error.code & 0xff) == kSQLiteFull;
}

}  // namespace corvanel
