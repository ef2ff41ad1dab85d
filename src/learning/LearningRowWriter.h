#pragma once
// The worker that writes a track's study rows (segments, tokens) off the main
// thread, in a unit of work with its own connection. Its saves reach the view
// context through the ChangeSets the callers hand back for mergeChanges.

#include <QString>
#include <atomic>
#include <memory>

namespace corvanel {

class ModelContext;
class SerialQueue;

class LearningRowWriter {
public:
    static LearningRowWriter& shared();

    SerialQueue& queue();
    // On the queue only: the unit of work over the store file at `path`,
    // opened on first use (and again when the path changes); null when the
    // file cannot be opened.
    ModelContext* context(const QString& path);
    // On the queue only: forgets the unit of work after a failure, so that
    // nothing of it stays pending.
    void rollback();

    // Replacements handed to the queue and not yet taken back (main thread):
    // a replacement on the main thread meanwhile waits for them first, so it
    // never works from rows they are replacing.
    void beginHandOff() { ++handedOff_; }
    void endHandOff() { --handedOff_; }
    // Waits for the queue's work when replacements are out (main thread).
    void settleBeforeMainThreadWrite();

private:
    LearningRowWriter();
    struct State;
    std::unique_ptr<State> state_;
    std::atomic<int> handedOff_{0};
};

}  // namespace corvanel
