#pragma once
// The explicit undo of a committed uninstall transaction: every deleted file is proved still
// absent and its backup copy intact before the journal is turned back and the originals restored.

#include "shared/journal/journal_record.h"

#include <filesystem>
#include <string>

namespace orvane_install::journal {

// Never raises: a failure is an Outcome with ok false and the failure text.
Outcome rollbackCommittedDeletion(const std::filesystem::path& root, const std::filesystem::path& backup,
                                  const PathGuard& guard, const MutationOps& ops, const FlushStep& flush,
                                  const std::string& manifest);

} // namespace orvane_install::journal
