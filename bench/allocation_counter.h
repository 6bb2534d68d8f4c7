#pragma once
// Counts heap allocations of the whole benchmark process (operator new is replaced).

#include <cstddef>

namespace orvane::bench {

size_t allocationCount();

} // namespace orvane::bench
