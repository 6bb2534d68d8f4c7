// The first stage's hand-over to the private copy and the second stage's approved uninstall.
#include "maintenance/care/hand_over.h"

#include "maintenance/care/maintenance_platform.h"
#include "maintenance/care/parent_check.h"
#include "maintenance/care/tree_binding.h"
#include "maintenance/group/group_uninstall.h"
#include "maintenance/group/stale_hand_overs.h"
#include "platform/known_folders.h"
#include "platform/whole_file.h"
#include "shared/install_tree/trusted_install_tree.h"
#include "shared/install_tree/windows_failure.h"
#include "shared/journal/backup_retention.h"
#include "shared/ledger/file_mode.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/read_bytes.h"
#include "shared/maintenance/installation_traces.h"
#include "shared/maintenance/verified_start.h"
#include "shared/ownership/inspect_ownership.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace orvane_care {

namespace fs = std::filesystem;
using orvane_win_security::errnoFailure;

namespace {

constexpr uint64_t kRecordBound = 65536;
constexpr int kAcknowledgeWaitMs = 30000;
constexpr std::string_view kRecordName = orvane_install::handOverRecordName;

void gate(const StageContext& context) {
    elevationGate(context.roots);
}

// Pins the written copy: opened without following a link and compared with the own bytes. The
// copy lies in a private folder of the pinned tree, which only this user may change; the program
// is started from this very descriptor, never by its path.
platform_files::File pinCopy(const fs::path& copy, const orvane_install::Bytes& own) {
    platform_files::File pinned(::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    orvane_install::Bytes bytes;
    int error = 0;
    if (!pinned.valid() || !platform_files::readWhole(pinned, own.size(), bytes, error) || bytes != own)
        throw std::runtime_error("受保护的维护副本核对失败");
    return pinned;
}

// Waits until the copy has checked this process (a byte) or ended (end of the pipe), at most 30 s.
void awaitAcknowledgement(int fd) {
    pollfd item{fd, POLLIN, 0};
    while (::poll(&item, 1, kAcknowledgeWaitMs) < 0 && errno == EINTR) {
    }
}

// Once the uninstall committed, this copy's own folder (the program, already running, and the
// approval record) is of no further use: it goes, and the root with it when nothing else is left.
// True when it is gone.
bool clearOwnFolder(Lease& main, const fs::path& folder) {
    try {
        const orvane_install::MutationOps ops = main.ops();
        orvane_install::journal::discardBackup(main.root(), folder, main.guard(), ops, main.flush());
        if (ops.removeEmptyFolder)
            ops.removeEmptyFolder(main.root());
        return true;
    } catch (const std::exception&) {
        // The folder stays, for the next run to delete; the uninstall itself is done.
        return false;
    }
}

} // namespace

int handOver(const StageContext& context, orvane_maintenance::ReadySignal* ready) {
    // H1: the plug-in's sign that the user confirmed; a signal that is not mapped has no valid handle.
    if (ready && !ready->set())
        throw errnoFailure("维护确认回执失败，工作台保持打开", EBADF);
    // H2, H3.
    if (!waitForObsClosed(context.presenter))
        return kExitCancelled;
    gate(context);
    // H4: roll back what an interrupted run left, then inspect afresh.
    for (const auto& lease : *context.leases) {
        if (orvane_install::recoverAccountTransactions(lease->root(), lease->guard(), lease->ops(), lease->flush(),
                                                       lease->proof(), orvane_install::windowsAccountRecovery()))
            orvane_traces::removeInstallationTraces(orvane_traces::defaultIndexFile(),
                                                    platform_folders::userConfigHome());
        lease->reinspect();
        if (!lease->ownership().verified)
            throw std::runtime_error(lease->ownership().reason);
    }
    // H5 to H9: the approval text, the backup folder, the copy and the record.
    const std::string approval = approvedRoots(*context.leases);
    Lease& main = *context.main;
    gate(context);
    const fs::path backup = orvane_maintenance_platform::backupName(main.root());
    main.tree().createPrivateDirectory(backup);
    gate(context);
    const fs::path own = orvane_install::targetPath(orvane_install::maintenanceRow);
    const fs::path copy = backup / own.filename();
    main.tree().writeNew(copy, context.ownBytes, orvane_install::installedMode(own));
    main.proof().inspect(copy);
    gate(context);
    main.tree().writeNew(backup / kRecordName, orvane_install::bytesOf(approval));
    // H10: the pinned copy.
    const platform_files::File pinned(pinCopy(copy, context.ownBytes));
    // H11: the two descriptors the copy inherits: this process (a pidfd) and the pipe on which it
    // acknowledges its check of this process.
    const platform_files::File self(static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0u)));
    if (!self.valid())
        throw errnoFailure("无法固定维护父进程", errno);
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw errnoFailure("无法初始化维护进程继承", errno);
    const platform_files::File acknowledged(pipeEnds[0]);
    platform_files::File acknowledging(pipeEnds[1]);
    // H12: the second stage, started from the pinned descriptor with an argument vector.
    gate(context);
    try {
        const platform_files::File child(orvane_maintenance::startVerifiedProgram(
            pinned.fd(), std::string(orvane_install::targetPath(orvane_install::maintenanceRow).filename()),
            {"--uninstall", main.root().string(), "--parent-handle", "3"}, main.root(),
            {self.fd(), acknowledging.fd()}));
        acknowledging.close();
        // H13: an ended process's image cannot be read here, so this stage stays until its copy
        // has checked it (or ended), then ends without waiting for the copy's work.
        awaitAcknowledgement(acknowledged.fd());
    } catch (const std::system_error& e) {
        throw errnoFailure("无法启动独立维护进程；未移除插件", e.code().value());
    }
    return kExitHandedOver;
}

