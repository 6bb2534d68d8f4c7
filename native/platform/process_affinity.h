#pragma once
// Stand-in for GetProcessAffinityMask: how many logical processors the calling process may run on
// (taskset, a container's cpuset, a program started with an affinity).

namespace platform_process {

// The processors of the calling thread's affinity mask; 0 when it cannot be read.
unsigned affinityProcessorCount() noexcept;

} // namespace platform_process
