// The standard folder retirement lease: pinning, classification through the pinned folder, and
// retirement and restore by rename inside the pinned parent.
#include "shared/legacy/retirement_lease.h"

#include "shared/ledger/install_epoch.h"
#include "shared/ledger/payload_targets.h"
#include "shared/ledger/redirection_guard.h"
#include "shared/ledger/sha256.h"
#include "shared/legacy/legacy_failure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace orvane_retire {

namespace fs = std::filesystem;
using orvane_legacy::Failure;
namespace detail = orvane_legacy::detail;

namespace {

// Moves a whole plug-in folder aside under a unique name in the same parent, and back again, when
// its verdict permits. prepare pins the parent chain and the folder, then classifies the contents
// through the callbacks from access, which read relative to the open folder handle. retire
// examines the contents again before it records and renames, and restore reverses the rename.
// current_ and retired_ follow each rename, and verify holds the handle, the parents and the
// current name against the identity taken in prepare.
constexpr uint64_t kDigestBound = 0x10000000;
constexpr size_t kReadChunk = 0x100000;

// "data/locale/a.ini" gives three parts. An empty path gives none, so callers test for that before
// using back().
std::vector<std::string> partsOf(const std::string& relative) {
    std::vector<std::string> parts;
    for (const fs::path& part : fs::path(relative))
        parts.push_back(part.string());
    return parts;
}

// Opens the folders of `relative` below `folderFd` one by one without following links; false
// when one does not exist. The last part is left for the caller.
bool openParents(int folderFd, const std::vector<std::string>& parts, std::vector<platform_files::File>& held) {
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        int error = 0;
        // The handle is stored before its error is looked at, so after a false result the last
        // entry of held is not usable. Both callers stop there.
        held.push_back(platform_files::openFolderAt(held.empty() ? folderFd : held.back().fd(), parts[i], error));
        if (error == ENOENT)
            return false;
        if (error == ENOTDIR || error == ELOOP)
            throw Failure(orvane_legacy::file_type, "旧插件路径含有重解析点或文件类型不符，未修改");
        if (error != 0)
            throw orvane_legacy::systemFailure(orvane_legacy::system_call, "无法检查旧版文件", error);
    }
    return true;
}

orvane_install::Bytes readAt(int folderFd, const std::string& relative, uint64_t limit, uint64_t volume) {
    const std::vector<std::string> parts = partsOf(relative);
    std::vector<platform_files::File> held;
    // A missing parent folder is reported as ENOENT, just like a missing file.
    if (parts.empty() || !openParents(folderFd, parts, held))
        throw orvane_legacy::systemFailure(orvane_legacy::system_call, "无法读取旧版文件", ENOENT);
    int error = 0;
    // With no parent folders in the path, held is empty and the file is opened directly in the
    // pinned folder.
    const platform_files::File file = platform_files::openFileAt(held.empty() ? folderFd : held.back().fd(),
                                                                 parts.back(), platform_files::FileAccess::Read, error);
    if (error == ELOOP)
        throw Failure(orvane_legacy::file_type, "旧插件路径含有重解析点或文件类型不符，未修改");
    if (error != 0)
        throw orvane_legacy::systemFailure(orvane_legacy::system_call, "无法读取旧版文件", error);
    struct stat info {};
    // The checks use the open handle, so they describe the very file that is read afterwards,
    // whatever happens to its name.
    if (fstat(file.fd(), &info) != 0)
        throw orvane_legacy::systemFailure(orvane_legacy::system_call, "无法读取旧版文件大小", errno);
    if (!S_ISREG(info.st_mode))
        throw Failure(orvane_legacy::file_type, "旧插件路径含有重解析点或文件类型不符，未修改");
    if (info.st_nlink != 1)
        throw Failure(orvane_legacy::file_type, "旧插件不是单一普通文件，未修改");
    // A file reached through another file system mounted below the folder has a different device
    // number and is refused.
    if (static_cast<uint64_t>(info.st_dev) != volume)
        throw Failure(orvane_legacy::location, "旧版文件最终位置不符，未修改");
    const auto size = static_cast<uint64_t>(info.st_size);
    // Tested before the buffer is allocated, so an oversized file costs no memory. An empty file
    // passes and gives empty bytes.
    if (size > limit)
        throw Failure(orvane_legacy::file_type, "旧版文件大小超出范围，未修改");
    orvane_install::Bytes bytes(size);
    for (uint64_t at = 0; at < size;) {
        const size_t ask = static_cast<size_t>(std::min<uint64_t>(kReadChunk, size - at));
        const ssize_t got = pread(file.fd(), bytes.data() + at, ask, static_cast<off_t>(at));
        if (got < 0)
            throw orvane_legacy::systemFailure(orvane_legacy::system_call, "无法读取旧版文件", errno);
        if (got == 0 || static_cast<size_t>(got) > ask)
            throw Failure(orvane_legacy::changed, "旧版文件读取不完整，未修改");
        at += static_cast<uint64_t>(got);
    }
    return bytes;
}

} // namespace

