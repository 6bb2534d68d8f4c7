#pragma once
// The file names of a profile store and how its folders are opened: the root as configured (it
// may be a link), a profile's folder inside it never through a link.

#include "platform/folder_handle.h"

#include <filesystem>
#include <string>

namespace orvane::anchor {

inline constexpr const char* kProfileFile = "档案.json";
inline constexpr const char* kFaceFile = "脸.bin";
inline constexpr const char* kOptionsFile = "设置.json";

// The folder name of a profile id (decimal, no sign or leading zeros).
std::string folderName(int id);

platform_files::Folder openRoot(const std::filesystem::path& root);
// The folder of profile id under root; invalid when it is missing, a link or not a folder.
platform_files::Folder openProfileFolder(const std::filesystem::path& root, int id);

} // namespace orvane::anchor
