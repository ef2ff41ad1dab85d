#pragma once
// Checkpoints of a connection's write-ahead log made by a worker with a
// connection of its own once the log has grown, never inside the commits of
// the connection itself: the checkpoint's disk syncs stay off the thread that
// commits there (the main thread's connection).

namespace corvanel {

class Database;

// Replaces SQLite's automatic checkpoint on `db`'s connection.
void checkpointInBackground(Database& db);
// Runs (and waits for) the checkpoints queued so far.
void waitForBackgroundCheckpoints();

}  // namespace corvanel
