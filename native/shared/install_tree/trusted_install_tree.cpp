/*
 * Keeps a map from path to open folder handle and uses it as the only way down into the install
 * tree. The constructor pins the chain from the volume root towards the install root; later calls
 * look up each name relative to its pinned parent and add pins as they descend. Creating calls
 * first require write access and a path inside the root, then compare the pins with the disk. When
 * the root may be missing, prepareRoot has to succeed before prepareParents or
 * createPrivateDirectory. Refusals are thrown as exceptions.
 */
#include "shared/install_tree/trusted_install_tree.h"

#include "platform/file_information.h"
#include "platform/security_descriptor.h"
#include "shared/install_tree/acl_trust.h"
#include "shared/install_tree/link_refusal.h"
#include "shared/install_tree/path_rules.h"
#include "shared/install_tree/tree_texts.h"
#include "shared/install_tree/windows_failure.h"
#include "shared/ledger/payload_targets.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace orvane_win_security {

namespace fs = std::filesystem;

namespace {

// The pinned child is still the folder its pinned parent names: same volume and file number,
// a folder and not a link.
void requireSameEntry(const PinnedDirectory& parent, const std::string& name, const PinnedDirectory& child) {
    platform_files::FileStatus entry;
    int error = 0;
    // The name is looked up afresh through the parent's handle. If the folder was pinned as inode
    // 50 and the name now leads to inode 51, or to nothing, the same refusal follows.
    if (!platform_files::statusAt(parent.handle.fd(), name, entry, error) || !entry.directory ||
        entry.device != child.volume || entry.inode != child.fileIndex)
        throw std::runtime_error(kChainChanged);
}

// The nearest path at or above `path` that exists.
fs::path nearestExisting(const fs::path& path) {
    fs::path current = path;
    for (;;) {
        platform_files::FileStatus status;
        int error = 0;
        if (platform_files::statusOfPath(current, status, error))
            return current;
        // Only a missing entry lets the walk climb; another error says nothing about existence.
        // The root test ends the loop, because the parent of "/" is "/" itself.
        if (!platform_files::isMissingError(error) || current == current.root_path())
            throw errnoFailure("无法检查标准插件父目录", error);
        current = current.parent_path();
    }
}

} // namespace

// The order matters: the shape is checked on the path as given, root_ is then normalised because
// later lookups and comparisons build on it, and the volume is checked before a folder is pinned.
// With allowMissingRoot the object may be left with only some ancestors pinned.
TrustedInstallTree::TrustedInstallTree(fs::path root, bool allowMissingRoot, Access access)
    : root_(std::move(root)), allowMissingRoot_(allowMissingRoot), access_(access) {
    if (allowMissingRoot_ && access_ == Access::readOnly)
        throw std::runtime_error("只读维护校验要求完整的已有安装目录");
    // A path that normalises to the bare volume root has no components and is refused, so the
    // install root is a named folder below it.
    if (!hasRootShape(root_) || components(root_.lexically_normal()).empty())
        throw std::runtime_error("OBS 根目录无效");
    root_ = keyPath(root_);
    requirePersistentAclVolume(nearestExisting(root_));
    if (access_ == Access::readOnly)
        pinReadOnlyExistingChain();
    else
        pinExistingAncestors(root_, false);
    if (!allowMissingRoot_)
        requirePinned(root_);
}

// Answers from the pins, not from the disk: a root that appears after construction counts only
// once inspectExisting or prepareRoot has pinned it.
bool TrustedInstallTree::rootExists() const {
    return pinned_.count(pathKey(root_)) != 0;
}

void TrustedInstallTree::requireWritable() const {
    if (access_ == Access::readOnly)
        throw std::runtime_error(kReadOnlyTree);
}

void TrustedInstallTree::pin(const fs::path& path, PinnedDirectory directory) {
    // emplace leaves an existing entry untouched, so the identity first recorded for a path
    // remains the one later checks compare with.
    pinned_.emplace(pathKey(path), std::move(directory));
}

int TrustedInstallTree::parentHandle(const fs::path& path) const {
    return requirePinned(keyPath(path).parent_path()).handle.fd();
}

