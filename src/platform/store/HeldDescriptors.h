#pragma once

#include <QByteArray>

namespace corvanel {

// Descriptors of a store's files for what reads or sizes them beside SQLite.
// Closing any descriptor of a file drops every POSIX lock the process holds
// on it, SQLite's own included: another process then takes the store for
// unused, checkpoints it and deletes the log this one still commits to, and
// those commits are gone when this process ends. So a descriptor is opened
// once per file and closed only when its last holder lets go, after the
// connections that hold locks on the file have closed.
// The descriptor (read-write when allowed, else read-only), -1 when the file
// cannot be opened; each success is matched by one releaseDescriptor().
int holdDescriptor(const QByteArray& path);
void releaseDescriptor(const QByteArray& path);

}  // namespace corvanel
