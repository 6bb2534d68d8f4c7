#pragma once
// SHA-256 of whole byte vectors and texts as 64 lowercase hexadecimal digits, the digest form of
// every install record.

#include "shared/ledger/bytes.h"

#include <string>
#include <string_view>

namespace orvane_install {

std::string sha256(const Bytes& bytes);
std::string sha256(std::string_view text);

// Exactly `length` characters, each 0-9 or a-f (upper case refused).
bool isLowerHex(std::string_view text, size_t length);

} // namespace orvane_install