// The returned reference stays valid while further folders are pinned, because inserting into a
// std::map does not move its elements; inspectExisting relies on this.
const PinnedDirectory& TrustedInstallTree::requirePinned(const fs::path& directory) const {
    const auto found = pinned_.find(pathKey(directory));
    if (found == pinned_.end())
        throw std::runtime_error("安装目录尚未固定");
    return found->second;
}

void TrustedInstallTree::requireInside(const fs::path& path) const {
    if (!hasRootShape(path))
        throw std::runtime_error("安装事务路径必须是绝对路径");
    const std::vector<std::string> rootParts = components(root_);
    // Normalising first resolves "..", and comparing whole components keeps /opt/obs2 from passing
    // as inside /opt/obs. The root itself passes. This is a check of text only; links are dealt
    // with when the folders are opened.
    const std::vector<std::string> parts = components(path.lexically_normal());
    // The length test must come first, since std::equal reads as many elements from parts as
    // rootParts holds.
    if (parts.size() < rootParts.size() || !std::equal(rootParts.begin(), rootParts.end(), parts.begin()))
        throw std::runtime_error("安装事务路径越出 OBS 根目录");
}

// Checks each pinned folder against the entry in its pinned parent, top down. The volume root has
// no parent to ask, so it only has to be pinned.
void TrustedInstallTree::verifyPinnedChain() const {
    const auto volume = pinned_.find(pathKey(root_.root_path()));
    if (volume == pinned_.end())
        throw std::runtime_error("安装卷尚未锁定");
    const PinnedDirectory* parent = &volume->second;
    fs::path current = root_.root_path();
    for (const std::string& name : components(root_)) {
        current /= name;
        const auto child = pinned_.find(pathKey(current));
        if (child == pinned_.end())
            return; // pinning may stop short of a root that does not exist yet
        requireSameEntry(*parent, name, child->second);
        parent = &child->second;
    }
}

void TrustedInstallTree::verifyPinnedPath(const fs::path& directory) const {
    verifyPinnedChain();
    const PinnedDirectory* parent = &requirePinned(root_);
    fs::path current = root_;
    for (const std::string& name : components(keyPath(directory).lexically_relative(root_))) {
        current /= name;
        const auto child = pinned_.find(pathKey(current));
        // Folders are pinned parent first, so below the first unpinned name there is nothing left
        // to compare.
        if (child == pinned_.end())
            return;
        requireSameEntry(*parent, name, child->second);
        parent = &child->second;
    }
}

// Walks from the volume root to the path, pinning what is not pinned yet. Because pinned names are
// skipped, prepareRoot can continue where the constructor stopped: with /opt pinned and /opt/obs
// missing, only obs is created and pinned.
void TrustedInstallTree::pinExistingAncestors(const fs::path& path, bool create) {
    if (create)
        requireWritable();
    const fs::path volumeRoot = path.root_path();
    // The volume root has no pinned parent, so it is opened by its absolute path; the names below
    // it are opened relative to a held handle.
    if (pinned_.count(pathKey(volumeRoot)) == 0)
        pin(volumeRoot,
            pinDirectory(AT_FDCWD, volumeRoot.native(), volumeRoot, false, false, orvane_acl::descendant, 0));
    fs::path current = volumeRoot;
    for (const std::string& name : components(path)) {
        const int parentFd = requirePinned(current).handle.fd();
        current /= name;
        if (pinned_.count(pathKey(current)) != 0)
            continue;
        platform_files::FileStatus status;
        int error = 0;
        if (!platform_files::statusAt(parentFd, name, status, error)) {
            if (!platform_files::isMissingError(error))
                throw errnoFailure("无法核对标准插件目录", error);
            // A missing name has three results: an error when the root must exist, a shorter chain
            // when only existing folders are wanted, or creation when create is set.
            if (!allowMissingRoot_)
                throw errnoFailure("安装根目录组件不存在", error);
            if (!create)
                break;
            // Verified immediately before the change, so the new folder is not made under a parent
            // that has been moved or exchanged.
            verifyPinnedChain();
            if (const int created = platform_security::createProtectedFolder(parentFd, name); created != 0)
                throw errnoFailure("无法创建受保护的标准插件目录", created);
        }
        const bool isRoot = equalFullPath(current, root_);
        // The depth is the distance to the root: for /opt/vendor/obs, /opt gets 2, /opt/vendor
        // gets 1 and the root gets 0.
        const auto depth = static_cast<unsigned>(isRoot ? 0 : components(root_.lexically_relative(current)).size());
        pin(current, pinDirectory(parentFd, name, current, true, !isRoot,
                                  isRoot ? orvane_acl::obs_root : orvane_acl::ancestor, depth));
        verifyPinnedChain();
    }
    // Also covers the calls where nothing new was pinned or the loop stopped at a missing name.
    verifyPinnedChain();
}

