// The install tree's retried changes: replace a target by a staged file, remove a target, and make
// a file or folder durable. Each attempt pins the identities it sees; retries must see the same.
#include "shared/install_tree/trusted_install_tree.h"

#include "platform/file_information.h"
#include "shared/install_tree/acl_trust.h"
#include "shared/install_tree/occupant_probe.h"
#include "shared/install_tree/path_rules.h"
#include "shared/install_tree/tree_texts.h"
#include "shared/install_tree/windows_failure.h"
#include "shared/ledger/payload_targets.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace orvane_win_security {

namespace fs = std::filesystem;
using orvane_replace_retry::AttemptResult;
using orvane_replace_retry::Failure;
using orvane_replace_retry::Pins;
using orvane_replace_retry::Report;

namespace {

// Opens an existing regular file of the tree for reading; a link or anything but a regular file
// stops the operation. An open that fails is the attempt's failure at `step`.
AttemptResult openRegular(int folderFd, const std::string& name, uint32_t step, platform_files::File& file) {
    // An empty result means success, with the open handle in `file`. A returned Failure is a step
    // that couldn't be done; a wrong kind of file or a refused permission check is thrown instead.
    int error = 0;
    file = platform_files::openFileAt(folderFd, name, platform_files::FileAccess::Read, error);
    if (!file.valid()) {
        // ELOOP is how an open that doesn't follow links reports that the name is one.
        if (error == ELOOP)
            throw std::runtime_error(kNotRegularFile);
        return Failure{step, codeOf(error)};
    }
    platform_files::FileStatus status;
    // Asked of the open handle, so the answer is about the file that was opened, whatever the name
    // leads to by now.
    if (!platform_files::statusOf(file.fd(), status, error) || !status.regular)
        throw std::runtime_error(kNotRegularFile);
    requireTrustedAcl(file.fd(), false, orvane_acl::file, 0, false, false);
    return std::nullopt;
}

// Records the identity on the first attempt, or requires the recorded one.
void pinIdentity(orvane_win_security::FileIdentity& pinned, bool& known, const FileIdentity& seen,
                 const char* changed) {
    // The flag is separate from the identity because "absent" is pinned too, as an empty
    // FileIdentity. A target that was absent on the first attempt and exists on the second
    // therefore counts as changed.
    if (!known) {
        pinned = seen;
        known = true;
    } else if (pinned != seen) {
        throw std::runtime_error(changed);
    }
}

// The name inside the folder still leads to the file that was opened and pinned.
void requireEntryIs(int folderFd, const std::string& name, const FileIdentity& identity, const char* changed) {
    // Looks the name up again and compares device and inode. A missing entry, or one that is no
    // longer a regular file, fails in the same way as a different file.
    platform_files::FileStatus entry;
    int error = 0;
    if (!platform_files::statusAt(folderFd, name, entry, error) || !entry.regular || entry.device != identity.volume ||
        entry.inode != identity.fileIndex)
        throw std::runtime_error(changed);
}

// Opens the file to be moved or deleted and pins its identity in the source slot.
AttemptResult openSource(int folderFd, const std::string& name, Pins& pins, FileIdentity& identity) {
    // The handle is local to this function; callers go on with `identity` and must check the name
    // against it again before they act on it.
    platform_files::File file;
    if (AttemptResult failed = openRegular(folderFd, name, orvane_replace_retry::source_open, file))
        return failed;
    identity = fileIdentity(file.fd());
    pinIdentity(pins.source, pins.sourceKnown, identity, kStagedChanged);
    return std::nullopt;
}

// Narrows the pinned staged file to its owner before it takes the place of an owner-only target.
void restrictToOwner(int folderFd, const std::string& name, const FileIdentity& identity) {
    int error = 0;
    const platform_files::File file =
        platform_files::openFileAt(folderFd, name, platform_files::FileAccess::Read, error);
    // The name is opened anew, so it must first be shown to lead to the pinned file.
    if (!file.valid() || fileIdentity(file.fd()) != identity)
        throw std::runtime_error(kStagedChanged);
    // Works on the handle, not the name, so the mode 0600 lands on the file just compared.
    if (::fchmod(file.fd(), S_IRUSR | S_IWUSR) != 0)
        throw errnoFailure("无法把安装文件设为仅本人可读：" + name, errno);
}

const char* replacePrefix(uint32_t step) {
    switch (step) {
    case orvane_replace_retry::target_stat:
        return "无法检查原插件目标：";
    case orvane_replace_retry::target_open:
        return "无法锁定原插件目标：";
    case orvane_replace_retry::source_open:
        return "无法锁定待提交安装文件：";
    default:
        return "无法以固定目录句柄提交插件文件：";
    }
}

} // namespace

