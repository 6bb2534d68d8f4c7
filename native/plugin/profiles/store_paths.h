#pragma once
// The file names of a profile store and how its folders are opened: the root as configured (it
// may be a link), a profile's folder inside it never through a link. The root holds face data:
// it is made readable by its owner alone, and a root of wider mode is narrowed when it is opened,
// unless it is a link (the folder it leads to is the user's own choice, left as it is).

#include "platform/folder_handle.h"

#include <filesystem>
#include <string>

namespace orvane::anchor {

inline constexpr const char* kProfileFile = "档案.json";
inline constexpr const char* kFaceFile = "脸.bin";
inline constexpr const char* kOptionsFile = "设置.json";

// The folder name of a profile id (decimal, no sign or leading zeros).
std::string folderName(int id);

// Makes the root (mode 0700) and its missing parents; an existing root is left to openRoot.
void makeRoot(const std::filesystem::path& root);
// Opens the root, narrowed to its owner when it is a folder of this user with a wider mode.
platform_files::Folder openRoot(const std::filesystem::path& root);
// The folder of profile id under root; invalid when it is missing, a link or not a folder.
platform_files::Folder openProfileFolder(const std::filesystem::path& root, int id);

} // namespace orvane::anchor
