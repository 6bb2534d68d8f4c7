#pragma once
// The depth client's process-wide configuration (set once) and its log lines.

#include <string>

namespace body_multi::depth_detail {

struct DepthConfig {
    bool set = false;
    std::string folder;
    std::string exe;
    std::string runtime; // the runtime library to load; empty: the folder's own
};

// A copy of the configuration, taken under the configuration mutex.
DepthConfig configSnapshot();

// The folder as stored: empty stays empty, an absolute folder stays exactly as given, a relative
// one is made absolute against the current folder and normalised (without a trailing separator);
// when that fails the folder is kept as given.
std::string absoluteFolder(const std::string& folder);

// The folder the helper is started with: the configured folder when no runtime is named or the
// folder already holds that runtime; otherwise a private folder (made once per process, readable
// by this user only, removed when the process ends) with links to the folder's depth model and to
// the runtime. Empty when that folder cannot be made.
std::string helperFolder(const DepthConfig& config);

// Formats one line (cut at 511 bytes) and hands it to the configured sink, if any.
[[gnu::format(printf, 1, 2)]] void depthLog(const char* format, ...);

} // namespace body_multi::depth_detail
