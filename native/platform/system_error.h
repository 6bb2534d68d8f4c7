#pragma once
// What a user reads of a failed system call: the system's own reason for its errno, in Chinese for
// the failures a file operation meets (the words of the system's Chinese messages), else the
// system's text; and the Windows-style codes a few diagnostics numbers still stand in for.

#include <string>

namespace platform_errors {

// How the failing call reports an existing target: most calls say "already exists" (183),
// a few "file exists" (80).
enum class ExistsAs { AlreadyExists, FileExists };

// ENOENT 2, EACCES/EPERM 5, EBUSY and ETXTBSY 32 (the file is in use), EAGAIN 33 (a lock is
// held), EEXIST 183 (or 80), ENOSPC 112; any other errno is returned as is.
int windowsCode(int err, ExistsAs exists = ExistsAs::AlreadyExists);

// The system's reason for errno err: "设备上没有空间" for ENOSPC and likewise for the other
// failures of file operations; strerror_r's text for any other errno.
std::string systemText(int err);

// What a user reads of errno err: "错误码 N（the system's reason）"; empty for 0.
std::string errnoDetail(int err);

// The end of a failure text naming errno err: "（the system's reason，错误码 N）".
std::string reasonAndCode(int err);

} // namespace platform_errors
