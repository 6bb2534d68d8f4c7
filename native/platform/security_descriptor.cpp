/*
 * Creates folders and files with an exact mode by making them owner-only and then calling fchmod,
 * which the umask does not affect.
 */
#include "platform/security_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform_security {

int createProtectedFolder(int parentFd, const std::string& name) {
    // Made owner-only first, so that no umask and no moment before the change widens it.
    if (::mkdirat(parentFd, name.c_str(), 0700) != 0)
        return errno;
    // Opened without following links, so that the mode change goes to a real folder and not to a
    // link's target.
    const platform_files::File folder(
        ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.valid())
        return errno;
    if (::fchmod(folder.fd(), kProtectedFolderMode) != 0)
        return errno;
    return 0;
}

platform_files::File createProtectedFile(int parentFd, const std::string& name, int& error, mode_t mode) {
    platform_files::File file(
        ::openat(parentFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (!file.valid()) {
        error = errno;
        return {};
    }
    if (::fchmod(file.fd(), mode) != 0) {
        // Saved before returning, because closing the file could overwrite errno.
        error = errno;
        return {};
    }
    error = 0;
    return file;
}

} // namespace platform_security
