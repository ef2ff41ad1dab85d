/*
 * Queues mono audio between a writer that must not wait and a reader that may. write() mixes
 * buffers down into the ring, and drain() copies chunks out, oldest first. One mutex guards the
 * ring and another the enabled flag, and no method holds both at once. The feed starts disabled,
 * so setEnabled(true) has to come before the first write that should count.
 */
#include "stage/LiveStreamPCMChunkMailbox.h"

#include "stage/LiveStreamAudioSamples.h"

#include <algorithm>
#include <cmath>

namespace corvanel {

// Every slot gets its full size here, so write() only overwrites samples and does not allocate.
LiveStreamPCMChunkMailbox::LiveStreamPCMChunkMailbox() : slots_(kSlotCount) {
    for (Slot& slot : slots_)
        slot.samples.assign(kMaximumFramesPerChunk, 0.0f);
}

void LiveStreamPCMChunkMailbox::write(const CapturedAudioBuffer& buffer) {
    {
        // This lock is released before the ring is touched. A buffer turned away here, or by the
        // format checks below, does not count as lost.
        std::unique_lock guard(enabledLock_, std::try_to_lock);
        if (!guard.owns_lock() || !enabled_)
            return;
    }
    if (buffer.frames < 1 || !(buffer.format.sampleRate > 0) || !std::isfinite(buffer.format.sampleRate) ||
        !LiveStreamAudioSamples::accepts(buffer))
        return;
    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) {
        lost_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    const double rate = buffer.format.sampleRate;
    int frame = 0;
    // A burst of short buffers fills the newest queued slot first, so a ring
    // of 16 slots holds 16 × 16384 frames however the stream cuts them.
    if (queuedCount_ > 0) {
        // The slot before writeIndex_ is the newest; adding kSlotCount keeps the index from going
        // negative when writeIndex_ is 0.
        Slot& last = slots_[size_t((writeIndex_ + kSlotCount - 1) % kSlotCount)];
        // A chunk carries a single sample rate, so a change of rate has to start a new slot.
        if (last.sampleRate == rate) {
            // With 16000 frames in the slot and 1024 arriving, room is 384; the other 640 go to
            // the next slot. A full slot gives 0, and the loop below takes the whole buffer.
            const int room = std::min(kMaximumFramesPerChunk - last.sampleCount, buffer.frames);
            for (int f = 0; f < room; ++f)
                last.samples[size_t(last.sampleCount + f)] = LiveStreamAudioSamples::mono(buffer, f);
            last.sampleCount += room;
            frame = room;
        }
    }
    while (frame < buffer.frames) {
        // Frames already stored from this buffer stay queued. The rest counts as one loss, however
        // long it is.
        if (queuedCount_ >= kSlotCount) {
            lost_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        const int m = std::min(buffer.frames - frame, kMaximumFramesPerChunk);
        Slot& slot = slots_[size_t(writeIndex_)];
        for (int f = 0; f < m; ++f)
            slot.samples[size_t(f)] = LiveStreamAudioSamples::mono(buffer, frame + f);
        slot.sampleCount = m;
        slot.sampleRate = rate;
        writeIndex_ = (writeIndex_ + 1) % kSlotCount;
        ++queuedCount_;
        frame += m;
    }
}

// Keeps going until the ring is empty, so chunks written while the handler runs are delivered by
// the same call.
void LiveStreamPCMChunkMailbox::drain(const std::function<void(Chunk&&)>& handler) {
    for (;;) {
        Chunk chunk;
        {
            std::lock_guard guard(lock_);
            if (queuedCount_ == 0)
                return;
            Slot& slot = slots_[size_t(readIndex_)];
            readIndex_ = (readIndex_ + 1) % kSlotCount;
            --queuedCount_;
            if (slot.sampleCount < 1 || !(slot.sampleRate > 0))
                return;
            chunk.samples.assign(slot.samples.begin(), slot.samples.begin() + slot.sampleCount);
            chunk.sampleRate = slot.sampleRate;
        }
        // Called with the lock released: a slow handler does not make write() fail its try-lock,
        // and the handler may itself call clear() or queuedCount().
        handler(std::move(chunk));
    }
}

void LiveStreamPCMChunkMailbox::setEnabled(bool enabled) {
    std::lock_guard guard(enabledLock_);
    enabled_ = enabled;
}

bool LiveStreamPCMChunkMailbox::isEnabled() {
    std::lock_guard guard(enabledLock_);
    return enabled_;
}

void LiveStreamPCMChunkMailbox::clear() {
    std::lock_guard guard(lock_);
    // Only the indices are reset; the slots keep their memory, and old samples are overwritten
    // when a slot is next used.
    readIndex_ = writeIndex_ = queuedCount_ = 0;
}

int LiveStreamPCMChunkMailbox::queuedCount() {
    std::lock_guard guard(lock_);
    return queuedCount_;
}

}  // namespace corvanel
