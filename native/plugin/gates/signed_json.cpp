// The strict JSON, base64url and envelope readers and the P-256 signature check (OpenSSL).
#include "gates/signed_json.h"

#include "shared/json/strict_json.h"

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <stdexcept>

namespace ov::account {
namespace {

constexpr int kMaxEnclosing = 32;
// A character's position is its 6-bit value: A is 0, a is 26, 0 is 52, - is 62 and _ is 63.
// Padding and the + and / of ordinary base64 are not found and so are refused.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

template <class T, void (*Free)(T*)>
struct Deleter {
    // The free function is a template argument, so the smart pointer stores no extra function
    // pointer.
    void operator()(T* p) const { Free(p); }
};
template <class T, void (*Free)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

// The public key as an OpenSSL key object: the uncompressed point 04 || X || Y on prime256v1.
Owned<EVP_PKEY, EVP_PKEY_free> importKey(const ByteVector& x, const ByteVector& y) {
    // One prefix byte plus two 32-byte coordinates. The copies below are not bounded here: the
    // caller must have checked both lengths, as verifyP256 does.
    unsigned char point[65];
    point[0] = 0x04;
    std::copy(x.begin(), x.end(), point + 1);
    std::copy(y.begin(), y.end(), point + 33);
    Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> builder(OSSL_PARAM_BLD_new());
    // The builder keeps a pointer to the point instead of copying it, so the array must live until
    // OSSL_PARAM_BLD_to_param has run.
    if (!builder ||
        !OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, const_cast<char*>("prime256v1"),
                                         0) ||
        !OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point))
        return nullptr;
    Owned<OSSL_PARAM, OSSL_PARAM_free> params(OSSL_PARAM_BLD_to_param(builder.get()));
    Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return Owned<EVP_PKEY, EVP_PKEY_free>(key);
}

