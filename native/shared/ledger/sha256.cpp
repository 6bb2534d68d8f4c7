/*
 * Computes SHA-256 digests with OpenSSL's one-shot call and spells them in lowercase hex; the byte
 * overload forwards to the text one, and isLowerHex tests strings for that spelling.
 */
#include "shared/ledger/sha256.h"

#include <openssl/evp.h>

#include <algorithm>
#include <stdexcept>

namespace orvane_install {

std::string sha256(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1 || length != 32)
        throw std::runtime_error("无法计算文件摘要");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex(64, '0');
    for (unsigned int i = 0; i < length; ++i) {
        // The high four bits come first: a first byte of 0xAF gives 'a' at position 0 and 'f' at
        // position 1.
        hex[2 * i] = kHex[digest[i] >> 4];
        hex[2 * i + 1] = kHex[digest[i] & 15];
    }
    return hex;
}

std::string sha256(const Bytes& bytes) {
    return sha256(textOf(bytes));
}

bool isLowerHex(std::string_view text, size_t length) {
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace orvane_install
