// Forked work for the crash tests.
#include "child_work.h"

#include <cerrno>
#include <cstdio>
#include <exception>

#include <sys/wait.h>
#include <unistd.h>

namespace orvane::test {

std::string ChildEnd::describe() const {
    return exited ? "the child exited with " + std::to_string(code) : "the child did not exit on its own";
}

ChildEnd runInChildProcess(const std::function<int()>& work) {
    const pid_t child = ::fork();
    if (child < 0)
        return {};
    if (child == 0) {
        // Set before the work runs, so both catch paths leave with 125 and only a normal return
        // replaces it.
        int code = kChildThrew;
        try {
            code = work();
        } catch (const std::exception& failure) {
            std::fprintf(stderr, "the child's work threw: %s\n", failure.what());
        } catch (...) {
            std::fprintf(stderr, "the child's work threw something other than an exception\n");
        }
        // `_exit` skips exit handlers and stdio buffers, so the test runner's copied state is not
        // run or flushed twice; standard error is flushed by hand.
        std::fflush(stderr);
        ::_exit(code);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return {};
    // A child ended by a signal has no exit code, so the default end is returned: `exited` false,
    // `code` -1.
    if (!WIFEXITED(status))
        return {};
    return {true, WEXITSTATUS(status)};
}

} // namespace orvane::test
