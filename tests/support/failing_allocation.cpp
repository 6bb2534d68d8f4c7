// The replaced global operator new and delete behind FailingAllocation: malloc and free, with a
// per-thread countdown to the allocation that fails. Every form is replaced, the nothrow and the
// aligned ones too: a form left out would still be the runtime's own (under AddressSanitizer its
// allocator), and the memory it gives would come back to the replaced delete (a library's nothrow
// new followed by a plain delete), a pair of allocators that do not match.
#include "failing_allocation.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

thread_local size_t countdown = 0; // allocations left until the failing one; 0: none armed
thread_local bool failed = false;

void* allocate(size_t size, size_t alignment = 0) {
    if (countdown != 0 && --countdown == 0) {
        failed = true;
        throw std::bad_alloc();
    }
    void* memory = nullptr;
    if (alignment == 0)
        memory = std::malloc(size == 0 ? 1 : size);
    else if (::posix_memalign(&memory, std::max(alignment, sizeof(void*)), size == 0 ? 1 : size) != 0)
        memory = nullptr;
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

void* allocateOrNull(size_t size, size_t alignment = 0) noexcept {
    try {
        return allocate(size, alignment);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

size_t alignmentOf(std::align_val_t alignment) {
    return static_cast<size_t>(alignment);
}

} // namespace

void* operator new(size_t size) {
    return allocate(size);
}
void* operator new[](size_t size) {
    return allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return allocateOrNull(size);
}
void* operator new(size_t size, std::align_val_t alignment) {
    return allocate(size, alignmentOf(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return allocate(size, alignmentOf(alignment));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, alignmentOf(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocateOrNull(size, alignmentOf(alignment));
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
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, size_t, std::align_val_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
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
