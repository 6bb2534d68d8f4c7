#pragma once
// A backup crypto provider for tests: the system's primitives, with key derivation made cheap
// (one round, whatever the count) and any operation made to fail on request.

#include "profiles/backup_crypto.h"

namespace orvane::test {

class TestCrypto final : public anchor::backup::Crypto {
public:
    bool failRandom = false;
    bool failSha = false;
    bool failPbkdf2 = false;
    bool failSeal = false;
    bool shortSeal = false; // sealing "succeeds" with one byte too few
    int derivations = 0;

    bool random(unsigned char* out, size_t length) override { return !failRandom && system().random(out, length); }
    bool sha256(const unsigned char* data, size_t length, unsigned char* out) override {
        return !failSha && system().sha256(data, length, out);
    }
    bool pbkdf2(std::string_view passphrase, const unsigned char* salt, size_t saltLength, uint32_t,
                unsigned char* out) override {
        ++derivations;
        return !failPbkdf2 && system().pbkdf2(passphrase, salt, saltLength, 1, out);
    }
    bool seal(const unsigned char* key, const unsigned char* nonce, std::string_view aad, std::string_view plaintext,
              std::string& ciphertext, unsigned char* tag) override {
        if (failSeal || !system().seal(key, nonce, aad, plaintext, ciphertext, tag))
            return false;
        if (shortSeal && !ciphertext.empty())
            ciphertext.pop_back();
        return true;
    }
    bool open(const unsigned char* key, const unsigned char* nonce, std::string_view aad, std::string_view ciphertext,
              const unsigned char* tag, std::string& plaintext) override {
        return system().open(key, nonce, aad, ciphertext, tag, plaintext);
    }

private:
    static anchor::backup::Crypto& system() { return anchor::backup::systemCrypto(); }
};

} // namespace orvane::test
