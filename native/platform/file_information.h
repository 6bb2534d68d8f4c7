#pragma once
// Stand-in for reading a file's attributes and by-handle information (GetFileAttributesW,
// GetFileInformationByHandle, the attribute tag and the read-only attribute): the status of an
// open descriptor, or of a name inside an open folder without following a link.

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform_files {

struct FileStatus {
    bool directory = false;
    bool regular = false;
    bool link = false;   // the entry itself is a symbolic link (never followed)
    uint32_t mode = 0;   // permission bits, sticky, set-id (st_mode & 07777)
    uint32_t owner = 0;  // uid
    uint32_t group = 0;  // gid
    uint64_t device = 0; // st_dev: the volume
    uint64_t inode = 0;  // st_ino: the file on that volume
    uint64_t links = 0;  // hard links
    uint64_t size = 0;
    uint64_t modifiedNs = 0; // last change of the contents, nanoseconds since the epoch
};

// fstat of an open descriptor. false with errno in error.
bool statusOf(int fd, FileStatus& status, int& error);

// The entry `name` directly inside the open folder `folderFd` (AT_FDCWD for a path), not
// following a link in its last component. false with errno in error.
bool statusAt(int folderFd, const std::string& name, FileStatus& status, int& error);

// The same for a whole path; only its last component is not followed.
bool statusOfPath(const std::filesystem::path& path, FileStatus& status, int& error);

// An error that says the entry is not there: the name is missing, or a component on the way to it
// is not a folder.
bool isMissingError(int error);

// Whether the open file carries the immutable or append-only attribute: the system then refuses
// to rename, replace or delete it, as Windows does for a read-only file. false when the file
// system keeps no such attributes or they cannot be read.
bool readOnlyAttribute(int fd);

} // namespace platform_files
