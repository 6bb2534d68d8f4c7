#pragma once
// The cryptography profile backups use, behind an interface so that tests can make any step
// fail: random bytes, SHA-256, PBKDF2-HMAC-SHA256 and AES-256-GCM. No operation throws; false
// means it failed. systemCrypto is the stateless process-wide implementation over the
// platform's primitives.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::anchor::backup {

inline constexpr size_t kKeyBytes = 32;
inline constexpr size_t kDigestBytes = 32;
inline constexpr size_t kNonceBytes = 12;
inline constexpr size_t kTagBytes = 16;

class Crypto {
public:
    virtual ~Crypto() = default;
    virtual bool random(unsigned char* out, size_t length) = 0;
    virtual bool sha256(const unsigned char* data, size_t length, unsigned char* out /* 32 */) = 0;
    virtual bool pbkdf2(std::string_view passphrase, const unsigned char* salt, size_t saltLength, uint32_t iterations,
                        unsigned char* out /* 32 */) = 0;
    // AES-256-GCM; the ciphertext has the plaintext's length.
    virtual bool seal(const unsigned char* key, const unsigned char* nonce, std::string_view aad,
                      std::string_view plaintext, std::string& ciphertext, unsigned char* tag) = 0;
    // On failure whatever was written to plaintext is overwritten with zeros and it is emptied.
    virtual bool open(const unsigned char* key, const unsigned char* nonce, std::string_view aad,
                      std::string_view ciphertext, const unsigned char* tag, std::string& plaintext) = 0;
};

Crypto& systemCrypto();

// 32 key bytes that overwrite themselves with zeros when they go out of scope.
class Key {
public:
    Key() = default;
    ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    unsigned char* data() { return bytes_.data(); }
    const unsigned char* data() const { return bytes_.data(); }

private:
    std::array<unsigned char, kKeyBytes> bytes_{};
};

// Bytes of secret text (a plaintext) that are overwritten with zeros when they go out of scope.
// Callers reserve the final size before filling it, so the text never moves while it grows.
struct SecretText {
    std::string bytes;
    SecretText() = default;
    ~SecretText();
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
};

} // namespace orvane::anchor::backup
