// The maintenance tests' standard installation and stand-in OBS process.
#include "standard_install.h"

#include "maintenance/care/maintenance_platform.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/standard_folder.h"
#include "shared/ownership/inspect_ownership.h"
#include "shared/ownership/recorded_account.h"

#include "built_payload.h"
#include "failure_text.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace orvane::test {

namespace fs = std::filesystem;
using namespace orvane_install;

// Installs the built payload through installAccountRecorded, as a real run would, but with a
// guard, a flush and a receipt proof that accept everything. A failed install throws, so a test
// never starts on a half-made root.
StandardInstall::StandardInstall() {
    // Set before installRoot() is called, so that the standard folder is looked up under the
    // scratch configuration folder.
    setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    root = orvane_standard::installRoot();
    fs::create_directories(root);
    const PathGuard guard = [](const fs::path&) {};
    const FlushStep flush = [](const fs::path&) {};
    MutationOps ops;
    ops.prepareParents = prepareParentsExact;
    ops.createBackupDirectory = createBackupDirectoryExact;
    ops.write = writeExact;
    ops.replace = [](const fs::path& staged, const fs::path& target) { fs::rename(staged, target); };
    ops.remove = removeExact;
    const TrustedReceiptProof proof{[](const fs::path&) {}};
    // Inspected while the root is still empty; the install takes this result as its confirmed
    // starting state.
    const Ownership confirmed = inspectOwnership(root, guard, &proof);
    const journal::Outcome installed = installAccountRecorded(
        root, root / "orvane-color-backup-install", builtPayload(), guard, ops, flush, proof,
        [] { return std::string(32, '5'); }, 0, "", &confirmed);
    if (!installed.ok)
        throw std::runtime_error("fixture install failed: " + installed.message);
    // The installer creates program files executable; the recording writer of the fixture does not.
    fs::permissions(root / targetPath(maintenanceRow),
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
}

StandardInstall::~StandardInstall() {
    unsetenv("XDG_CONFIG_HOME");
}

// Starts a copy of sleep named "obs" that ends by itself after 30 seconds if nothing kills it.
StandInObs::StandInObs() {
    const fs::path program = scratch / "obs";
    fs::copy_file("/bin/sleep", program);
    pid = fork();
    if (pid == 0) {
        execl(program.c_str(), "obs", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The fork returns before the child has become "obs", so poll until requireClosed() objects to
    // it. After 200 tries of 10 ms, about 2 seconds, the constructor returns anyway.
    for (int tries = 0; tries < 200 && failureText([] { orvane_maintenance_platform::requireClosed(); }).empty();
         ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

StandInObs::~StandInObs() {
    kill(pid, SIGKILL);
    // Reaps the child so no zombie is left; until then its pid cannot be reused, so the kill above
    // cannot hit another process.
    waitpid(pid, nullptr, 0);
}

} // namespace orvane::test
