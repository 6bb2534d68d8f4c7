// The replaced global operator new and delete behind FailingAllocation: malloc and free, with a
// per-thread countdown to the allocation that fails.
#include "failing_allocation.h"

#include <cstdlib>
#include <new>

namespace {

thread_local size_t countdown = 0; // allocations left until the failing one; 0: none armed
thread_local bool failed = false;

void* allocate(size_t size) {
    if (countdown != 0 && --countdown == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

} // namespace

void* operator new(size_t size) {
    return allocate(size);
}
void* operator new[](size_t size) {
    return allocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, size_t) noexcept {
    std::free(memory);
}

namespace orvane::test {

FailingAllocation::FailingAllocation(size_t nth) {
    failed = false;
    countdown = nth;
}

FailingAllocation::~FailingAllocation() {
    countdown = 0;
}

bool FailingAllocation::fired() const {
    return failed;
}

AllocationFailurePause::AllocationFailurePause() : left_(countdown) {
    countdown = 0;
}

AllocationFailurePause::~AllocationFailurePause() {
    countdown = left_;
}

size_t failEachAllocation(const std::function<void()>& operation, const std::function<void(size_t nth)>& check) {
    for (size_t nth = 1;; ++nth) {
        bool fired = false;
        {
            const FailingAllocation failing(nth);
            operation();
            fired = failing.fired();
        }
        if (!fired)
            return nth - 1;
        check(nth);
    }
}

} // namespace orvane::test
