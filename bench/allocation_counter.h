#pragma once
// Counts heap allocations of the whole benchmark process and of each thread (operator new is
// replaced).

#include <cstddef>

namespace orvane::bench {

size_t allocationCount();
// Heap allocations made by the calling thread.
size_t threadAllocationCount();

} // namespace orvane::bench
