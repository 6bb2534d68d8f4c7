#pragma once
// Reads one entry of a zip archive held in memory (stored or deflated, no encryption; Zip64
// sizes and offsets of a directory record are read, a Zip64 end record is not).

#include <cstdint>
#include <string>
#include <vector>

namespace ov::line_a::zip {

// The bytes of the first central-directory entry named name, or name inside any folder
// ("dir/name"; raw bytes, case-sensitive). A deflated entry may not inflate to more than cap
// bytes, nor say that it does; a stored entry is returned as it stands. Every failure throws std::runtime_error with a
// Chinese sentence for the user. The CRC is not checked.
std::string readEntry(const std::vector<uint8_t>& archive, const std::string& name, uint64_t cap);

} // namespace ov::line_a::zip
