#pragma once
// The identity of an open file as the retrying operations pin it: volume, file number, size and
// last write time. An absent file is the identity with every field zero.

#include <cstdint>

namespace orvane_win_security {

struct FileIdentity {
    bool present = false;
    uint64_t volume = 0;    // st_dev
    uint64_t fileIndex = 0; // st_ino
    uint64_t size = 0;
    uint64_t lastWrite = 0; // nanoseconds since the epoch
    bool operator==(const FileIdentity&) const = default;
};

// Throws "无法记录安装文件身份" with the system's reason when the file cannot be examined.
FileIdentity fileIdentity(int fd);

} // namespace orvane_win_security
