#pragma once
// Unsigned 32-bit numbers in little-endian byte order, as the face file and the backup
// container store them.

#include <cstdint>
#include <string>

namespace orvane::anchor {

inline void putU32(std::string& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFFu));
}

inline uint32_t getU32(const void* data) {
    const auto* in = static_cast<const unsigned char*>(data);
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

} // namespace orvane::anchor
