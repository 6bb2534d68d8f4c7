#pragma once
// Fails one chosen allocation (global operator new, any of its forms) on the calling thread with
// std::bad_alloc (a nothrow form returns null), so a test can walk the allocations of an operation
// and check what a failure there leaves behind.
// The object library that carries it replaces the global operator new and delete: link it only
// into the executables that use it.

#include <cstddef>
#include <functional>

namespace orvane::test {

// While alive, the nth allocation on this thread from now on (1 = the next) throws std::bad_alloc.
class FailingAllocation {
public:
    explicit FailingAllocation(size_t nth);
    ~FailingAllocation();
    FailingAllocation(const FailingAllocation&) = delete;
    FailingAllocation& operator=(const FailingAllocation&) = delete;

    // Whether the chosen allocation was reached and failed.
    bool fired() const;
};

// While alive, no allocation on this thread fails and none counts towards the armed one.
class AllocationFailurePause {
public:
    AllocationFailurePause();
    ~AllocationFailurePause();
    AllocationFailurePause(const AllocationFailurePause&) = delete;
    AllocationFailurePause& operator=(const AllocationFailurePause&) = delete;

private:
    size_t left_;
};

// Runs `operation` with its 1st, 2nd, ... allocation failing in turn and calls `check` after each
// run that reached its failing allocation, until a run finishes before reaching it. Returns how
// many allocations were failed.
size_t failEachAllocation(const std::function<void()>& operation, const std::function<void(size_t nth)>& check);

} // namespace orvane::test
