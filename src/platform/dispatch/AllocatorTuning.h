#pragma once

namespace corvanel {

// Keeps freed blocks of up to a few MiB in the allocator instead of giving
// them back to the kernel at once. Readers on the pool decode multi-megabyte
// covers; with glibc's defaults each thread's heap is trimmed after every
// one and the next decode faults its pages in again, which doubled the CPU
// time of a pooled import. Call once, before threads start.
void tuneAllocator();

}  // namespace corvanel