// Works in two passes: the whole chain is opened and verified first, then requireTrustedAcl runs
// on the held handles with each folder's role and depth. The closing verification catches an
// exchange made during the second pass.
void TrustedInstallTree::pinReadOnlyExistingChain() {
    const fs::path volumeRoot = root_.root_path();
    pin(volumeRoot, pinDirectory(AT_FDCWD, volumeRoot.native(), volumeRoot, false, false, orvane_acl::descendant, 0));
    fs::path current = volumeRoot;
    for (const std::string& name : components(root_)) {
        const int parentFd = requirePinned(current).handle.fd();
        current /= name;
        pin(current, pinDirectory(parentFd, name, current, false, false, orvane_acl::descendant, 0));
    }
    verifyPinnedChain();
    current = volumeRoot;
    for (const std::string& name : components(root_)) {
        current /= name;
        const bool isRoot = equalFullPath(current, root_);
        const auto depth = static_cast<unsigned>(isRoot ? 0 : components(root_.lexically_relative(current)).size());
        requireTrustedAcl(requirePinned(current).handle.fd(), !isRoot,
                          isRoot ? orvane_acl::obs_root : orvane_acl::ancestor, depth, false, false);
    }
    verifyPinnedChain();
}

void TrustedInstallTree::ensureDirectory(const fs::path& directory) {
    requireWritable();
    requireInside(directory);
    const fs::path normal = keyPath(directory);
    if (pinned_.count(normal.native()) != 0)
        return;
    // The recursion ends at the root, which is not created here; if it is not pinned,
    // requirePinned throws.
    if (equalFullPath(normal, root_)) {
        requirePinned(root_);
        verifyPinnedChain();
        return;
    }
    // Parents come first, since parentHandle needs a pin: for a/b/c with only a pinned, b is
    // created and pinned before c.
    ensureDirectory(normal.parent_path());
    const int parentFd = parentHandle(normal);
    const std::string name = normal.filename().native();
    platform_files::FileStatus status;
    int error = 0;
    if (!platform_files::statusAt(parentFd, name, status, error)) {
        if (!platform_files::isMissingError(error))
            throw errnoFailure("无法检查安装目录：" + normal.string(), error);
        if (const int created = platform_security::createProtectedFolder(parentFd, name); created != 0)
            throw errnoFailure("无法创建受保护的安装目录：" + normal.string(), created);
    }
    pin(normal, pinDirectory(parentFd, name, normal, true, false, orvane_acl::descendant, 0));
}

const PinnedDirectory& TrustedInstallTree::prepareRoot() {
    requireWritable();
    // Repeating the call is harmless: pinned folders are skipped and the chain is verified again.
    if (allowMissingRoot_)
        pinExistingAncestors(root_, true);
    return requirePinned(root_);
}

void TrustedInstallTree::prepareParents(const fs::path& directory) {
    requireWritable();
    requireInside(directory);
    requirePinned(root_);
    verifyPinnedChain();
    ensureDirectory(directory);
    // Extends the check to the folders just pinned below the root, which verifyPinnedChain does
    // not reach.
    verifyPinnedPath(directory);
}

void TrustedInstallTree::createPrivateDirectory(const fs::path& directory) {
    requireWritable();
    requireInside(directory);
    requirePinned(root_);
    verifyPinnedChain();
    const fs::path normal = keyPath(directory);
    // Only the parent goes through ensureDirectory, because that method accepts an existing folder
    // and the backup folder itself must be new.
    ensureDirectory(normal.parent_path());
    verifyPinnedPath(normal.parent_path());
    const int parentFd = parentHandle(normal);
    const std::string name = normal.filename().native();
    platform_files::FileStatus status;
    int error = 0;
    // Success means that the name is taken, by a file as much as by a folder, so a backup does not
    // mix with earlier content.
    if (platform_files::statusAt(parentFd, name, status, error))
        throw std::runtime_error("备份目录已存在，未覆盖");
    if (const int created = platform_security::createProtectedFolder(parentFd, name); created != 0)
        throw errnoFailure("无法创建受保护的备份目录：" + normal.string(), created);
    pin(normal, pinDirectory(parentFd, name, normal, true, false, orvane_acl::descendant, 0));
}

