#pragma once
// Making sure the panel's web-view runtime is there before any plug-in file is written: version
// comparison, the probe's record, and the generic provisioning procedure that drives six
// callbacks in a fixed order (probe, stage, read back, verify, run, clean up), checking the
// installer's digest of the runtime installer before and after staging. It knows nothing of files
// or processes; the installer binds the callbacks.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orvane_webview2 {

// The runtime's state as the probe found it.
struct RuntimeProbe {
    uint32_t state = 2;  // 0 present (at least the minimum version), 1 missing or too old, 2 indeterminate
    std::string version; // present: the version found; missing: the highest too-old one, or empty
    std::string detail;  // empty when present; otherwise what the user is told
};

struct EnsureResult {
    bool ok = false;        // a usable runtime is present at the end
    bool installed = false; // the runtime installer ran and the post-check found the runtime
    uint32_t exitCode = 0;  // the runtime installer's exit code (0 when it never returned one)
    std::string version;
    std::string notes; // remarks that do not make the result fail, joined by "; "
    std::string error; // why ok is false
};

// The six steps, in the order they are called. Steps 2 to 6 report failures by throwing.
struct RuntimeOps {
    std::function<RuntimeProbe()> probe;
    std::function<void(const std::string& path, const std::vector<uint8_t>& bytes)> stage;
    std::function<std::vector<uint8_t>()> readBack;
    std::function<bool()> verifySignature;
    std::function<uint32_t()> run;
    std::function<void()> cleanup;
};

// The minimum runtime version the panel needs.
inline constexpr const char* kMinimumVersion = "92.0.902.49";

// -1, 0 or 1. A version is exactly four dot-separated unsigned 32-bit decimal parts; a malformed
// left side gives -1, then a malformed right side 1.
int compareVersions(const std::string& a, const std::string& b);

// Appends note to text with "; " between them; an empty note changes nothing.
void appendMessage(std::string& text, const std::string& note);

// Probes, and when the runtime is missing stages, checks and runs the carried runtime installer,
// then probes again. Never throws for failures of the callbacks after the first probe.
EnsureResult ensureRuntime(const std::vector<uint8_t>& bootstrapper, const std::string& expectedSha256,
                           const std::string& stagingPath, const RuntimeOps& ops);

} // namespace orvane_webview2
