#pragma once
// How the profile store reads and replaces its files inside a pinned folder: a bounded read that
// refuses links and anything but a regular file, and an atomic replace through an exclusively
// created temporary file beside the target that is flushed, moved over the target and read back.

#include "platform/folder_handle.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::anchor {

// The whole regular file name of folder into out, when it exists, is not a link and is at most
// cap bytes long; false otherwise.
bool readFile(const platform_files::Folder& folder, std::string_view name, std::string& out, size_t cap);

// Replaces the file name of folder with bytes through the temporary name + ".tmp" + N, N from a
// process-wide counter. Throws std::runtime_error "主播档案目录不可写", "主播档案写入失败",
// "主播档案保存失败" (the target keeps its old content and no temporary file is left) or
// "主播档案读回核对失败" (the target was replaced but does not read back as written).
void writeAtomic(const platform_files::Folder& folder, std::string_view name, std::string_view bytes);

} // namespace orvane::anchor
