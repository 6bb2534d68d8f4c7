#pragma once
// A scratch install root with recording guard, flush and mutation callbacks for the journal
// tests: every guarded path, flushed path and mutation is counted, and a mutation can be made to
// fail (or the process to end) once a given number of mutations has run.

#include "shared/journal/journal_record.h"

#include "scratch_folder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orvane::test {

inline const std::string kManifest(64, 'a');

struct JournalFixture {
    ScratchFolder scratch;
    std::filesystem::path root = scratch.path() / "root";
    std::filesystem::path backup = root / "orvane-color-backup-1";

    std::vector<std::filesystem::path> guarded;
    std::vector<std::filesystem::path> flushed;
    size_t mutations = 0; // mutation calls so far
    // When set, called with the mutation number (from 1) before each mutation runs.
    std::function<void(size_t)> beforeMutation;
    // Files written, replaced or removed, and folders created, that the guard had not seen first.
    std::vector<std::filesystem::path> unguarded;

    JournalFixture();

    orvane_install::PathGuard guard();
    orvane_install::FlushStep flush();
    orvane_install::MutationOps ops();
    // ops() that also measures the free room (`available`) and deletes backup folders and emptied
    // folders, as the installer's do; each deletion counts as a mutation.
    orvane_install::MutationOps retainingOps();
    uint64_t available = UINT64_MAX;

    std::filesystem::path target(size_t row) const;
};

} // namespace orvane::test
