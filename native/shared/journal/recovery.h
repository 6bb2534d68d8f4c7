#pragma once
// Brings an install root whose transaction did not finish back to one known state, from what the
// journal and the backup folder record and what is found on disk. Never guesses: every target
// and every needed backup copy is proved before anything changes.

#include "shared/journal/journal_record.h"

#include <filesystem>
#include <string>

namespace orvane_install::journal {

// Never raises: ok and consistent with an empty message when the root ends in one known state.
Outcome recover(const std::filesystem::path& root, const std::filesystem::path& backup, const PathGuard& guard,
                const MutationOps& ops, const FlushStep& flush, const std::string& manifest);

} // namespace orvane_install::journal
