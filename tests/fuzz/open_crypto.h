#pragma once
// A backup cryptography provider for fuzzing: the digest is all zeros and sealing is the identity,
// so that both the plain and the encrypted form of a backup reach the readers behind them. The
// backup fuzz target imports with it and its seed writer exports with it.
#include "profiles/backup_crypto.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace orvane::fuzz {

class OpenCrypto final : public orvane::anchor::backup::Crypto {
public:
    bool random(unsigned char* out, size_t length) override {
        std::memset(out, 0x5a, length);
        return true;
    }
    bool sha256(const unsigned char*, size_t, unsigned char* out) override {
        std::memset(out, 0, orvane::anchor::backup::kDigestBytes);
        return true;
    }
    bool pbkdf2(std::string_view, const unsigned char*, size_t, uint32_t, unsigned char* out) override {
        std::memset(out, 0x11, orvane::anchor::backup::kKeyBytes);
        return true;
    }
    bool seal(const unsigned char*, const unsigned char*, std::string_view, std::string_view plaintext,
              std::string& ciphertext, unsigned char* tag) override {
        ciphertext.assign(plaintext);
        std::memset(tag, 0, orvane::anchor::backup::kTagBytes);
        return true;
    }
    bool open(const unsigned char*, const unsigned char*, std::string_view, std::string_view ciphertext,
              const unsigned char*, std::string& plaintext) override {
        plaintext.assign(ciphertext);
        return true;
    }
};

} // namespace orvane::fuzz