// The fixed-size r || s signature in the DER form OpenSSL verifies.
ByteVector derSignature(const ByteVector& raw) {
    Owned<ECDSA_SIG, ECDSA_SIG_free> sig(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(raw.data(), 32, nullptr);
    BIGNUM* s = BN_bin2bn(raw.data() + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes over r and s only on success. On every path into this branch they are
    // still owned here and must be freed; BN_free accepts null.
    if (!sig || !r || !s || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return {};
    }
    // The first call only measures, because DER length varies with the values: a number whose top
    // bit is set gains a leading zero byte. The second call advances the pointer it is given,
    // hence the separate variable.
    const int size = i2d_ECDSA_SIG(sig.get(), nullptr);
    if (size <= 0)
        return {};
    ByteVector der(static_cast<size_t>(size));
    unsigned char* out = der.data();
    if (i2d_ECDSA_SIG(sig.get(), &out) != size)
        return {};
    return der;
}

} // namespace

Json parseStrictJson(std::string_view text, size_t maxBytes) {
    if (text.empty() || text.size() > maxBytes)
        throw std::runtime_error("invalid JSON size");
    orvane_json::NotedParse<Json> parsed;
    try {
        parsed = orvane_json::parseStrictNoting<Json>(text, kMaxEnclosing);
    } catch (const orvane_json::StrictError&) {
        throw std::runtime_error("JSON nesting too deep");
    }
    // The parser only notes a repeated name, so it is turned into an error here; otherwise it
    // would be unclear which of the two values counts.
    if (parsed.repeatedKey || !parsed.value.is_object())
        throw std::runtime_error("invalid JSON object");
    return std::move(parsed.value);
}

ByteVector decodeBase64Url(std::string_view text, size_t maxBytes) {
    // A cheap bound before decoding; halving the length avoids overflow in 2 x maxBytes. With
    // maxBytes 32, up to 64 characters pass here, and the loop enforces the exact byte limit.
    if (text.empty() || text.size() / 2 > maxBytes || (text.size() / 2 == maxBytes && text.size() % 2 != 0) ||
        text.size() % 4 == 1) // longer than 2 x maxBytes characters, or a length no encoding has
        throw std::runtime_error("invalid encoding");
    ByteVector out;
    uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        const size_t value = kAlphabet.find(c);
        if (value == std::string_view::npos)
            throw std::runtime_error("invalid encoding");
        // At most 6 bits are left over before a character adds 6 more, so 12 bits hold all that is
        // still needed.
        bits = (bits << 6 | static_cast<uint32_t>(value)) & 0xFFF;
        count += 6;
        if (count >= 8) {
            count -= 8;
            if (out.size() == maxBytes)
                throw std::runtime_error("encoding too long");
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
    }
    // The 0, 2 or 4 bits left over must be zero, so each byte string has just one accepted
    // spelling. "TWE" decodes to the two bytes "Ma"; "TWF" carries the same bytes but leaves 01
    // and is refused.
    if ((bits & ((1u << count) - 1)) != 0)
        throw std::runtime_error("noncanonical encoding");
    return out;
}

bool boundedText(const Json& object, const std::string& key, std::string& out, size_t maxBytes) noexcept {
    try {
        if (!object.is_object())
            return false;
        const auto found = object.find(key);
        if (found == object.end() || !found->is_string())
            return false;
        // The output is assigned before the checks, so it may hold a refused text when the result
        // is false.
        out = found->get_ref<const std::string&>();
        return !out.empty() && out.size() <= maxBytes && out.find('\0') == std::string::npos;
    } catch (...) {
        return false;
    }
}

bool integer(const Json& object, const std::string& key, int64_t& out) noexcept {
    try {
        if (!object.is_object())
            return false;
        const auto found = object.find(key);
        if (found == object.end())
            return false;
        // This test comes first because is_number_integer is also true for unsigned values; a
        // number above INT64_MAX would turn negative in the cast.
        if (found->is_number_unsigned()) {
            const uint64_t value = found->get<uint64_t>();
            if (value > uint64_t(INT64_MAX))
                return false;
            out = static_cast<int64_t>(value);
            return true;
        }
        if (found->is_number_integer()) {
            const int64_t value = found->get<int64_t>();
            if (value < 0)
                return false;
            out = value;
            return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

SignedEnvelope parseEnvelope(std::string_view text) {
    const Json object = parseStrictJson(text, 32768);
    SignedEnvelope envelope;
    // Exactly three members, with all three names found, leaves no room for an unexpected extra
    // one.
    if (object.size() != 3 || !boundedText(object, "payload", envelope.payload, 65536) ||
        !boundedText(object, "signature", envelope.signature, 128) || !boundedText(object, "kid", envelope.keyId, 64))
        throw std::runtime_error("invalid envelope");
    return envelope;
}

bool verifyP256(const ByteVector& message, const ByteVector& signature, const PublicKey& key) noexcept {
    try {
        const ByteVector x = decodeBase64Url(key.x, 32);
        const ByteVector y = decodeBase64Url(key.y, 32);
        // The decoder only caps the length, so exact sizes are required here, before importKey and
        // derSignature copy or read fixed 32-byte halves.
        if (x.size() != 32 || y.size() != 32 || signature.size() != 64 || message.empty() || message.size() > 32768)
            return false;
        const auto publicKey = importKey(x, y);
        const ByteVector der = derSignature(signature);
        if (!publicKey || der.empty())
            return false;
        Owned<EVP_MD_CTX, EVP_MD_CTX_free> context(EVP_MD_CTX_new());
        // OpenSSL hashes the message itself, so it is passed raw. Only 1 means a match; 0 and
        // negative error results both count as not verified.
        return context && EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, publicKey.get()) == 1 &&
               EVP_DigestVerify(context.get(), der.data(), der.size(), message.data(), message.size()) == 1;
    } catch (...) {
        return false;
    }
}

} // namespace ov::account
