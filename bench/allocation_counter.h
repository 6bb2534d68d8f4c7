#pragma once
// Counts heap allocations of the whole benchmark process and of each thread (operator new is
// replaced).

#include <cstddef>

namespace orvane::bench {

size_t allocationCount();
// Heap allocations made by the calling thread.
size_t threadAllocationCount();
// While on, the calling thread's allocations print their call stacks to stderr, as many as the
// environment variable ORVANE_ALLOC_TRACE says (none without it).
void traceThreadAllocations(bool on);

} // namespace orvane::bench
