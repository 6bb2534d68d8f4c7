#pragma once
// Strict helpers for JSON that arrives from the network: a size-capped parse that refuses repeated
// member names, deep nesting and non-object documents; bounded field readers; a canonical
// base64url decoder; the signed envelope reader; and an ECDSA P-256 signature check. Stateless.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ov::account {

using Json = nlohmann::json;
using ByteVector = std::vector<uint8_t>;

// A trusted P-256 public key: x and y are the unpadded base64url texts of the 32-byte big-endian
// coordinates. The key's values come from settings, never from this code.
struct PublicKey {
    std::string keyId;
    std::string x;
    std::string y;
};

// The three members of a signed envelope as received; payload and signature are base64url texts.
struct SignedEnvelope {
    std::string payload;
    std::string signature;
    std::string keyId;
};

// Throws std::runtime_error "invalid JSON size", "JSON nesting too deep" or "invalid JSON object";
// syntax errors are the JSON library's parse errors.
Json parseStrictJson(std::string_view text, size_t maxBytes);
// Throws "invalid encoding", "encoding too long" or "noncanonical encoding".
ByteVector decodeBase64Url(std::string_view text, size_t maxBytes);
// A string member of 1..maxBytes bytes without a zero byte. Never throws.
bool boundedText(const Json& object, const std::string& key, std::string& out, size_t maxBytes) noexcept;
// An integer member (not a floating-point number) between 0 and 2^63 - 1. Never throws.
bool integer(const Json& object, const std::string& key, int64_t& out) noexcept;
// Throws "invalid envelope" for a wrong shape; errors of parseStrictJson pass unchanged.
SignedEnvelope parseEnvelope(std::string_view text);
// ECDSA P-256 over SHA-256; the signature is r then s, 32 big-endian bytes each. Never throws.
bool verifyP256(const ByteVector& message, const ByteVector& signature, const PublicKey& key) noexcept;

} // namespace ov::account
