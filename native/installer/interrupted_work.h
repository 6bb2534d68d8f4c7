#pragma once
// What an earlier run (of the installer or of the maintenance program) left unfinished in the
// standard folder, read without changing anything, and the sentences that tell the user: before
// the recovery (when the folder is looked at) and after it (in the result of the run that did it).

#include <cstddef>
#include <filesystem>
#include <string>

namespace orvane_setup {

struct InterruptedWork {
    size_t installs = 0;   // install or reinstall transactions cut off before they finished
    size_t uninstalls = 0; // uninstalls cut off before they were decided
    // An uninstall that committed but ended before it deleted its backups, now finished.
    bool uninstallFinished = false;
    bool any() const { return installs + uninstalls > 0; }
};

// The backup folders directly under root whose uninstall group is undecided or, without a group,
// whose transaction record is in a phase before "committed" or "rolled_back". A record that
// cannot be read counts as an install cut off. Links are not followed; nothing is written.
InterruptedWork findInterruptedWork(const std::filesystem::path& root);

// Before the recovery: what was cut off and what the next install or uninstall does about it.
std::string interruptedNotice(const InterruptedWork& work);
// The same, short enough for the window's caption.
std::string interruptedSummary(const InterruptedWork& work);
// After the recovery: what was cut off, what was done about it and whether this run's own work
// (`done`) then succeeded.
std::string recoveredNotice(const InterruptedWork& work, bool uninstallRun, bool done);
// The result page's line for a result text that holds a recovered notice; empty for one that
// holds none.
std::string recoveredLine(const std::string& status, bool uninstallRun);

// The words by which a result text shows that it holds a recovered notice.
inline constexpr const char* kRecoveredMark = "已先撤回";
// The words by which it shows that the run's own work succeeded after the recovery.
inline constexpr const char* kDoneAfterRecovery = "然后做了这次的";

} // namespace orvane_setup
