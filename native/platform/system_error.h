#pragma once
// Stand-in for Windows error codes in user-facing messages: maps errno to the code a Windows
// build would have reported, with the system's own text for it.

#include <string>

namespace platform_errors {

// How the failing call reports an existing target: most calls say "already exists" (183),
// a few "file exists" (80).
enum class ExistsAs { AlreadyExists, FileExists };

// ENOENT 2, EACCES/EPERM 5, EBUSY and ETXTBSY 32 (the file is in use), EAGAIN 33 (a lock is
// held), EEXIST 183 (or 80), ENOSPC 112; any other errno is returned as is.
int windowsCode(int err, ExistsAs exists = ExistsAs::AlreadyExists);

// The system's description of errno err (strerror_r).
std::string systemText(int err);

// What a user reads of errno err: "错误码 N（the system's text）"; empty for 0.
std::string errnoDetail(int err);

} // namespace platform_errors
