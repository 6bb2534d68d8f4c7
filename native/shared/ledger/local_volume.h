#pragma once
// The volume rule for install targets: only local fixed or removable disks.

#include <cstdint>
#include <filesystem>

namespace orvane_install {

// Accepts the drive types removable (2) and fixed (3) without looking at the path; any other type
// throws a text naming the path (unknown, no root folder, network, anything else).
void requireLocalVolume(uint32_t driveType, const std::filesystem::path& path);

} // namespace orvane_install
