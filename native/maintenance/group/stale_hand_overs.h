#pragma once
// The hand-over folders of the maintenance program (its private copy and the approval record, in a
// backup folder of their own) that no running program uses any more: a run killed before its copy
// cleared its folder leaves one behind. Every run that recovers the root deletes them.

#include "shared/journal/mutation_ops.h"

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace orvane_install {

// The files a hand-over folder holds.
inline constexpr std::string_view handOverRecordName = "approved-roots.json";
inline constexpr std::string_view handOverProgramName = "orvane-care";

// Whether some process of this system runs a program from `folder`. True too when the process
// list cannot be read, so nothing is deleted on a guess. `procRoot` is for tests.
bool programRunsFrom(const std::filesystem::path& folder, const std::filesystem::path& procRoot = "/proc");

// What a sweep did: how many folders it deleted, and whether every folder that should go went.
struct HandOverSweep {
    size_t deleted = 0;
    bool whole = true;
};

// Deletes every backup folder directly in the root that holds nothing but a hand-over's files
// (no journal, no group record) and from which no program runs. Never raises.
HandOverSweep sweepStaleHandOvers(const std::filesystem::path& root, const PathGuard& guard, const MutationOps& ops,
                         const FlushStep& flush);

// Deletes the installation's folders that are empty (a run that ended between removing the files
// and their folders left them), deepest first, then the root when nothing is left in it. Never
// raises.
void removeEmptiedFolders(const std::filesystem::path& root, const MutationOps& ops);

// The sweep above, then, when the sweep deleted a folder, the installation's folders left empty and
// the root when nothing else is in it (an uninstall whose maintenance program ended before it
// cleared its own folder). Every
// start of the installer's window and of the maintenance program runs this, and every recovery.
HandOverSweep clearEndedHandOvers(const std::filesystem::path& root, const PathGuard& guard, const MutationOps& ops,
                                  const FlushStep& flush);

} // namespace orvane_install
