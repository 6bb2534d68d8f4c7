/*
 * Reads the identity from an open descriptor, so a rename cannot substitute another file; a
 * failure throws instead of returning an absent identity.
 */
#include "shared/install_tree/file_identity.h"

#include "platform/file_information.h"
#include "shared/install_tree/windows_failure.h"

namespace orvane_win_security {

FileIdentity fileIdentity(int fd) {
    platform_files::FileStatus status;
    int error = 0;
    if (!platform_files::statusOf(fd, status, error))
        throw errnoFailure("无法记录安装文件身份", error);
    return {true, status.device, status.inode, status.size, status.modifiedNs};
}

} // namespace orvane_win_security
