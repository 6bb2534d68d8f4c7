#pragma once
// The depth helper's process exit codes; the plug-in reads them (and the block) to judge a start.

#include <cstdint>

namespace gauge {

enum ExitCode : std::int32_t {
    kExitStopped = 0,        // stop request, parent gone (or not there at start), failed wait
    kExitBadArguments = 2,   // wrong command line
    kExitRuntime = 3,        // the runtime library is missing or offers no version-23 table
    kExitModelMissing = 4,   // the depth model file is not in the folder
    kExitStartup = 5,        // any other start-up failure after the block was validated
    kExitBadBlock = 6,       // block or event cannot be opened, wrong size, magic or version
    kExitTooManyFailures = 8 // five failed requests in a row
};

// Thrown by start-up steps to end the program with `code`.
struct Fail {
    std::int32_t code;
};

} // namespace gauge
