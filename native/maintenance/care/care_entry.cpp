// The maintenance program's entry function.
#include "maintenance/care/care_entry.h"

#include "maintenance/care/care_command.h"
#include "maintenance/care/care_lease.h"
#include "maintenance/care/hand_over.h"
#include "maintenance/care/maintenance_platform.h"
#include "maintenance/care/own_identity.h"
#include "maintenance/care/parent_check.h"
#include "maintenance/group/stale_hand_overs.h"
#include "platform/known_folders.h"
#include "platform/named_mutex.h"
#include "shared/install_tree/path_rules.h"
#include "shared/install_tree/windows_failure.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/standard_folder.h"

#include <optional>
#include <stdexcept>

namespace orvane_care {

namespace fs = std::filesystem;
using platform_mutex::NamedMutex;

namespace {

// Carries an uninstall through two stages. The first checks the root, its own identity and its
// installed location, asks the user and hands over; the second, started with a parent handle,
// checks that parent, waits for its end and goes on without asking again. Both take the
// single-instance lock before a lease is made. Failures travel as exceptions to runCare, which
// owns the lock so that the stop box still appears under it.
NamedMutex takeSingleInstance() {
    NamedMutex::Outcome outcome{};
    NamedMutex mutex = NamedMutex::take(kSingleInstanceName, outcome);
    if (outcome != NamedMutex::Outcome::Taken)
        throw std::runtime_error("另一安装或维护窗口已打开，请先关闭后重试");
    return mutex;
}

bool confirmed(const std::string& text, const orvane_helper::Presenter& presenter) {
    platform_qt::BoxStyle style;
    style.icon = platform_qt::BoxIcon::Warning;
    style.buttons = platform_qt::BoxButtons::YesNo;
    // No is the preselected button, and whatever is not Yes, a box that could not be shown
    // included, counts as a refusal.
    style.secondDefault = true;
    return presenter({text, careCaption, style}) == platform_qt::BoxAnswer::Yes;
}

int run(const std::vector<std::string>& arguments, const orvane_helper::Presenter& presenter, NamedMutex& mutex) {
    const CareCommand command = parseCareCommand(arguments);
    const fs::path root = command.root.lexically_normal();
    orvane_standard::requireRoot(root);
    StageContext context;
    context.presenter = presenter;
    context.ownPath = ownPath();
    // The parent is checked and acknowledged before the wait for its end. The lock is the parent's
    // until then, so taking it earlier would fail as if another window were open.
    if (command.secondStage) {
        requireInstalledParent(command.parentHandle, root);
        requireBackupLocation(context.ownPath, root);
        acknowledgeParent();
        awaitParentEnd(command.parentHandle);
    }
    // Only now: in the second stage the first has released the lock by ending.
    mutex = takeSingleInstance();
    context.lock = &mutex;
    if (!orvane_maintenance_platform::elevated())
        throw std::runtime_error("维护程序只能以你自己的账户权限运行");
    // Time has passed since the first test, above all in the second stage's wait, so the root is
    // tested again before a lease opens it.
    orvane_standard::requireRoot(root);
    Lease main(root, presenter);
    context.main = &main;
    // The private copies of earlier runs that have ended go as this run starts; a copy that runs
    // (the second stage's own) stays.
    if (!command.secondStage)
        orvane_install::clearEndedHandOvers(main.root(), main.guard(), main.ops(), main.flush());
    main.proof().inspect(context.ownPath);
    context.ownBytes = ownImage();
    requireOwnIdentity(main.ownership(), context.ownBytes);
    std::optional<orvane_maintenance::ReadySignal> ready;
    // The private copy is not started from the installed target, and the command line allows it no
    // ready event, so these tests belong to the first stage.
    if (!command.secondStage) {
        if (!orvane_win_security::equalFullPath(
                context.ownPath, main.root() / orvane_install::targetPath(orvane_install::maintenanceRow)))
            throw std::runtime_error("维护助手必须从已验证安装位置启动");
        if (command.hasReadyEvent) {
            requireReadyEventName(command.readyEvent);
            int error = 0;
            // Opened before the user is asked, so a signal that cannot be opened stops the run
            // with nothing confirmed.
            ready = orvane_maintenance::ReadySignal::open(command.readyEvent, &error);
            if (!ready->valid())
                throw orvane_win_security::errnoFailure("无法打开维护确认回执，工作台不会关闭", error);
        }
    }
    Leases leases = inspectRoots(root, presenter);
    // The context holds plain pointers to the lock, the main lease and this list, so it must not
    // be used after run() returns.
    context.leases = &leases;
    std::vector<InspectedRoot> inspected;
    for (const auto& lease : leases) {
        context.roots.push_back(lease->root());
        inspected.push_back({lease->root(), lease->ownership()});
    }
    const std::optional<std::filesystem::path> configHome = platform_folders::userConfigHome();
    const std::string confirmation =
        confirmationText(inspected, configHome ? std::optional(profileFolder(*configHome)) : std::nullopt);
    if (command.secondStage)
        return uninstallApproved(context);
    if (!confirmed(confirmation, presenter))
        return kExitCancelled;
    return handOver(context, ready ? &*ready : nullptr);
}

} // namespace

int runCare(const std::vector<std::string>& arguments, const orvane_helper::Presenter& presenter) {
    // Stands outside the try block so that a lock taken in run() outlasts the unwinding. removal
    // is declared after it and is therefore destroyed first, while the mutex object still exists.
    NamedMutex mutex;
    // The lock file is this run's own: it goes when the run ends, whatever its end.
    struct LockFileRemoval {
        NamedMutex& mutex;
        ~LockFileRemoval() { mutex.removeFile(); }
    } removal{mutex};
    try {
        return run(arguments, presenter, mutex);
    } catch (const std::exception& e) {
        // The stop box is shown under the single-instance lock, taken now when it is not held.
        if (!mutex.held()) {
            // The outcome is not looked at: the stop box must appear even when another window
            // holds the lock.
            NamedMutex::Outcome ignored{};
            mutex = NamedMutex::take(kSingleInstanceName, ignored);
        }
        platform_qt::BoxStyle style;
        style.icon = platform_qt::BoxIcon::Error;
        presenter({stopText(e.what()), careCaption, style});
        return kExitFailed;
    }
}

} // namespace orvane_care
