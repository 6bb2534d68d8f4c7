/*
 * Checks hashing, key derivation, authenticated encryption and random bytes against known answers
 * and altered input. Long expected values are written as hex: fromHex turns them into raw bytes
 * for the AES-GCM cases, and toHex turns results back so that a mismatch prints readably. raw
 * lends a string's bytes to the functions that take unsigned char pointers. The tests share no
 * state, so they can run in any order.
 */
#include "platform/cng_crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace platform_crypto;

// Reads two digits at a time, so "0fa0" becomes the bytes 0x0f and 0xa0. The input needs an even
// number of digits, because a lone last digit would become a byte of its own.
std::string fromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string toHex(const unsigned char* data, size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < size; ++i) {
        // The high half goes first: 0xe3 gives 'e' and then '3'.
        hex.push_back(kHex[data[i] >> 4]);
        hex.push_back(kHex[data[i] & 0xF]);
    }
    return hex;
}

std::string toHex(const std::string& bytes) {
    return toHex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The pointer borrows from the string, so it is good only while that string lives and is not
// changed.
const unsigned char* raw(const std::string& bytes) {
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

TEST(CngCrypto, Sha256KnownAnswers) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    };
    for (const auto& [input, expected] : cases) {
        Digest digest{};
        ASSERT_TRUE(sha256(raw(input), input.size(), digest.data()));
        EXPECT_EQ(toHex(digest.data(), digest.size()), expected) << input;
    }
}

TEST(CngCrypto, Pbkdf2KnownAnswers) {
    const std::pair<uint32_t, std::string> cases[] = {
        {1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
        {4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
    };
    const std::string salt = "salt";
    for (const auto& [iterations, expected] : cases) {
        unsigned char key[32];
        ASSERT_TRUE(pbkdf2Sha256("password", raw(salt), salt.size(), iterations, key, sizeof key));
        EXPECT_EQ(toHex(key, sizeof key), expected) << iterations;
    }
    // Zero iterations must be refused, not answered with an underived key.
    unsigned char key[32];
    EXPECT_FALSE(pbkdf2Sha256("password", raw(salt), salt.size(), 0, key, sizeof key));
}

TEST(CngCrypto, AesGcmKnownAnswers) {
    struct Case {
        std::string key, nonce, aad, plain, cipher, tag;
    };
    // All-zero values are built by count, since a string literal would end at its first zero byte.
    // Each key has 32 bytes and each nonce 12.
    const Case cases[] = {
        {std::string(32, '\0'), std::string(12, '\0'), "", "", "", fromHex("530f8afbc74536b9a963b4f1c4cb738b")},
        {std::string(32, '\0'), std::string(12, '\0'), "", std::string(16, '\0'),
         fromHex("cea7403d4d606b6e074ec5d3baf39d18"), fromHex("d0d1c8a799996bf0265b98b5d48ab919")},
        {fromHex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308"),
         fromHex("cafebabefacedbaddecaf888"), fromHex("feedfacedeadbeeffeedfacedeadbeefabaddad2"),
         fromHex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16a"
                 "edf5aa0de657ba637b39"),
         fromHex("522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f6"
                 "1e6393ba7a0abcc9f662"),
         fromHex("76fc6ece0f4e1768cddf8853bb2d551b")},
    };
    for (const Case& c : cases) {
        std::string cipher;
        unsigned char tag[16];
        ASSERT_TRUE(aesGcmSeal(raw(c.key), raw(c.nonce), c.aad, c.plain, cipher, tag));
        EXPECT_EQ(toHex(cipher), toHex(c.cipher));
        EXPECT_EQ(toHex(tag, 16), toHex(c.tag));
        // Opening starts from the expected cipher text and tag, not from those just sealed, so the
        // two directions are proved separately.
        std::string plain;
        ASSERT_TRUE(aesGcmOpen(raw(c.key), raw(c.nonce), c.aad, c.cipher, raw(c.tag), plain));
        EXPECT_EQ(plain, c.plain);
    }
}

TEST(CngCrypto, TamperedDataLeavesNoPlaintext) {
    const std::string key(32, 'k');
    const std::string nonce(12, 'n');
    std::string cipher;
    unsigned char tag[16];
    ASSERT_TRUE(aesGcmSeal(raw(key), raw(nonce), "header", "secret text", cipher, tag));
    // The old content shows that a failed open clears the output itself.
    std::string plain = "previous";
    cipher[0] ^= 1;
    EXPECT_FALSE(aesGcmOpen(raw(key), raw(nonce), "header", cipher, tag, plain));
    EXPECT_TRUE(plain.empty());
    // The same XOR again restores the byte, so the next refusal can only come from the changed
    // header.
    cipher[0] ^= 1;
    EXPECT_FALSE(aesGcmOpen(raw(key), raw(nonce), "headeR", cipher, tag, plain));
    EXPECT_TRUE(plain.empty());
    ASSERT_TRUE(aesGcmOpen(raw(key), raw(nonce), "header", cipher, tag, plain));
    EXPECT_EQ(plain, "secret text");
}

TEST(CngCrypto, RandomBytesDiffer) {
    std::vector<unsigned char> a(32), b(32);
    ASSERT_TRUE(randomBytes(a.data(), a.size()));
    ASSERT_TRUE(randomBytes(b.data(), b.size()));
    EXPECT_NE(a, b);
    // A request for zero bytes succeeds even with a null buffer.
    EXPECT_TRUE(randomBytes(nullptr, 0));
}

} // namespace
