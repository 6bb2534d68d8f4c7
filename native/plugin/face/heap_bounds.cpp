/*
 * Wraps two C library heap calls, giving true where they return 1.
 */
#include "face/heap_bounds.h"

#include <malloc.h>

namespace orvane::face_detail {

bool boundHeap() noexcept {
    return mallopt(M_ARENA_MAX, kHeapArenas) == 1;
}

bool releaseFreeHeap() noexcept {
    return malloc_trim(0) == 1;
}

} // namespace orvane::face_detail
