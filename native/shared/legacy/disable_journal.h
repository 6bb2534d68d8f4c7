#pragma once
// The durable record of old module copies an install has renamed aside, written before and after
// every rename, so that a run cut off at any moment is finished by the next one: restored when
// the install did not go live, kept disabled when it did. Nothing is deleted or overwritten.

#include "shared/journal/mutation_ops.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane_legacy_flow {

inline constexpr std::string_view journalFileName = "LEGACY-MODULES.json";

namespace disable_state {
inline constexpr std::string_view disabling = "disabling"; // name chosen, rename may have happened
inline constexpr std::string_view disabled = "disabled";
inline constexpr std::string_view restoring = "restoring"; // restore chosen, rename may have happened
inline constexpr std::string_view restored = "restored";
inline constexpr std::string_view committed = "committed";
} // namespace disable_state

class DisableJournal {
public:
    // The journal file `file` (in the install's backup folder), written through ops and flushed.
    DisableJournal(std::filesystem::path file, orvane_install::MutationOps ops, orvane_install::FlushStep flush);

    // Records the module of this plug-in folder (by digest and disabled name) in this state,
    // durably, before returning.
    void record(const std::string& pluginDirectory, const std::string& sha256, const std::string& disabledName,
                std::string_view state);

    // Records a whole folder moved aside inside `parent` (by its volume and file number), durably.
    void recordFolder(const std::string& parent, const std::string& originalName, const std::string& retiredName,
                      uint64_t volume, uint64_t fileIndex, std::string_view state);

private:
    std::filesystem::path file_;
    orvane_install::MutationOps ops_;
    orvane_install::FlushStep flush_;
};

struct RecoveryResult {
    bool ok = true;
    size_t failures = 0;
    std::string message; // the first failure
};

// Finishes every unfinished entry of the journal: with `restore` each module or folder goes back
// to its original name, otherwise each stays aside and is marked committed. An entry whose files are
// not exactly as recorded (both names taken, neither, or other bytes) is left as found and
// reported. A journal with nothing unfinished writes nothing. `mutationAllowed` is the rule of
// Lease::mutationAllowed.
RecoveryResult recoverDisabledModules(const std::filesystem::path& file, bool restore,
                                      const orvane_install::MutationOps& ops, const orvane_install::FlushStep& flush,
                                      const std::function<bool()>& mutationAllowed);

} // namespace orvane_legacy_flow
