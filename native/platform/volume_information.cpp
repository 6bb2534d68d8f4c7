#include "platform/volume_information.h"

#include <sys/vfs.h>

#include <array>
#include <cerrno>

namespace platform_volumes {
namespace {

struct Kind {
    uint64_t magic;
    uint32_t driveType;
    bool keepsOwners;
};

constexpr std::array kKinds{
    // Local disk file systems that store and enforce owners and modes.
    Kind{0xEF53, kDriveFixed, true},     // ext2, ext3, ext4
    Kind{0x58465342, kDriveFixed, true}, // xfs
    Kind{0x9123683E, kDriveFixed, true}, // btrfs
    Kind{0xF2F52010, kDriveFixed, true}, // f2fs
    Kind{0x2FC12FC1, kDriveFixed, true}, // zfs
    Kind{0xCA451A4E, kDriveFixed, true}, // bcachefs
    Kind{0x52654973, kDriveFixed, true}, // reiserfs
    Kind{0x3153464A, kDriveFixed, true}, // jfs
    Kind{0x3434, kDriveFixed, true},     // nilfs2
    Kind{0x794C7630, kDriveFixed, true}, // overlayfs
    Kind{0x73717368, kDriveFixed, true}, // squashfs
    Kind{0xE0F5E1E2, kDriveFixed, true}, // erofs
    // Memory file systems: local, owners and modes enforced while they exist.
    Kind{0x01021994, kDriveFixed, true}, // tmpfs
    Kind{0x858458F6, kDriveFixed, true}, // ramfs
    // Disk file systems without enforced owners.
    Kind{0x4D44, kDriveRemovable, false},     // FAT
    Kind{0x2011BAB0, kDriveRemovable, false}, // exFAT
    Kind{0x5346544E, kDriveRemovable, false}, // NTFS
    Kind{0x4244, kDriveRemovable, false},     // HFS
    Kind{0x482B, kDriveRemovable, false},     // HFS+
    // Optical media.
    Kind{0x9660, kDriveCdrom, false},     // ISO 9660
    Kind{0x15013346, kDriveCdrom, false}, // UDF
    // Network, cluster and user-space file systems.
    Kind{0x6969, kDriveRemote, false},     // NFS
    Kind{0x517B, kDriveRemote, false},     // SMB
    Kind{0xFF534D42, kDriveRemote, false}, // CIFS
    Kind{0xFE534D42, kDriveRemote, false}, // SMB2
    Kind{0x01021997, kDriveRemote, false}, // 9P
    Kind{0x5346414F, kDriveRemote, false}, // AFS
    Kind{0x00C36400, kDriveRemote, false}, // Ceph
    Kind{0x73757245, kDriveRemote, false}, // Coda
    Kind{0x564C, kDriveRemote, false},     // NCP
    Kind{0x7461636F, kDriveRemote, false}, // OCFS2
    Kind{0x01161970, kDriveRemote, false}, // GFS2
    Kind{0x65735546, kDriveRemote, false}, // FUSE (sshfs, ntfs-3g and the like)
};

bool finish(int result, const struct statfs& info, VolumeFacts& facts, int& error) {
    if (result != 0) {
        error = errno;
        return false;
    }
    error = 0;
    facts = classifyFileSystem(static_cast<uint64_t>(info.f_type));
    return true;
}

} // namespace

VolumeFacts classifyFileSystem(uint64_t magic) {
    for (const Kind& kind : kKinds)
        if (kind.magic == magic)
            return {kind.driveType, kind.keepsOwners, magic};
    return {kDriveUnknown, false, magic};
}

bool volumeOf(const std::filesystem::path& path, VolumeFacts& facts, int& error) {
    struct statfs info {};
    const int result = ::statfs(path.c_str(), &info);
    return finish(result, info, facts, error);
}

bool volumeOf(int fd, VolumeFacts& facts, int& error) {
    struct statfs info {};
    const int result = ::fstatfs(fd, &info);
    return finish(result, info, facts, error);
}

} // namespace platform_volumes
