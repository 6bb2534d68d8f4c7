// The old-module lease: pinning, hashing, disabling by rename, restoring and committing.
#include "shared/legacy/module_lease.h"

#include "shared/ledger/redirection_guard.h"
#include "shared/ledger/sha256.h"
#include "shared/ledger/standard_folder.h"
#include "shared/legacy/legacy_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace orvane_legacy {

namespace fs = std::filesystem;

namespace {

// Holds one old module through open descriptors, accepts it by its digest, and moves it between
// its original and a disabled name inside the pinned folder. prepare may run once and fills in the
// folder chain, the open file, its identity and its digest. verify compares these with the disk
// again, and disable, restore and commit all pass through it. current_ tells verify under which
// name the folder must still show the same file, so it changes together with disabled_ after a
// rename. Once committed_ is set, requireMutation refuses further renames.
constexpr uint64_t kModuleBound = 0x10000000;
constexpr size_t kReadChunk = 0x100000;
const char* const kModuleChanged = "旧插件身份或内容已变化，未继续修改";
const char* const kReappeared = "旧插件停用后原位置又出现文件，已停止以防重复加载";

// The caller picks the kind because the same failing call means a system error before the read but
// a changed file after it.
uint64_t sizeOf(int fd, const char* failure, uint32_t kind) {
    struct stat info {};
    if (fstat(fd, &info) != 0)
        throw systemFailure(kind, failure, errno);
    return static_cast<uint64_t>(info.st_size);
}

// The name must be a single folder entry: a slash would let the rename leave the pinned folder,
// and a NUL would cut the name short at the system call.
bool validName(const std::string& name) {
    if (name.empty() || name.size() > 240 || name == "." || name == "..")
        return false;
    for (const char c : name)
        if (c == '/' || c == '\0')
            return false;
    return true;
}

} // namespace

std::string hashModule(int fd) {
    const uint64_t size = sizeOf(fd, "无法读取旧插件大小", system_call);
    if (size < 1 || size > kModuleBound)
        throw Failure(file_type, "旧插件大小超出已验证范围，未修改");
    orvane_install::Bytes bytes(size);
    // pread takes its own offset, so the descriptor's position plays no part and verify can hash
    // the same handle repeatedly. A file of 2.5 MiB is asked for as 1 MiB, 1 MiB and 0.5 MiB.
    for (uint64_t at = 0; at < size;) {
        const size_t ask = static_cast<size_t>(std::min<uint64_t>(kReadChunk, size - at));
        const ssize_t got = pread(fd, bytes.data() + at, ask, static_cast<off_t>(at));
        if (got < 0)
            throw systemFailure(system_call, "无法校验旧插件内容", errno);
        if (got == 0 || static_cast<size_t>(got) > ask)
            throw Failure(changed, "旧插件读取不完整，未修改");
        at += static_cast<uint64_t>(got);
    }
    // The loop stops at the first size, so a file that grew meanwhile shows up only here.
    if (sizeOf(fd, "旧插件在校验期间变化，未修改", changed) != size)
        throw Failure(changed, "旧插件在校验期间变化，未修改");
    return orvane_install::sha256(bytes);
}

std::string disabledName() {
    static std::atomic<unsigned long> serial{0};
    return detail::stampedName("orvane-prismo.so.norlite-disabled-", serial);
}

Lease::Lease() : mutationAllowed(orvane_redirection_guard::mutationAllowed) {}

void Lease::prepare(const fs::path& obsFolder, const KnownRelease& known, bool mutate) {
    if (prepared_)
        throw Failure(state, "旧插件检查已准备，不能重复使用");
    // Set before the checks, so a prepare that throws also uses up the lease.
    prepared_ = true;
    mutate_ = mutate;
    const std::string folder = detail::rootText(obsFolder);
    pluginDirectory_ = (folder == "/" ? "" : folder) + "/" + orvane_standard::legacyModuleFolder().string();
    folderPinned_ = detail::pinChain(pluginDirectory_, ancestors_, "无法固定旧插件目录进行检查");
    // A missing folder is a normal result. The chain then ends at the deepest folder that exists,
    // so folderFd is not the plug-in folder.
    if (!folderPinned_)
        return;
    int error = 0;
    module_ = platform_files::openFileAt(folderFd(), std::string(moduleName), platform_files::FileAccess::Read, error);
    if (error == ENOENT)
        return;
    if (error == ELOOP)
        throw Failure(file_type, "旧插件路径含有重解析点或文件类型不符，未修改");
    if (error != 0)
        throw systemFailure(system_call, "无法锁定旧插件；请关闭 OBS 后重试", error);
    mode_t mode = 0;
    nlink_t links = 0;
    const detail::Identity identity = detail::identityOf(module_.fd(), mode, links);
    if (!S_ISREG(mode))
        throw Failure(file_type, "旧插件路径含有重解析点或文件类型不符，未修改");
    if (links != 1)
        throw Failure(file_type, "旧插件不是单一普通文件，未修改");
    if (identity.volume != ancestors_.back().identity.volume)
        throw Failure(location, "旧插件文件最终位置不符，未修改");
    // Stored before the predicate runs, so that probe can report the digest of a module that was
    // refused.
    sha256_ = hashModule(module_.fd());
    if (!known || !known(sha256_))
        throw Failure(not_accepted, "发现未识别或已修改的旧插件，已保留；请导出诊断");
    identity_ = identity;
    present_ = true;
    verify();
}

