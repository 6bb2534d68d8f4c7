/*
 * Opens a folder relative to its parent's handle and returns that handle with the folder's
 * identity. Type, identity, permissions and volume are read from the handle, so they describe the
 * folder actually held even if its name changes meanwhile. The volume rule can also be applied to
 * a path or descriptor alone.
 */
#include "shared/install_tree/pinned_directory.h"

#include "platform/file_information.h"
#include "platform/volume_information.h"
#include "shared/install_tree/acl_trust.h"
#include "shared/install_tree/link_refusal.h"
#include "shared/install_tree/windows_failure.h"

#include <cerrno>
#include <stdexcept>

namespace orvane_win_security {
namespace {

// Both overloads pass their lookup result here, so a path and a descriptor meet the same rule. A
// failed lookup is refused before the facts are read.
void requireVolume(bool found, int error, const platform_volumes::VolumeFacts& facts) {
    if (!found)
        throw errnoFailure("无法识别安装卷", error);
    if (facts.driveType != platform_volumes::kDriveRemovable && facts.driveType != platform_volumes::kDriveFixed)
        throw std::runtime_error("只支持本机固定磁盘或能保存文件所有者和权限的本机可移动磁盘");
    if (!facts.keepsOwners)
        throw std::runtime_error("目标卷不能保存文件所有者和权限（如 FAT、exFAT）；为避免提权安装被重定向，已停止安装");
}

} // namespace

void requirePersistentAclVolume(const std::filesystem::path& path) {
    platform_volumes::VolumeFacts facts;
    int error = 0;
    const bool found = platform_volumes::volumeOf(path, facts, error);
    requireVolume(found, error, facts);
}

void requirePersistentAclVolume(int fd) {
    platform_volumes::VolumeFacts facts;
    int error = 0;
    const bool found = platform_volumes::volumeOf(fd, facts, error);
    requireVolume(found, error, facts);
}

PinnedDirectory pinDirectory(int parentFd, const std::string& name, const std::filesystem::path& path, bool checkAcl,
                             bool allowCreateChildren, orvane_acl::Role role, unsigned depth) {
    int error = 0;
    platform_files::File handle = platform_files::openFolderAt(parentFd, name, error);
    platform_files::FileStatus status;
    if (!handle.valid()) {
        int statusError = 0;
        // A link or a file in the folder's place makes the open fail with one of these numbers.
        // The second look only picks the message; if it fails or now finds a folder, the general
        // error below is thrown.
        if ((error == ENOTDIR || error == ELOOP) && platform_files::statusAt(parentFd, name, status, statusError)) {
            if (status.link)
                throw std::runtime_error(linkRefusal(path, role, depth));
            if (!status.directory)
                throw std::runtime_error("安装路径组件不是目录");
        }
        throw errnoFailure("无法固定安装目录：" + path.string(), error);
    }
    if (!platform_files::statusOf(handle.fd(), status, error))
        throw errnoFailure("无法记录安装目录身份", error);
    if (!status.directory)
        throw std::runtime_error("安装路径组件不是目录");
    if (checkAcl) {
        requireTrustedAcl(handle.fd(), allowCreateChildren, role, depth, false, false);
        // Other roles skip the volume rule.
        if (role == orvane_acl::obs_root || role == orvane_acl::descendant)
            requirePersistentAclVolume(handle.fd());
    }
    return {std::move(handle), status.device, status.inode};
}

} // namespace orvane_win_security
