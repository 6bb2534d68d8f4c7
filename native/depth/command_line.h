#pragma once
// Reads the depth helper's command line: "--shm" block name, "--dir" model folder, "--parent"
// process id, given as option/value pairs.

#include <optional>
#include <span>
#include <string>

namespace gauge {

struct Arguments {
    std::string shm;
    std::string dir;
    long long parent = 0;
};

// The arguments after the program name. Empty when an option is unknown or lacks its value, or
// when the block name or folder is empty or the parent id is not above 0. A repeated option takes
// its last value.
std::optional<Arguments> parseArguments(std::span<const char* const> args);

// A process id read the way the C library's atoi reads: leading blanks, one sign, digits up to the
// first other character; no digits give 0. Saturates instead of overflowing.
long long parseProcessId(const std::string& text);

} // namespace gauge