TreeLease::TreeLease() : mutationAllowed(orvane_redirection_guard::mutationAllowed) {}

std::string TreeLease::backupName() {
    static std::atomic<unsigned long> serial{0};
    return detail::stampedName("orvane-prismo-norlite-disabled-", serial);
}

void TreeLease::prepare(const fs::path& folder, bool mutate, Catalog catalog) {
    if (prepared_)
        throw Failure(orvane_legacy::state, "旧版检查已准备，不能重复使用");
    prepared_ = true;
    mutate_ = mutate;
    original_ = detail::rootText(folder);
    const size_t last = original_.rfind('/');
    // For "/opt/plugins" the parent is "/opt" and the name "plugins". A folder directly under the
    // root, such as "/plugins", has its last slash at 0 and is refused.
    if (last == 0 || last == std::string::npos)
        throw Failure(orvane_legacy::location, "标准插件目录无效");
    originalName_ = current_ = original_.substr(last + 1);
    // Without the parent or the folder itself, prepare ends normally with folder_ invalid and the
    // verdict as it was.
    if (!detail::pinChain(original_.substr(0, last), ancestors_, "无法固定标准插件目录"))
        return;
    int error = 0;
    platform_files::File handle = platform_files::openFolderAt(parentFd(), originalName_, error);
    if (error == ENOENT)
        return;
    if (error == ENOTDIR || error == ELOOP)
        throw Failure(orvane_legacy::file_type, "旧插件路径含有重解析点或文件类型不符，未修改");
    if (error != 0)
        throw orvane_legacy::systemFailure(orvane_legacy::system_call,
                                           "旧版文件夹正被其他程序占用，请关闭 OBS 和打开它的窗口后重试", error);
    mode_t mode = 0;
    nlink_t links = 0;
    const detail::Identity identity = detail::identityOf(handle.fd(), mode, links);
    if (!S_ISDIR(mode))
        throw Failure(orvane_legacy::file_type, "旧插件路径含有重解析点或文件类型不符，未修改");
    if (identity.volume != ancestors_.back().identity.volume)
        throw Failure(orvane_legacy::location, "标准插件目录最终位置不符，未修改");
    // Both members must be set before classify runs, because the access callbacks read through
    // folder_ and compare volumes with identity_.
    folder_ = std::move(handle);
    identity_ = identity;
    verdict_ = classify(original_, access(), catalog);
    // Set after the assignment, which replaces the whole verdict.
    verdict_.present = true;
    verify();
}

Access TreeLease::access() const {
    Access access;
    // The callbacks capture this lease, so an Access must not be used after the lease is gone or
    // moved.
    access.exists = [this](const std::string& relative) {
        const std::vector<std::string> parts = partsOf(relative);
        std::vector<platform_files::File> held;
        if (parts.empty() || !openParents(folder_.fd(), parts, held))
            return false;
        detail::Identity found;
        mode_t mode = 0;
        // A link counts as existing, since entryAt looks at the entry itself and not at its
        // target.
        return detail::entryAt(held.empty() ? folder_.fd() : held.back().fd(), parts.back(), found, mode,
                               "无法检查旧版文件");
    };
    access.read = [this](const std::string& relative, uint64_t limit) {
        return readAt(folder_.fd(), relative, limit, identity_.volume);
    };
    access.digest = [this](const std::string& relative) {
        // The size and the hash come from the same bytes, so they cannot disagree. The whole file
        // is held in memory, up to 256 MiB.
        const orvane_install::Bytes bytes = readAt(folder_.fd(), relative, kDigestBound, identity_.volume);
        return Access::Digest{bytes.size(), orvane_install::sha256(bytes)};
    };
    return access;
}

