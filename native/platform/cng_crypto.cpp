/*
 * Wraps libcrypto so that failures come back as false. Sealing and opening share one routine,
 * crypt, which sets up a context, feeds the associated data, then the text, and finishes with the
 * tag; the two public wrappers turn exceptions into false and wipe the output on failure. Long
 * data is fed in pieces, and other lengths are checked before they are narrowed to int. Contexts
 * sit in unique_ptrs, so early returns free them, and no state is shared between calls.
 */
#include "platform/cng_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>

namespace platform_crypto {

namespace {

struct ContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// OpenSSL takes int lengths; the update calls are split into pieces of at most this many bytes.
constexpr size_t kPiece = size_t(1) << 30;

// One AES-256-GCM pass; output gets exactly as many bytes as input holds. Decrypting checks tag;
// encrypting writes it.
bool crypt(bool encrypt, const unsigned char* key, const unsigned char* nonce, std::string_view aad,
           std::string_view input, std::string& output, unsigned char* tag) {
    if (aad.size() > INT_MAX)
        return false;
    const std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
    if (!context)
        return false;
    const int enc = encrypt ? 1 : 0;
    // The cipher is chosen first without key or nonce, because the nonce length has to be set on
    // the context before the nonce itself is handed over.
    if (EVP_CipherInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, enc) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, int(kGcmNonceSize), nullptr) != 1 ||
        EVP_CipherInit_ex(context.get(), nullptr, nullptr, key, nonce, enc) != 1)
        return false;
    int length = 0;
    // A null output pointer marks these bytes as associated data; they have to go in before the
    // first piece of text.
    if (!aad.empty() && EVP_CipherUpdate(context.get(), nullptr, &length, bytesOf(aad), int(aad.size())) != 1)
        return false;
    output.assign(input.size(), '\0');
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    size_t produced = 0;
    for (size_t done = 0; done < input.size();) {
        // An input of 2^30 + 5 bytes takes two rounds, one of 2^30 bytes and one of 5; an empty
        // input takes none.
        const size_t piece = input.size() - done < kPiece ? input.size() - done : kPiece;
        if (EVP_CipherUpdate(context.get(), out + produced, &length, bytesOf(input) + done, int(piece)) != 1)
            return false;
        produced += size_t(length);
        done += piece;
    }
    // The expected tag must be in the context before the final call, which compares it.
    if (!encrypt && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, int(kGcmTagSize), tag) != 1)
        return false;
    // GCM emits every byte in the updates; the final call only checks or makes the tag.
    unsigned char rest[16];
    // When decrypting, a mismatched tag shows up only here, after output has been filled with
    // unverified plaintext, so the caller must discard it on false.
    if (EVP_CipherFinal_ex(context.get(), rest, &length) != 1 || length != 0)
        return false;
    if (encrypt && EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, int(kGcmTagSize), tag) != 1)
        return false;
    return produced == input.size();
}

} // namespace

bool randomBytes(unsigned char* out, size_t length) {
    for (size_t done = 0; done < length;) {
        const size_t piece = length - done < kPiece ? length - done : kPiece;
        if (RAND_bytes(out + done, int(piece)) != 1)
            return false;
        done += piece;
    }
    return true;
}

bool sha256(const unsigned char* data, size_t length, unsigned char* out) {
    const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return false;
    // With length 0 the loop is skipped, data is never read and out gets the digest of the empty
    // message.
    for (size_t done = 0; done < length;) {
        const size_t piece = length - done < kPiece ? length - done : kPiece;
        if (EVP_DigestUpdate(context.get(), data + done, piece) != 1)
            return false;
        done += piece;
    }
    unsigned int written = 0;
    return EVP_DigestFinal_ex(context.get(), out, &written) == 1 && written == kSha256Size;
}

bool pbkdf2Sha256(std::string_view passphrase, const unsigned char* salt, size_t saltLength, uint32_t iterations,
                  unsigned char* out, size_t outLength) {
    if (passphrase.size() > INT_MAX || saltLength > INT_MAX || outLength > INT_MAX || iterations == 0 ||
        iterations > INT_MAX)
        return false;
    return PKCS5_PBKDF2_HMAC(passphrase.data(), int(passphrase.size()), salt, int(saltLength), int(iterations),
                             EVP_sha256(), int(outLength), out) == 1;
}

// The same nonce must never be used twice with one key, as GCM then loses both secrecy and
// authenticity.
bool aesGcmSeal(const unsigned char* key, const unsigned char* nonce, std::string_view aad, std::string_view plain,
                std::string& cipher, unsigned char* tag) {
    try {
        if (crypt(true, key, nonce, aad, plain, cipher, tag))
            return true;
    } catch (...) {
    }
    cleanse(cipher);
    return false;
}

bool aesGcmOpen(const unsigned char* key, const unsigned char* nonce, std::string_view aad, std::string_view cipher,
                const unsigned char* tag, std::string& plain) {
    unsigned char tagCopy[kGcmTagSize];
    // The control call in crypt takes a non-const pointer, so it gets a copy rather than the
    // caller's tag.
    std::copy(tag, tag + kGcmTagSize, tagCopy);
    try {
        if (crypt(false, key, nonce, aad, cipher, plain, tagCopy))
            return true;
    } catch (...) {
    }
    cleanse(plain);
    return false;
}

void cleanse(void* data, size_t length) {
    if (data && length)
        OPENSSL_cleanse(data, length);
}

void cleanse(std::string& text) {
    // Wiping comes before clear, which would set the size to 0 and leave nothing to wipe.
    cleanse(text.data(), text.size());
    text.clear();
}

} // namespace platform_crypto
