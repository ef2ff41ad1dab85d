#pragma once

namespace corvanel {

// The name of an SQLite VFS that is the system's default one, except that
// every region of a WAL index ("-shm" file) gets its disk blocks allocated
// before SQLite maps it. SQLite itself writes one byte per memory page,
// which on a file system with blocks smaller than a page leaves the rest of
// the page sparse: a later store into the mapping on a full disk then kills
// the process with SIGBUS. Here a full disk fails the mapping with
// SQLITE_FULL instead. Registered on first use; thread-safe.
const char* allocatedShmVfsName();

}  // namespace corvanel