void Lease::requireOriginalFree(const char* occupied) const {
    detail::Identity found;
    mode_t mode = 0;
    if (detail::entryAt(folderFd(), std::string(moduleName), found, mode, "无法复核旧插件停用状态"))
        throw Failure(changed, occupied);
}

void Lease::verify() const {
    if (!prepared_)
        throw Failure(state, "旧插件检查尚未准备");
    detail::verifyChain(ancestors_, "旧插件目录身份已变化，未继续修改");
    if (!folderPinned_) {
        // The plug-in folder did not exist: no module may have appeared since.
        std::error_code error;
        // Without the plug-in folder there is no handle to look in, so the full path is tested. A
        // status that cannot be read also counts as a change.
        const fs::file_status status = fs::symlink_status(fs::path(pluginDirectory_) / moduleName, error);
        if (status.type() != fs::file_type::not_found)
            throw Failure(changed, "检测后又出现旧插件，请重新检测");
        return;
    }
    if (!present_) {
        detail::Identity found;
        mode_t mode = 0;
        if (detail::entryAt(folderFd(), std::string(moduleName), found, mode, "无法复核旧插件缺失状态"))
            throw Failure(changed, "检测后又出现旧插件，请重新检测");
        return;
    }
    mode_t mode = 0;
    nlink_t links = 0;
    detail::Identity named;
    mode_t namedMode = 0;
    // The handle alone would still match after the file was moved or replaced, so the entry under
    // current_ must have the same identity. The costly hash comes last and runs only when the
    // cheaper checks pass.
    if (detail::identityOf(module_.fd(), mode, links) != identity_ || !S_ISREG(mode) || links != 1 ||
        !detail::entryAt(folderFd(), current_, named, namedMode, kModuleChanged) || named != identity_ ||
        hashModule(module_.fd()) != sha256_)
        throw Failure(changed, kModuleChanged);
    if (disabled_)
        requireOriginalFree(kReappeared);
}

void Lease::requireMutation() const {
    if (!prepared_ || !mutate_ || committed_)
        throw Failure(state, "旧插件备份状态不允许此操作");
    // An empty rule counts as a refusal.
    if (!mutationAllowed || !mutationAllowed())
        throw Failure(redirection, "系统目录防护未启用，旧插件保持原状");
}

void Lease::renameChecked(const std::string& name, const BeforeRename& check) {
    if (!validName(name))
        throw Failure(location, "旧插件备份名称无效，未修改");
    // Both checks run again here because the caller's record step took time. The caller's own
    // check comes last, directly before the rename.
    requireMutation();
    verify();
    if (check)
        check();
    detail::renameNoReplace(folderFd(), current_, name);
}

void Lease::disable(const BeforeRename& check, const RenameRecord& record) {
    requireMutation();
    // Runs before the early return, so a module that appeared after an absent result is still
    // reported.
    verify();
    if (!present_ || disabled_)
        return;
    const std::string name = disabledName();
    if (record)
        record(name);
    // The new name was recorded first, so a run cut off around the rename leaves a trace of where
    // the module may be.
    renameChecked(name, check);
    disabled_ = true;
    current_ = name;
    verify();
}

void Lease::commit() {
    if (!prepared_)
        throw Failure(state, "旧插件检查尚未准备");
    verify();
    committed_ = true;
}

void Lease::restore(const BeforeRename& check, const RenameRecord& record) {
    requireMutation();
    if (!present_ || !disabled_)
        return;
    // While disabled, this also demands a free original name, so an occupied one stops the restore
    // before anything is recorded.
    verify();
    if (record)
        record(std::string(moduleName));
    renameChecked(std::string(moduleName), check);
    disabled_ = false;
    current_ = std::string(moduleName);
    verify();
}

ProbeResult probe(const fs::path& obsFolder, const KnownRelease& known) {
    Lease lease;
    try {
        lease.prepare(obsFolder, known, false);
        // With mutate false the lease cannot rename, and its handles close when it goes out of
        // scope.
        return {lease.present() ? accepted : no_legacy_module, 0, lease.sha256()};
    } catch (const Failure& failure) {
        return {failure.kind(), failure.code(), lease.sha256()};
    }
}

} // namespace orvane_legacy