// Walks the path from the root and throws on the first thing it refuses. A normal return does not
// prove that the path exists, because a missing root or component also ends the walk quietly.
void TrustedInstallTree::inspectExisting(const fs::path& path) {
    requireInside(path);
    if (!rootExists()) {
        // The root may have appeared since construction, so pinning is tried once more without
        // creating anything.
        pinExistingAncestors(root_, false);
        if (!rootExists())
            return; // nothing exists to inspect
    }
    verifyPinnedChain();
    const std::vector<std::string> names = components(keyPath(path).lexically_relative(root_));
    fs::path current = root_;
    for (size_t i = 0; i < names.size(); ++i) {
        const PinnedDirectory& parent = requirePinned(current);
        current /= names[i];
        platform_files::FileStatus status;
        int error = 0;
        if (!platform_files::statusAt(parent.handle.fd(), names[i], status, error)) {
            if (platform_files::isMissingError(error))
                return;
            throw errnoFailure("无法核对维护路径", error);
        }
        // Tested before the folder and file cases so that a link is refused at every level. The
        // last name is reported in the file role, earlier ones as descendant, with a level counted
        // from 1 below the root.
        if (status.link)
            throw std::runtime_error(linkRefusal(current,
                                                 i + 1 == names.size() ? orvane_acl::file : orvane_acl::descendant,
                                                 static_cast<uint32_t>(i + 1)));
        if (status.directory) {
            // A folder met for the first time is pinned, in read-only mode too; one already pinned
            // must still be the same entry.
            const auto known = pinned_.find(pathKey(current));
            if (known == pinned_.end())
                pin(current,
                    pinDirectory(parent.handle.fd(), names[i], current, true, false, orvane_acl::descendant, 0));
            else
                requireSameEntry(parent, names[i], known->second);
            continue;
        }
        // A file may only be the last component: root/a.txt/b is refused at a.txt.
        if (i + 1 != names.size())
            throw std::runtime_error("维护路径组件不是目录");
        if (!status.regular)
            throw std::runtime_error(kNotRegularFile);
        const platform_files::File file =
            platform_files::openFileAt(parent.handle.fd(), names[i], platform_files::FileAccess::Read, error);
        if (!file.valid())
            throw errnoFailure("无法锁定维护文件", error);
        // The type is asked again on the open handle, because the name could have been given to
        // another object between the first status and the open.
        platform_files::FileStatus opened;
        if (!platform_files::statusOf(file.fd(), opened, error) || !opened.regular)
            throw std::runtime_error(kNotRegularFile);
        requireTrustedAcl(file.fd(), false, orvane_acl::file, 0, false, false);
        // A second hard link would make the same content reachable and changeable under another
        // name, so a link count of 2 is refused.
        if (opened.links != 1)
            throw std::runtime_error("维护文件身份不唯一，未授权操作");
    }
}

orvane_install::TrustedReceiptProof TrustedInstallTree::receiptProof() {
    return {[this](const fs::path& path) { inspectExisting(path); }};
}

uint32_t TrustedInstallTree::diagnosticTargetId(const fs::path& target) const {
    const fs::path normal = keyPath(target);
    // Both sides are in normalised form, and the rest is an exact text comparison with the payload
    // table using forward slashes.
    const std::string relative = normal.lexically_relative(root_).generic_string();
    for (const orvane_install::Target& row : orvane_install::targets)
        if (relative == row.path)
            return row.resourceId - 101;
    if (relative == orvane_install::epochTarget)
        return 31;
    if (relative == orvane_install::receiptTarget)
        return 32;
    // Matched by file name alone, at whatever depth, unlike the full relative paths above.
    if (normal.filename() == "TRANSACTION.json")
        return 253;
    return 254;
}

} // namespace orvane_win_security
