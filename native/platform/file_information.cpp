/*
 * Reads an entry's status with fstat or fstatat and turns it into a FileStatus. The status calls
 * end in finish, which either stores errno or converts the result, so they treat error and status
 * alike. readOnlyAttribute stands apart and asks for the inode flags by ioctl.
 */
#include "platform/file_information.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform_files {
namespace {

FileStatus fromStat(const struct stat& s) {
    FileStatus status;
    status.directory = S_ISDIR(s.st_mode);
    status.regular = S_ISREG(s.st_mode);
    status.link = S_ISLNK(s.st_mode);
    status.mode = static_cast<uint32_t>(s.st_mode & 07777);
    status.owner = s.st_uid;
    status.group = s.st_gid;
    status.device = static_cast<uint64_t>(s.st_dev);
    status.inode = static_cast<uint64_t>(s.st_ino);
    status.links = static_cast<uint64_t>(s.st_nlink);
    status.size = s.st_size > 0 ? static_cast<uint64_t>(s.st_size) : 0;
    // Seconds and nanoseconds are joined into one number: 5 s and 20 ns become 5000000020.
    status.modifiedNs =
        static_cast<uint64_t>(s.st_mtim.tv_sec) * 1000000000ULL + static_cast<uint64_t>(s.st_mtim.tv_nsec);
    return status;
}

// Must directly follow the stat call, since another call in between could change errno; on failure
// status stays as it was.
bool finish(int result, const struct stat& s, FileStatus& status, int& error) {
    if (result != 0) {
        error = errno;
        return false;
    }
    error = 0;
    status = fromStat(s);
    return true;
}

} // namespace

bool statusOf(int fd, FileStatus& status, int& error) {
    struct stat s {};
    const int result = ::fstat(fd, &s);
    return finish(result, s, status, error);
}

bool statusAt(int folderFd, const std::string& name, FileStatus& status, int& error) {
    struct stat s {};
    const int result = ::fstatat(folderFd, name.c_str(), &s, AT_SYMLINK_NOFOLLOW);
    return finish(result, s, status, error);
}

bool statusOfPath(const std::filesystem::path& path, FileStatus& status, int& error) {
    // AT_FDCWD makes a relative path start at the current folder; an absolute path ignores it.
    return statusAt(AT_FDCWD, path.string(), status, error);
}

bool isMissingError(int error) {
    return error == ENOENT || error == ENOTDIR;
}

bool readOnlyAttribute(int fd) {
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

} // namespace platform_files
