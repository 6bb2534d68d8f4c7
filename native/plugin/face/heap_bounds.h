#pragma once
// Bounds on the C library's heap for a process that runs the plug-in's workers. Every thread that
// allocates while another holds the heap's lock gets an arena of its own, and the C library makes
// up to eight per processor: the workers' threads (the sessions' pools, the side tasks, the row
// bands, the body and multi-person workers) each keep the freed frames, crops and tensors of their
// largest frame in their own arena, where no other thread reuses them.
#include <cstddef>

namespace orvane::face_detail {

// Arenas the process may have at most.
inline constexpr int kHeapArenas = 4;

// Caps the heap's arenas at kHeapArenas. Call it before the workers start: arenas already made stay.
// Returns false when the C library refused.
bool boundHeap() noexcept;

// Gives the pages of freed memory in every arena back to the system (after a burst of work, such as
// a worker's first frames or a stopped worker). Returns true when any memory was released.
bool releaseFreeHeap() noexcept;

} // namespace orvane::face_detail
