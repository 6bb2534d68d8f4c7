#pragma once
// The installer's diagnostics file: the event log, the traces of ACL decisions, retried file
// replacements and old-module handling, the upgrade decision and a few read-only probes of the
// machine, written as one JSON file created new, flushed and read back.

#include "installer/setup_state.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace orvane_setup {

// The whole file's text (two-space indentation, keys in byte order). Throws on a JSON error.
std::string diagnosticsText(const Setup& setup);

// The "host_probes" section from OBS's configuration folder (its newest log and plug-in manager).
std::string hostProbesJson(const std::filesystem::path& obsConfigFolder);

// The "legacy_upgrade" section of a trace; only tries its lock.
std::string legacyTraceJson(const orvane_legacy_flow::Trace& trace);

struct ExportResult {
    bool ok = false;
    // The failure's errno: EEXIST for an existing file, EINVAL or EFBIG for a text that cannot be
    // made, EIO for a short write or a read-back that differs.
    uint32_t code = 0;
    std::string message; // the user text of a failure
};

// Writes the file at `path` (which must not exist) and proves its contents; logs stage 15.
ExportResult writeDiagnostics(Setup& setup, const std::filesystem::path& path);

} // namespace orvane_setup
