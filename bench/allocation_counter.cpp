// Replaces operator new to count heap allocations, and prints the call stacks of some of them on
// request.
#include "allocation_counter.h"

#include <cstdio>

#include <execinfo.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Each call of the replaced operator new raises a process-wide atomic count and a per-thread
// count, then passes the size to the tracer before malloc runs. The tracer prints only on threads
// that switched tracing on, while a budget shared by the process lasts. Memory comes from malloc,
// so the delete forms hand it to free.
std::atomic<size_t> allocations{0};
thread_local size_t threadAllocations = 0;
thread_local bool tracing = false;
thread_local bool inTrace = false;

// How many traced allocations still print their call stack (ORVANE_ALLOC_TRACE=N).
std::atomic<long> traceBudget{[] {
    const char* text = std::getenv("ORVANE_ALLOC_TRACE");
    return text ? std::atol(text) : 0L;
}()};

void traceAllocation(size_t size) {
    // The test order matters: only traced allocations outside a running trace spend the budget.
    // With ORVANE_ALLOC_TRACE=2, fetch_sub returns 2, 1, then 0, so two stacks print.
    if (!tracing || inTrace || traceBudget.fetch_sub(1, std::memory_order_relaxed) <= 0)
        return;
    // An operator new call made while printing would come back here; the flag ends that recursion.
    inTrace = true;
    void* frames[24];
    const int n = backtrace(frames, 24);
    char header[64];
    const int length = snprintf(header, sizeof header, "--- allocation of %zu bytes\n", size);
    if (length > 0)
        (void)!write(STDERR_FILENO, header, static_cast<size_t>(length));
    backtrace_symbols_fd(frames, n, STDERR_FILENO);
    inTrace = false;
}

} // namespace

void* operator new(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    ++threadAllocations;
    traceAllocation(size);
    // malloc(0) may return null, which would pass for exhaustion here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](size_t size) {
    return operator new(size);
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete[](void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}

namespace orvane::bench {

size_t allocationCount() {
    return allocations.load(std::memory_order_relaxed);
}

size_t threadAllocationCount() {
    return threadAllocations;
}

void traceThreadAllocations(bool on) {
    tracing = on;
}

} // namespace orvane::bench
