#pragma once
// How many hardware threads this process may run on, for sizing the analysis threads: a process
// confined to some cores (taskset, a container's cpuset, OBS started with an affinity) counts those
// alone, so the workers' threads do not outnumber the cores they share with the software renderer.

namespace orvane::face_detail {

// The threads of the process's CPU affinity, never more than the machine's; the machine's count
// when the affinity is unknown (0); 0 when neither is known.
unsigned usableThreads(unsigned affinityThreads, unsigned hardwareThreads);

// The same for this process, read once (from the thread that first asks).
unsigned usableThreads();

} // namespace orvane::face_detail
