#pragma once
// The maintenance program's own file: the path it runs from and the bytes that run, and the check
// that they are the maintenance program the install receipt records. A program cannot carry its
// own digest, so the receipt's digest of the maintenance row (proved by the inspection of the
// pinned tree) is the one its own bytes must match.

#include "shared/ledger/bytes.h"
#include "shared/ownership/ownership.h"

#include <filesystem>

namespace orvane_care {

// The running program's path, lexically normal. Throws "无法确认维护助手路径" when it cannot be
// read or is 32,768 characters or longer.
std::filesystem::path ownPath();

// The bytes of the running program, read through the process's own image (so a file exchanged at
// the path afterwards is not what is checked). Throws "无法确认维护助手路径" when unreadable.
orvane_install::Bytes ownImage();

// Throws "维护助手与受保护的本版安装记录不匹配" unless the inspection found a receipt of this
// release's version, the maintenance row present with the digest of `own`, and `own` is a 64-bit
// program image.
void requireOwnIdentity(const orvane_install::Ownership& ownership, const orvane_install::Bytes& own);

} // namespace orvane_care