void TreeLease::verify() const {
    if (!prepared_)
        throw Failure(orvane_legacy::state, "旧版检查尚未准备");
    detail::verifyChain(ancestors_, "标准插件上级目录已变化，未继续修改");
    if (!folder_.valid())
        return;
    mode_t mode = 0;
    nlink_t links = 0;
    detail::Identity named;
    mode_t namedMode = 0;
    const detail::Identity now = detail::identityOf(folder_.fd(), mode, links);
    if (!S_ISDIR(mode))
        throw Failure(orvane_legacy::file_type, "旧插件路径含有重解析点或文件类型不符，未修改");
    // This covers the folder's identity and name but not its contents, which retire classifies
    // again for a known release.
    if (now != identity_ ||
        !detail::entryAt(parentFd(), current_, named, namedMode, "旧版文件夹身份已变化，未继续修改") ||
        named != identity_)
        throw Failure(orvane_legacy::changed, "旧版文件夹身份已变化，未继续修改");
}

void TreeLease::requireMutation() const {
    // A frozen release may be moved without further consent. An unrecognised folder needs
    // retireUnknown and must have been found by prepare, and other verdicts are refused.
    const bool permitted =
        verdict_.kind == frozen_release || (verdict_.kind == unrecognised && retireUnknown && verdict_.present);
    if (!prepared_ || !mutate_ || !permitted)
        throw Failure(orvane_legacy::state, "旧版文件夹状态不允许此操作");
    if (!mutationAllowed || !mutationAllowed())
        throw Failure(orvane_legacy::redirection, "系统目录防护未启用，旧版保持原状");
}

bool TreeLease::originalAbsent() const {
    struct stat info {};
    if (fstatat(parentFd(), originalName_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0)
        return false;
    if (errno == ENOENT)
        return true;
    // An undecided lookup throws, so that it is not mistaken for a free name.
    throw orvane_legacy::systemFailure(orvane_legacy::system_call, "无法复核标准插件目录", errno);
}

void TreeLease::renameTo(const std::string& name, const orvane_legacy::BeforeRename& check) {
    requireMutation();
    // Verified again because the caller's record step ran in between. The caller's check then
    // comes last before the rename.
    verify();
    if (check)
        check();
    detail::renameNoReplace(parentFd(), current_, name);
}

void TreeLease::retire(const orvane_legacy::BeforeRename& check, Catalog catalog,
                       const orvane_legacy::RenameRecord& record) {
    requireMutation();
    if (retired_)
        return;
    // An unrecognised folder has no release to compare with, so it is not classified again. Only
    // its epoch is picked up, and failing to read that does not stop the retirement.
    if (retireUnknown && verdict_.kind == unrecognised) {
        epochId_.clear();
        try {
            const Access files = access();
            if (files.exists(std::string(orvane_install::epochTarget))) {
                // Reads at most 512 bytes, and the id is kept only when it is 32 lowercase hex
                // digits.
                const std::string id =
                    orvane_install::readEpoch(files.read(std::string(orvane_install::epochTarget), 512));
                if (orvane_install::isLowerHex(id, 32))
                    epochId_ = id;
            }
        } catch (const std::exception&) {
            epochId_.clear(); // an unreadable epoch is simply not carried over
        }
    } else {
        const Verdict again = classify(original_, access(), catalog);
        // Version and receipt digest are compared too, so a folder that turned into a different
        // frozen release also counts as changed.
        if (again.kind != frozen_release || again.version != verdict_.version ||
            again.receiptDigest != verdict_.receiptDigest)
            throw Failure(orvane_legacy::changed, "旧版文件在核对后发生变化，未修改");
    }
    const std::string name = backupName();
    // Recording the name before the rename leaves a trace of where the folder may be if the run is
    // cut off between the two.
    if (record)
        record(name);
    renameTo(name, check);
    // Updated before verify, which must now find the folder under its new name. The open handle
    // stays valid through the rename.
    retired_ = true;
    current_ = name;
    verify();
    // Another program may have recreated the folder meanwhile. retired_ stays true after this
    // failure, so a later restore still knows there is a folder to bring back.
    if (!originalAbsent())
        throw Failure(orvane_legacy::changed, "旧版改名后原位置又出现文件夹，已停止");
}

bool TreeLease::restore(const orvane_legacy::BeforeRename& check, const orvane_legacy::RenameRecord& record) {
    requireMutation();
    // Nothing was moved, so the folder already counts as restored.
    if (!retired_)
        return true;
    verify();
    // An occupied original name gives false before anything is recorded, and both folders stay
    // where they are. If the name is taken after this test, the rename itself refuses and throws.
    if (!originalAbsent())
        return false;
    if (record)
        record(originalName_);
    renameTo(originalName_, check);
    retired_ = false;
    current_ = originalName_;
    verify();
    return true;
}

} // namespace orvane_retire
