#pragma once
// The two stages after the entry's checks. The first stage, once the user confirmed, signals the
// plug-in, waits for OBS to close, rolls back interrupted work, writes a private copy of itself
// and the approval record into a new backup folder and starts that copy from the descriptor it
// verified. The second stage compares a fresh inspection with the approval record byte for byte
// and runs the group uninstall.

#include "maintenance/boxes/helper_box.h"
#include "maintenance/care/care_lease.h"
#include "platform/named_mutex.h"
#include "shared/ledger/bytes.h"
#include "shared/maintenance/ready_event.h"

#include <filesystem>
#include <vector>

namespace orvane_care {

// What the entry hands to either stage.
struct StageContext {
    std::filesystem::path ownPath;
    orvane_install::Bytes ownBytes;
    Lease* main = nullptr;
    Leases* leases = nullptr;
    std::vector<std::filesystem::path> roots; // the leases' roots, in list order
    orvane_helper::Presenter presenter;
    platform_mutex::NamedMutex* lock = nullptr; // the single-instance lock, held
};

// Exit codes of the program.
inline constexpr int kExitUninstalled = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitCancelled = 2;
inline constexpr int kExitHandedOver = 3;

// The first stage after Yes: 3 once the copy runs, 2 when the user cancels the OBS wait. Throws
// the failure texts of each step.
int handOver(const StageContext& context, orvane_maintenance::ReadySignal* ready);

// The second stage after its checks: 0 or 1 after the result box, 2 when the user cancels the
// OBS wait. Throws when the approval record is too large or differs.
int uninstallApproved(const StageContext& context);

} // namespace orvane_care
