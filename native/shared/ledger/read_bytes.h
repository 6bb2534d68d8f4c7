#pragma once
// Reads a whole file into memory. No size limit of its own: callers that need a bound check the
// size first.

#include "shared/ledger/bytes.h"

#include <filesystem>

namespace orvane_install {

// Throws "文件读取失败：" + path when the file cannot be opened (a link in its last component or
// anything but a regular file is not opened), "文件读取中断：" + path when reading fails later.
Bytes readBytes(const std::filesystem::path& path);

} // namespace orvane_install
