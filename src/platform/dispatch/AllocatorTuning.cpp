#include "platform/dispatch/AllocatorTuning.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvanel {

void tuneAllocator() {
#if defined(__GLIBC__)
    // Both together: setting either one turns glibc's own adjustment off.
    mallopt(M_MMAP_THRESHOLD, 16 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 32 * 1024 * 1024);
#endif
}

void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace corvanel
