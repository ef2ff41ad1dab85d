#pragma once

namespace corvanel {

// Keeps freed blocks of up to a few MiB in the allocator instead of giving
// them back to the kernel at once. Readers on the pool decode multi-megabyte
// covers; with glibc's defaults each thread's heap is trimmed after every
// one and the next decode faults its pages in again, which doubled the CPU
// time of a pooled import. Threads share one heap per core. Call once,
// before threads start.
void tuneAllocator();

// Gives the pages of freed blocks back to the kernel, in every thread's
// heap. What the tuning above keeps for the next decode would otherwise stay
// with the process after a video or a stream is gone: the heaps of the
// threads that decoded it hold hundreds of MiB over a session. For moments of
// rest (a media pipeline just went), never for every decode: it costs a walk
// of each heap.
void releaseFreedMemory();

}  // namespace corvanel
