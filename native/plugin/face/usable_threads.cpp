#include "face/usable_threads.h"

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace orvane::face_detail {

namespace {

// The CPUs of the calling thread's affinity mask; 0 when it cannot be read.
unsigned affinityThreads() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return 0;
}

} // namespace

unsigned usableThreads(unsigned affinity, unsigned hardware) {
    if (affinity == 0)
        return hardware;
    if (hardware == 0)
        return affinity;
    return std::min(affinity, hardware);
}

unsigned usableThreads() {
    static const unsigned threads = usableThreads(affinityThreads(), std::thread::hardware_concurrency());
    return threads;
}

} // namespace orvane::face_detail
