#pragma once
// The guarded wipe of the streamer-profile root: it first proves that the folder is the profile
// root ("客户方案/主播档案", absolute, deep enough, no link on it or its nearest ancestors), then
// walks the tree through pinned folder handles without following links or entering another
// mount, refuses more than 200,000 entries before deleting anything, deletes every file before
// any folder, and reports what it could not delete instead of stopping.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::anchor_wipe {

inline constexpr uint64_t kMaxEntries = 200000;
// Folders nested deeper than this below the root are reported, not entered: the walk holds one
// handle per level.
inline constexpr size_t kMaxDepth = 128;

struct Result {
    uint64_t files = 0;              // entries other than folders that were deleted
    uint64_t folders = 0;            // folders deleted, the root included
    std::vector<std::string> failed; // paths not deleted or not walked, in the order met
    bool gone = false;               // nothing exists at the root's path any more
    bool existed = false;            // the root existed when the wipe began
};

// path lexically normal, without an empty last component.
std::filesystem::path normalRoot(const std::filesystem::path& path);

// Throws std::runtime_error when path must not be wiped; otherwise whether a folder exists there.
bool checkRoot(const std::filesystem::path& path);

// Whether path lies strictly below root, judged on the text of the paths alone.
bool inside(const std::filesystem::path& root, const std::filesystem::path& path);

// Checks, walks and deletes. Throws the errors of checkRoot and "主播档案目录里文件太多，拒绝删除";
// everything else is reported in the result.
Result wipe(const std::filesystem::path& root);

} // namespace orvane::anchor_wipe
