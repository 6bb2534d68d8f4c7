#pragma once
// A P-256 signing key made for a test, with its public coordinates as the unpadded base64url
// texts the signature check takes, and the matching base64url encoder.

#include "gates/signed_json.h"

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace orvane::test {

// A key operation that failed ends the test (or the fuzz run) with the step's name.
inline void require(bool ok, const char* step) {
    if (!ok)
        throw std::runtime_error(std::string("test key: ") + step);
}

inline std::string encode(const ov::account::ByteVector& bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (const uint8_t b : bytes) {
        bits = bits << 8 | b;
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += alphabet[(bits >> count) & 63];
        }
    }
    if (count > 0)
        out += alphabet[(bits << (6 - count)) & 63];
    return out;
}

// A P-256 key pair made for the test, with its public coordinates as base64url texts.
struct TestKey {
    std::string keyId = "test";
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pair{EVP_EC_gen("P-256"), EVP_PKEY_free};

    ov::account::PublicKey publicKey() const {
        unsigned char point[65];
        size_t size = 0;
        require(EVP_PKEY_get_octet_string_param(pair.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &size) == 1,
                "public point");
        require(size == 65u, "public point size");
        return ov::account::PublicKey{keyId, encode(ov::account::ByteVector(point + 1, point + 33)),
                                      encode(ov::account::ByteVector(point + 33, point + 65))};
    }

    // r || s, 32 big-endian bytes each.
    ov::account::ByteVector sign(const ov::account::ByteVector& message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        size_t size = 0;
        require(EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, pair.get()) == 1, "sign init");
        require(EVP_DigestSign(context.get(), nullptr, &size, message.data(), message.size()) == 1, "signature size");
        ov::account::ByteVector der(size);
        require(EVP_DigestSign(context.get(), der.data(), &size, message.data(), message.size()) == 1, "sign");
        const unsigned char* in = der.data();
        std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(size)),
                                                                  ECDSA_SIG_free);
        ov::account::ByteVector raw(64);
        BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw.data(), 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw.data() + 32, 32);
        return raw;
    }

    // The signed envelope of the payload text under this key's id.
    std::string envelope(const std::string& payload) const {
        const ov::account::ByteVector bytes(payload.begin(), payload.end());
        return ov::account::Json{{"payload", encode(bytes)}, {"signature", encode(sign(bytes))}, {"kid", keyId}}.dump();
    }
};

} // namespace orvane::test
