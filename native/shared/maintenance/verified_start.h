#pragma once
// Starts a program from the descriptor its bytes were verified through, never by re-opening its
// path: an argument vector (no shell), a working folder, only the standard descriptors and the
// ones named inherited. Returns a pidfd of the child for a watch.

#include <filesystem>
#include <string>
#include <vector>

namespace orvane_maintenance {

// arguments exclude the program name (argv[0] is the program's file name). The descriptors of
// `inherited` reach the child as 3, 4, ... in their order; every other descriptor is closed.
// Throws std::system_error (with the errno) when the program cannot be started (the child reports
// a failed execution back before this returns) or cannot be watched.
int startVerifiedProgram(int programFd, const std::string& programName, const std::vector<std::string>& arguments,
                         const std::filesystem::path& workingFolder, const std::vector<int>& inherited = {});

} // namespace orvane_maintenance