// The common frame of replace, remove and flush: it hands `attempt` to the retry loop together
// with what the loop needs to probe, recheck, wait and record. `first` is the file the operation
// starts from; remove and flush pass the target for both.
template <class Attempt>
Report TrustedInstallTree::runCommit(orvane_replace_retry::Op op, const fs::path& first, const fs::path& target,
                                     Attempt attempt) {
    const bool restoring = first.filename().native().starts_with("restore-");
    // Without a recheck callback there are no retries, because the target must be examined again
    // between attempts.
    const bool retries = static_cast<bool>(recheck);
    const auto probeFor = [&](const Failure& failure) {
        // The staged file is probed only when a replace couldn't open it; any other failure
        // concerns the target.
        const bool stage = op == orvane_replace_retry::replace && failure.step == orvane_replace_retry::source_open;
        return probeFile(stage ? first : target, stage);
    };
    return orvane_replace_retry::run(
        op, diagnosticTargetId(target), restoring, retries, attempt, probeFor, [&] { recheck(target); },
        [](uint32_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); },
        orvane_replace_retry::trace());
}

// Ends in one of three ways: the target is pinned as present, pinned as absent, or a Failure is
// returned. It throws when the target isn't a regular file or differs from an earlier attempt.
AttemptResult TrustedInstallTree::pinTarget(const fs::path& target, Pins& pins) {
    const fs::path normal = keyPath(target);
    const int folderFd = parentHandle(normal);
    const std::string name = normal.filename().native();
    platform_files::FileStatus status;
    int error = 0;
    if (!platform_files::statusAt(folderFd, name, status, error)) {
        // Only an error that means "not there" counts as absence. Anything else, such as a denied
        // lookup, leaves the question open and must not let the replace treat the target as free.
        if (!platform_files::isMissingError(error))
            return Failure{orvane_replace_retry::target_stat, codeOf(error)};
        pinIdentity(pins.target, pins.targetKnown, FileIdentity{}, kTargetChanged);
        return std::nullopt;
    }
    // Checked by name before opening, so a folder, pipe or device found here isn't opened at all.
    if (!status.regular)
        throw std::runtime_error(kNotRegularFile);
    platform_files::File file;
    if (AttemptResult failed = openRegular(folderFd, name, orvane_replace_retry::target_open, file))
        return failed;
    pins.targetReadOnly = platform_files::readOnlyAttribute(file.fd());
    pinIdentity(pins.target, pins.targetKnown, fileIdentity(file.fd()), kTargetChanged);
    return std::nullopt;
}

// One complete attempt: check both paths, pin target and source, then rename. `pins` belongs to
// the caller and lasts across attempts, while everything else is worked out anew each time.
AttemptResult TrustedInstallTree::replaceOnce(const fs::path& source, const fs::path& target, Pins& pins) {
    requireInside(source);
    requireLeafName(source);
    requireInside(target);
    requireLeafName(target);
    const fs::path staged = keyPath(source);
    const fs::path normal = keyPath(target);
    // Both parent folders must be prepared before pinTarget and parentHandle use their handles.
    prepareParents(staged.parent_path());
    prepareParents(normal.parent_path());
    if (AttemptResult failed = pinTarget(normal, pins))
        return failed;

    const int stagedFolder = parentHandle(staged);
    const std::string stagedName = staged.filename().native();
    FileIdentity identity;
    if (AttemptResult failed = openSource(stagedFolder, stagedName, pins, identity))
        return failed;

    const int targetFolder = requirePinned(normal.parent_path()).handle.fd();
    const std::string targetName = normal.filename().native();
    // Done before the rename, so the file never stands under its final name with wider
    // permissions. The rule is asked with the path relative to the root.
    if (orvane_install::ownerOnlyTarget(normal.lexically_relative(root_)))
        restrictToOwner(stagedFolder, stagedName, identity);
    // Both names still lead to the pinned files at the moment of the rename. Only trusted
    // principals can change the pinned, checked folders in between.
    requireEntryIs(stagedFolder, stagedName, identity, kStagedChanged);
    if (pins.target.present)
        requireEntryIs(targetFolder, targetName, pins.target, kTargetChanged);
    // An absent target must stay absent: a file that appeared meanwhile is never overwritten.
    const unsigned flags = pins.target.present ? 0U : RENAME_NOREPLACE;
    // With flags 0 the rename replaces the target in one step, so readers see either the old file
    // or the new one. With RENAME_NOREPLACE it fails if a file has appeared; a further attempt
    // would then find it in pinTarget and throw, because absence was pinned.
    if (::renameat2(stagedFolder, stagedName.c_str(), targetFolder, targetName.c_str(), flags) != 0)
        return Failure{orvane_replace_retry::commit, codeOf(errno)};
    return std::nullopt;
}

