/*
 * Seals a scheme's text with AES-GCM into one byte string and opens it again. The container is a
 * 20-byte header, a 12-byte nonce, the ciphertext and a 16-byte tag, in that order. Opening checks
 * the sizes and fixed header fields first, then authenticates, and hands text to the caller only
 * after that succeeds. The overloads without a key argument fetch the application key, wipe their
 * copy on leaving and pass the work to the keyed ones. Failures go through errorResult, which
 * leaves out empty and a message in error.
 */
#include "studio/schemes/protected_scheme.h"

#include "platform/cng_crypto.h"

#include <openssl/crypto.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

namespace orvane {

namespace {

constexpr unsigned char kMagic[8] = {'O', 'V', 'S', 'C', 'G', 'C', 'M', 0};
constexpr unsigned char kFormat[4] = {1, 1, 12, 16};
constexpr size_t kHeaderSize = 20;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

using Header = std::array<unsigned char, kHeaderSize>;
using Nonce = std::array<unsigned char, kNonceSize>;
using Tag = std::array<unsigned char, kTagSize>;

// Plaintext bytes that are wiped before their memory goes back, whatever way the caller leaves.
struct WipedBytes {
    std::string bytes;
    ~WipedBytes() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Wipes the key copy on every path.
struct KeyHolder {
    std::optional<SchemeKey> key;
    ~KeyHolder() {
        if (key)
            OPENSSL_cleanse(key->data(), key->size());
    }
};

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

std::string_view aadOf(const Header& header) {
    return {reinterpret_cast<const char*>(header.data()), header.size()};
}

// Always returns false so that callers can return it directly. Copying the message may itself
// throw; the inner catch matters because this also runs inside the callers' catch blocks, and
// error is then left empty.
bool errorResult(std::string& out, std::string& error, const char* message) {
    OPENSSL_cleanse(out.data(), out.size());
    out.clear();
    try {
        error = message;
    } catch (...) {
        error.clear();
    }
    return false;
}

// Writes the plaintext length low byte first: 300 (0x12C) becomes 2C 01 00. Bytes 15 to 19 keep
// their initial zeros, and containerFault insists on zeros in 16 to 19.
Header headerFor(size_t length) {
    Header header{};
    std::memcpy(header.data(), kMagic, sizeof kMagic);
    std::memcpy(header.data() + 8, kFormat, sizeof kFormat);
    header[12] = static_cast<unsigned char>(length & 0xFF);
    header[13] = static_cast<unsigned char>((length >> 8) & 0xFF);
    header[14] = static_cast<unsigned char>((length >> 16) & 0xFF);
    return header;
}

// The first fault of the container's size and fixed fields, or null when it may be opened.
const char* containerFault(std::string_view container) {
    // This must come first: the fixed offsets read below and the subtraction of kProtectedOverhead
    // depend on a minimum size.
    if (container.size() < 1 + kProtectedOverhead || container.size() > kProtectedPlainMax + kProtectedOverhead)
        return "加密方案大小无效";
    const unsigned char* bytes = bytesOf(container);
    if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0 || std::memcmp(bytes + 8, kFormat, sizeof kFormat) != 0 ||
        bytes[16] != 0 || bytes[17] != 0 || bytes[18] != 0 || bytes[19] != 0)
        return "加密方案格式或版本无效";
    // Each byte is widened to uint32_t before shifting, since a high byte shifted by 24 as a plain
    // int could reach the sign bit.
    const uint32_t length =
        uint32_t(bytes[12]) | uint32_t(bytes[13]) << 8 | uint32_t(bytes[14]) << 16 | uint32_t(bytes[15]) << 24;
    // The stated length must match the real one, so a cut or extended container is refused before
    // any decryption.
    if (length < 1 || length > kProtectedPlainMax || length != container.size() - kProtectedOverhead)
        return "加密方案长度无效";
    return nullptr;
}

constexpr const char* kAuthenticationFailed = "加密方案认证失败，文件可能已损坏或被修改";

} // namespace

// Looks at no more than the first four bytes, so a file cut down to "OV" still counts as
// protected; the complete check is left to containerFault. Empty input needs its own exit because
// comparing zero bytes would report a match.
bool isProtectedScheme(std::string_view bytes) {
    if (bytes.empty())
        return false;
    const size_t count = bytes.size() < 4 ? bytes.size() : 4;
    return std::memcmp(bytes.data(), kMagic, count) == 0;
}

// plain must not be a view of out, because out is cleared before plain is read.
bool protectScheme(const SchemeKey& key, std::string_view plain, std::string& out, std::string& error) {
    out.clear();
    error.clear();
    try {
        if (plain.empty() || plain.size() > kProtectedPlainMax)
            return errorResult(out, error, "方案为空或超过1MiB");
        const Header header = headerFor(plain.size());
        Nonce nonce{};
        // Each call draws a new nonce, as reusing one under the same key breaks GCM's secrecy and
        // authentication. Sealing the same text twice therefore gives different containers.
        if (!platform_crypto::randomBytes(nonce.data(), nonce.size()))
            return errorResult(out, error, "无法生成方案加密随机数");
        std::string ciphertext;
        Tag tag{};
        // The header stays readable but goes in as additional authenticated data, so altering any
        // of its bytes makes the tag check fail on opening.
        if (!platform_crypto::aesGcmSeal(key.data(), nonce.data(), aadOf(header), plain, ciphertext, tag.data()))
            return errorResult(out, error, "方案加密失败");
        out.reserve(plain.size() + kProtectedOverhead);
        out.append(reinterpret_cast<const char*>(header.data()), header.size());
        out.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
        out.append(ciphertext);
        out.append(reinterpret_cast<const char*>(tag.data()), tag.size());
        return true;
    } catch (...) {
        return errorResult(out, error, "方案加密失败");
    }
}

bool openProtectedScheme(const SchemeKey& key, std::string_view container, std::string& out, std::string& error) {
    out.clear();
    error.clear();
    // Declared outside the try block so that the catch handler can still reach and wipe it.
    WipedBytes plain;
    try {
        if (const char* fault = containerFault(container))
            return errorResult(out, error, fault);
        const unsigned char* bytes = bytesOf(container);
        // containerFault has already shown this to equal the length stored in the header.
        const size_t length = container.size() - kProtectedOverhead;
        Header header{};
        Nonce nonce{};
        Tag tag{};
        std::memcpy(header.data(), bytes, header.size());
        std::memcpy(nonce.data(), bytes + kHeaderSize, nonce.size());
        std::memcpy(tag.data(), bytes + container.size() - kTagSize, tag.size());
        // Decrypts into plain rather than out, so the caller's string never holds bytes whose tag
        // did not match.
        if (!platform_crypto::aesGcmOpen(key.data(), nonce.data(), aadOf(header),
                                         container.substr(kHeaderSize + kNonceSize, length), tag.data(), plain.bytes)) {
            OPENSSL_cleanse(plain.bytes.data(), plain.bytes.size());
            return errorResult(out, error, kAuthenticationFailed);
        }
        out = std::move(plain.bytes);
        plain.bytes.clear();
        return true;
    } catch (...) {
        OPENSSL_cleanse(plain.bytes.data(), plain.bytes.size());
        return errorResult(out, error, "加密方案无法读取");
    }
}

bool protectScheme(std::string_view plain, std::string& out, std::string& error) {
    try {
        KeyHolder holder{applicationKey()};
        if (!holder.key) {
            out.clear();
            error.clear();
            // Checks the size even without a key, so an empty or oversized scheme gets the same
            // message as it would with one.
            if (plain.empty() || plain.size() > kProtectedPlainMax)
                return errorResult(out, error, "方案为空或超过1MiB");
            return errorResult(out, error, "方案加密失败");
        }
        return protectScheme(*holder.key, plain, out, error);
    } catch (...) {
        return errorResult(out, error, "方案加密失败");
    }
}

bool openProtectedScheme(std::string_view container, std::string& out, std::string& error) {
    try {
        KeyHolder holder{applicationKey()};
        if (!holder.key) {
            // Without the key nothing can be authenticated; the container's own faults still
            // come first, as they would with it.
            out.clear();
            const char* fault = containerFault(container);
            return errorResult(out, error, fault ? fault : kAuthenticationFailed);
        }
        return openProtectedScheme(*holder.key, container, out, error);
    } catch (...) {
        return errorResult(out, error, "加密方案无法读取");
    }
}

} // namespace orvane
