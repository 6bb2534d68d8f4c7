#pragma once
// The depth client's process-wide configuration (set once) and its log lines.

#include <string>

namespace body_multi::depth_detail {

struct DepthConfig {
    bool set = false;
    std::string folder;
    std::string exe;
};

// A copy of the configuration, taken under the configuration mutex.
DepthConfig configSnapshot();

// The folder as stored: empty stays empty, an absolute folder stays exactly as given, a relative
// one is made absolute against the current folder and normalised (without a trailing separator);
// when that fails the folder is kept as given.
std::string absoluteFolder(const std::string& folder);

// Formats one line (cut at 511 bytes) and hands it to the configured sink, if any.
[[gnu::format(printf, 1, 2)]] void depthLog(const char* format, ...);

} // namespace body_multi::depth_detail
