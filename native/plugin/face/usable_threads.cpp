/*
 * Settles a thread count from two processor counts, taking the smaller and treating zero as
 * unknown.
 */
#include "face/usable_threads.h"

#include "platform/process_affinity.h"

#include <algorithm>
#include <thread>

namespace orvane::face_detail {

unsigned usableThreads(unsigned affinity, unsigned hardware) {
    if (affinity == 0)
        return hardware;
    if (hardware == 0)
        return affinity;
    return std::min(affinity, hardware);
}

unsigned usableThreads() {
    // Worked out on the first call and then kept, so later affinity changes have no effect.
    static const unsigned threads =
        usableThreads(platform_process::affinityProcessorCount(), std::thread::hardware_concurrency());
    return threads;
}

} // namespace orvane::face_detail
