#pragma once
// Stand-in for the volume queries (GetVolumePathNameW, GetDriveTypeW, GetVolumeInformationW): the
// kind of the file system holding a path or an open descriptor, in the drive types Windows
// reports, and whether it keeps owners and modes on disk (the counterpart of persistent ACLs).

#include <cstdint>
#include <filesystem>

namespace platform_volumes {

// Windows drive types.
enum DriveType : uint32_t {
    kDriveUnknown = 0,
    kDriveNoRootDir = 1,
    kDriveRemovable = 2,
    kDriveFixed = 3,
    kDriveRemote = 4,
    kDriveCdrom = 5,
    kDriveRamdisk = 6,
};

struct VolumeFacts {
    uint32_t driveType = kDriveUnknown;
    // Owners and permission bits are stored and enforced by the file system itself.
    bool keepsOwners = false;
    uint64_t fileSystemMagic = 0; // statfs f_type
};

// Local disk file systems that keep owners are fixed; FAT, exFAT and NTFS (which keep none the
// kernel enforces) count as removable without owners; optical ones as CD-ROM; network and
// user-space (FUSE) file systems as remote; anything else (proc, sysfs, unknown kinds) as unknown.
VolumeFacts classifyFileSystem(uint64_t magic);

// The facts of the volume holding path (links followed) or the open descriptor. false with
// errno in error.
bool volumeOf(const std::filesystem::path& path, VolumeFacts& facts, int& error);
bool volumeOf(int fd, VolumeFacts& facts, int& error);

} // namespace platform_volumes
