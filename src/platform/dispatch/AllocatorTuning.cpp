#include "platform/dispatch/AllocatorTuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <thread>

namespace corvanel {

void tuneAllocator() {
#if defined(__GLIBC__)
    // Both together: setting either one turns glibc's own adjustment off.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
    // One heap per core rather than glibc's eight: every decoder and
    // streaming thread of a session got a heap of its own, and what each
    // kept free added up from one video or stream to the next.
    mallopt(M_ARENA_MAX, std::max(2, int(std::thread::hardware_concurrency())));
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace corvanel
