#pragma once
// Work run in a forked child process that ends there as a crash would: the child never returns
// into the test (an exception ends it with kChildThrew, its message on standard error), and the
// parent waits through interrupted waits.

#include <functional>
#include <string>

namespace orvane::test {

inline constexpr int kChildThrew = 125;

struct ChildEnd {
    bool exited = false; // false: a signal ended it, or it could not be started or waited for
    int code = -1;       // its exit code when it exited
    std::string describe() const;
};

// Runs `work` in a child process; the child exits with what it returns (or calls _exit itself).
ChildEnd runInChildProcess(const std::function<int()>& work);

} // namespace orvane::test
