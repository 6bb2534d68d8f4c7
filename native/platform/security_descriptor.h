#pragma once
// Stand-in for creating folders and files with a fixed protected security descriptor: the new
// object belongs to the creating user (root or the installing user), who alone may change it;
// everybody else may enter a folder (mode 0755), and a file has the mode its creator names, whatever
// the umask. Both are created exclusively inside an open folder, never through a link.

#include "platform/file_io.h"

#include <string>
#include <sys/types.h>

namespace platform_security {

inline constexpr mode_t kProtectedFolderMode = 0755;

// Creates the folder `name` inside the open folder `parentFd`. Fails with EEXIST when any entry
// of that name exists. A folder whose mode could not be set stays, owner-only. 0 or errno.
int createProtectedFolder(int parentFd, const std::string& name);

// Creates the file `name` inside the open folder `parentFd` for reading and writing, with `mode`
// (made owner-only first, then given the mode). Fails with EEXIST when any entry of that name
// exists, a link included. error is 0 on success.
platform_files::File createProtectedFile(int parentFd, const std::string& name, int& error, mode_t mode);

} // namespace platform_security
