#pragma once
// The protected container of exported schemes: the scheme text sealed with AES-256-GCM under
// the application key, with a fixed 20-byte header that is authenticated too. Layout: magic
// "OVSCGCM\0", version 1, algorithm 1, nonce size 12, tag size 16, plaintext length (24 bits,
// little-endian) and five zero bytes; then the 12-byte nonce, the ciphertext and the 16-byte tag.
// None of these functions throws; every failure is false with a message.

#include "studio/schemes/scheme_key.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

inline constexpr size_t kProtectedPlainMax = 1048576;
inline constexpr size_t kProtectedOverhead = 48;

// True when bytes is not empty and starts like the magic ("OVSC", or a prefix of it when shorter).
bool isProtectedScheme(std::string_view bytes);

// Seals plain (1 byte to 1 MiB) under the application key.
bool protectScheme(std::string_view plain, std::string& out, std::string& error);
// Opens a container sealed under the application key.
bool openProtectedScheme(std::string_view container, std::string& out, std::string& error);

// The same under a given key.
bool protectScheme(const SchemeKey& key, std::string_view plain, std::string& out, std::string& error);
bool openProtectedScheme(const SchemeKey& key, std::string_view container, std::string& out, std::string& error);

} // namespace orvane
