#pragma once
// The room a transaction needs on the install root's volume before it writes anything, and the
// refusal that names it when the volume lacks it.

#include <cstdint>
#include <string>

namespace orvane_install::journal {

// The journal's writes (each written beside the previous one before it replaces it), the staging
// names of its records and the backup folder's own sub-folders.
inline constexpr uint64_t journalReserve = 512 * 1024;

// What the transaction will write into its backup folder.
struct RoomNeeded {
    uint64_t staged = 0;             // the new files, staged before they replace the targets
    uint64_t copies = 0;             // the copies of the files they replace or delete
    uint64_t total = journalReserve; // both, each file rounded up to whole blocks, and the journal
};

// Counts one file of `size` bytes; `copy` for a backup copy, else a staged new file.
void countFile(RoomNeeded& room, uint64_t size, bool copy);

// The refusal text: the disk is full, how much this needs and how much is left; it says the
// original files stay as they were only when the transaction would have replaced or deleted some.
std::string diskFullText(const RoomNeeded& room, uint64_t available);

} // namespace orvane_install::journal
