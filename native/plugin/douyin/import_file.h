#pragma once
// Reading one export file from disk into the export reader, and the folder the streamer drops the
// exports into.

#include "douyin/preset_records.h"
#include "douyin/tables.h"

#include <cstdint>
#include <filesystem>

namespace ov::line_a::douyin {

// The largest export file read (64 MiB).
inline constexpr uint64_t kLargestFile = 64ull * 1024 * 1024;

// The export reader's Result for the file at path; a file that cannot be read whole gives a
// Result with only an error.
Result importFile(const std::filesystem::path& path, const Tables& tables);

} // namespace ov::line_a::douyin

namespace ov::line_a::roster {

// Orvane/抖音美颜导入 in this user's documents folder (as the desktop names it), only looked up:
// nothing is created. Empty when the documents folder is unknown.
std::filesystem::path importDirPath();
// The same folder, created with its parents when missing (a failure is left for the import to
// report); empty when the documents folder is unknown.
std::filesystem::path defaultImportDir();

} // namespace ov::line_a::roster
