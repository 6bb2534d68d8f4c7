/*
 * Asks the scheduler for the calling thread's CPU mask (pid 0) and counts its set bits.
 */
#include "platform/process_affinity.h"

#include <sched.h>

namespace platform_process {

unsigned affinityProcessorCount() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return static_cast<unsigned>(CPU_COUNT(&set));
}

} // namespace platform_process
