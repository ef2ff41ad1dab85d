#pragma once

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvanel {

// Gives the calling worker thread a lower share of the processor (a nice
// value of 10) for background work: it yields to what the user is doing but
// still moves on a busy machine, where the idle class would never run.
inline void lowerCurrentThreadPriority() {
    constexpr int kBackgroundNice = 10;
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    if (::getpriority(PRIO_PROCESS, thread) < kBackgroundNice)
        ::setpriority(PRIO_PROCESS, thread, kBackgroundNice);
}

}  // namespace corvanel
