#pragma once
// The byte vectors the install ledger passes around: payload entries, record files, read-backs.

#include <cstdint>
#include <string_view>
#include <vector>

namespace orvane_install {

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

inline std::string_view textOf(const Bytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

} // namespace orvane_install