int uninstallApproved(const StageContext& context) {
    // S5.
    if (!waitForObsClosed(context.presenter))
        return kExitCancelled;
    // S6: the record beside the copy, compared byte for byte with what is seen now.
    Lease& main = *context.main;
    const fs::path record = context.ownPath.parent_path() / kRecordName;
    main.proof().inspect(record);
    std::error_code error;
    const uintmax_t size = fs::file_size(record, error);
    if (error || size > kRecordBound)
        throw std::runtime_error(error ? "发现的安装集合或文件在确认后发生变化，请重新打开维护助手确认；未移除插件"
                                       : "维护确认记录过大");
    const orvane_install::Bytes approved = orvane_install::readBytes(record);
    if (approved != orvane_install::bytesOf(approvedRoots(*context.leases)))
        throw std::runtime_error("发现的安装集合或文件在确认后发生变化，请重新打开维护助手确认；未移除插件");
    // S7, S8: one group over the leases, the gate before every removal and between the steps.
    const orvane_install::StepGate stepGate = [&context] { gate(context); };
    std::vector<orvane_install::MaintenanceRoot> roots;
    for (const auto& lease : *context.leases) {
        orvane_install::MutationOps ops = lease->ops();
        ops.remove = [remove = ops.remove, stepGate](const fs::path& target) {
            stepGate();
            remove(target);
        };
        roots.push_back({lease->root(), orvane_maintenance_platform::backupName(lease->root()), lease->guard(),
                         std::move(ops), &lease->proof(), lease->flush()});
    }
    const orvane_install::MaintenanceResult result =
        orvane_install::uninstallMany(roots, stepGate, stepGate, orvane_install::windowsAccountRecovery());
    // S9. What is left of the installation goes before the box tells of it, so a program ended
    // while the box shows leaves nothing behind and the box says only what is done.
    AfterUninstall after;
    after.configHome = platform_folders::userConfigHome();
    if (result.successful) {
        after.ownCopy = context.ownPath.parent_path();
        after.ownCopyGone = clearOwnFolder(main, after.ownCopy);
        after.tracesLeft = orvane_traces::removeInstallationTraces(orvane_traces::defaultIndexFile(), after.configHome);
        after.lockGone = context.lock && context.lock->removeFile();
    }
    platform_qt::BoxStyle style;
    style.icon = result.successful ? platform_qt::BoxIcon::Information : platform_qt::BoxIcon::Error;
    context.presenter({resultText(result, after), careCaption, style});
    return result.successful ? kExitUninstalled : kExitFailed;
}

} // namespace orvane_care
