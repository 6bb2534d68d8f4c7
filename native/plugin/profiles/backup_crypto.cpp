/*
 * Forwards each operation of the Crypto interface to its platform_crypto counterpart and returns
 * the result unchanged. The destructors of Key and SecretText do the wiping, so leaving a scope,
 * by return or by exception, is what clears their bytes.
 */
#include "profiles/backup_crypto.h"

#include "platform/cng_crypto.h"

namespace orvane::anchor::backup {

namespace {

class SystemCrypto final : public Crypto {
public:
    bool random(unsigned char* out, size_t length) override { return platform_crypto::randomBytes(out, length); }
    bool sha256(const unsigned char* data, size_t length, unsigned char* out) override {
        return platform_crypto::sha256(data, length, out);
    }
    bool pbkdf2(std::string_view passphrase, const unsigned char* salt, size_t saltLength, uint32_t iterations,
                unsigned char* out) override {
        // The output length is fixed here and not given by the caller, so out must have room for
        // all 32 bytes.
        return platform_crypto::pbkdf2Sha256(passphrase, salt, saltLength, iterations, out, kKeyBytes);
    }
    bool seal(const unsigned char* key, const unsigned char* nonce, std::string_view aad, std::string_view plaintext,
              std::string& ciphertext, unsigned char* tag) override {
        return platform_crypto::aesGcmSeal(key, nonce, aad, plaintext, ciphertext, tag);
    }
    bool open(const unsigned char* key, const unsigned char* nonce, std::string_view aad, std::string_view ciphertext,
              const unsigned char* tag, std::string& plaintext) override {
        return platform_crypto::aesGcmOpen(key, nonce, aad, ciphertext, tag, plaintext);
    }
};

} // namespace

Crypto& systemCrypto() {
    // Constructed on the first call, exactly once even when several threads make that call
    // together.
    static SystemCrypto crypto;
    return crypto;
}

Key::~Key() {
    platform_crypto::cleanse(bytes_.data(), bytes_.size());
}

SecretText::~SecretText() {
    platform_crypto::cleanse(bytes);
}

} // namespace orvane::anchor::backup