// The target fills both pin slots, since it is also the file being acted on. If it doesn't exist,
// pinTarget succeeds with an absent pin and openSource then returns the Failure, so removing a
// missing file isn't reported as done.
AttemptResult TrustedInstallTree::removeOnce(const fs::path& target, Pins& pins) {
    requireInside(target);
    requireLeafName(target);
    const fs::path normal = keyPath(target);
    prepareParents(normal.parent_path());
    if (AttemptResult failed = pinTarget(normal, pins))
        return failed;

    const int folderFd = parentHandle(normal);
    const std::string name = normal.filename().native();
    FileIdentity identity;
    if (AttemptResult failed = openSource(folderFd, name, pins, identity))
        return failed;
    // unlinkat acts on a name and not on a handle, so the name is compared with the pinned file
    // right before it.
    requireEntryIs(folderFd, name, identity, kTargetChanged);
    if (::unlinkat(folderFd, name.c_str(), 0) != 0)
        return Failure{orvane_replace_retry::commit, codeOf(errno)};
    return std::nullopt;
}

void TrustedInstallTree::replace(const fs::path& source, const fs::path& target) {
    requireWritable();
    const Report report = runCommit(orvane_replace_retry::replace, source, target,
                                    [&](Pins& pins) { return replaceOnce(source, target, pins); });
    if (report.succeeded)
        return;
    // The message names the staged file only when opening it was the last step that failed,
    // matching the prefix chosen by replacePrefix.
    const fs::path& named = report.lastStep == orvane_replace_retry::source_open ? source : target;
    throw std::runtime_error(
        withSystemReason(replacePrefix(report.lastStep) + named.string(), static_cast<int>(report.lastError)) +
        report.explain());
}

void TrustedInstallTree::remove(const fs::path& target) {
    requireWritable();
    const Report report =
        runCommit(orvane_replace_retry::remove, target, target, [&](Pins& pins) { return removeOnce(target, pins); });
    if (report.succeeded)
        return;
    // Every step before the unlink, including a failed lookup, is reported as a failure to lock
    // the file.
    const char* prefix = report.lastStep == orvane_replace_retry::commit ? "无法按固定文件身份移除插件文件："
                                                                         : "无法锁定待移除插件文件：";
    throw std::runtime_error(withSystemReason(prefix + target.string(), static_cast<int>(report.lastError)) +
                             report.explain());
}

void TrustedInstallTree::flushDurable(const fs::path& path) {
    requireWritable();
    // Must come first: the lookups in pinned_ below rely on the folders it has pinned.
    inspectExisting(path);
    const fs::path normal = keyPath(path);
    int error = 0;
    // The root is known to be a folder and its parent lies outside the tree, so the lookup through
    // a pinned parent is skipped for it.
    if (!equalFullPath(normal, root_)) {
        const auto parent = pinned_.find(pathKey(normal.parent_path()));
        platform_files::FileStatus status;
        if (parent == pinned_.end())
            throw errnoFailure("待刷新事务路径不存在", ENOENT);
        if (!platform_files::statusAt(parent->second.handle.fd(), normal.filename().native(), status, error))
            throw errnoFailure("待刷新事务路径不存在", error);
        if (!status.directory) {
            flushFile(normal);
            return;
        }
    }
    // A folder: its entries and the metadata of its whole volume. inspectExisting pinned it.
    const platform_files::File folder(
        ::openat(requirePinned(normal).handle.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The calls run in this order and stop at the first that fails, so errno belongs to that one.
    if (!folder.valid() || ::fsync(folder.fd()) != 0 || ::syncfs(folder.fd()) != 0)
        throw errnoFailure("安装卷元数据刷新失败；未报告持久提交成功", errno);
}

void TrustedInstallTree::flushFile(const fs::path& path) {
    // Opened for reading: that is enough to flush it, and a running program's file can be flushed
    // too (opening it for writing would be refused).
    platform_files::File file;
    // Only the opening goes through the retry loop. `file` is declared outside the lambda so that
    // the handle of the successful attempt survives for the checks and the flush.
    const Report report = runCommit(orvane_replace_retry::flush_open, path, path, [&](Pins& pins) -> AttemptResult {
        // Both run again on every attempt. From pinTarget only the identity check counts here,
        // which throws on a change; a Failure it returns is dropped, and the open below decides
        // the attempt.
        inspectExisting(path);
        (void)pinTarget(path, pins);
        // Drops the handle an earlier attempt may have left before opening again.
        file = platform_files::File();
        int error = 0;
        file = platform_files::openFileAt(parentHandle(path), path.filename().native(),
                                          platform_files::FileAccess::Read, error);
        if (!file.valid())
            return Failure{orvane_replace_retry::commit, codeOf(error)};
        return std::nullopt;
    });
    if (!report.succeeded)
        throw errnoFailure("无法锁定事务刷新文件", static_cast<int>(report.lastError));
    platform_files::FileStatus status;
    int error = 0;
    // The checks are made on the handle that will be flushed, before flushing it.
    if (!platform_files::statusOf(file.fd(), status, error) || !status.regular)
        throw std::runtime_error(kNotRegularFile);
    requireTrustedAcl(file.fd(), false, orvane_acl::file, 0, false, false);
    // Tried once only: on Linux a second fsync can succeed after a failed one although the data
    // was lost, so a failure here must reach the caller.
    if (!platform_files::flush(file, error))
        throw errnoFailure("文件持久刷新失败", error);
}

} // namespace orvane_win_security
