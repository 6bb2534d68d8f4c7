#pragma once
// Stand-in for the Windows cryptography primitives (CNG): secure random bytes, SHA-256,
// PBKDF2-HMAC-SHA256 and AES-256-GCM, all through OpenSSL's libcrypto. No function throws;
// false means the primitive failed. A failed decryption leaves no plaintext behind.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform_crypto {

inline constexpr size_t kSha256Size = 32;
inline constexpr size_t kAesKeySize = 32;
inline constexpr size_t kGcmNonceSize = 12;
inline constexpr size_t kGcmTagSize = 16;

using Digest = std::array<unsigned char, kSha256Size>;

bool randomBytes(unsigned char* out, size_t length);

bool sha256(const unsigned char* data, size_t length, unsigned char* out /* kSha256Size */);

// PBKDF2 with HMAC-SHA256 over the passphrase bytes; writes outLength bytes.
bool pbkdf2Sha256(std::string_view passphrase, const unsigned char* salt, size_t saltLength, uint32_t iterations,
                  unsigned char* out, size_t outLength);

// AES-256-GCM with a 12-byte nonce and a 16-byte tag; aad is authenticated, not encrypted. The
// output holds exactly as many bytes as the input. An empty input is allowed.
bool aesGcmSeal(const unsigned char* key, const unsigned char* nonce, std::string_view aad, std::string_view plain,
                std::string& cipher, unsigned char* tag);
// Decrypts and checks the tag; on any failure the output is overwritten with zeros and emptied.
bool aesGcmOpen(const unsigned char* key, const unsigned char* nonce, std::string_view aad, std::string_view cipher,
                const unsigned char* tag, std::string& plain);

// Overwrites memory with zeros in a way the compiler keeps.
void cleanse(void* data, size_t length);
void cleanse(std::string& text); // the whole capacity's worth of the current size, then clears it

} // namespace platform_crypto
