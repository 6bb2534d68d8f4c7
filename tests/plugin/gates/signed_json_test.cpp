// The strict readers of network JSON and the P-256 check, with keys made by OpenSSL at test time.
#include "gates/signed_json.h"

#include "failure_text.h"
#include "test_signing_key.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace ov::account;
using orvane::test::encode;
using orvane::test::failureText;
using orvane::test::TestKey;

// Feeds good and bad text to the strict JSON, base64url, field and envelope readers, then checks
// P-256 signatures made with fresh keys. Most refusals are compared by message through
// failureText, where an empty text stands for success; the field readers and the signature check
// answer with a bool instead. The helper here builds an object holding levels - 1 arrays around a
// 1, so nested(3) gives {"a":[[1]]}, and the object itself counts as the first level.
std::string nested(int levels) {
    return "{\"a\":" + std::string(static_cast<size_t>(levels - 1), '[') + "1" +
           std::string(static_cast<size_t>(levels - 1), ']') + "}";
}

TEST(StrictJson, RefusesRepeatedKeysDeepNestingWrongSizesAndNonObjects) {
    struct Case {
        std::string text;
        size_t cap;
        std::string failure;
    };
    // A key may repeat in different objects but not within one, however deep. The text {"a":1} is
    // 7 bytes long, so a cap of 6 refuses it and a cap of 7 accepts it. Nesting ends at 32 levels.
    const Case cases[] = {
        {R"({"a":1,"b":{"a":2},"c":[{"a":3}]})", 100, ""},
        {R"({"a":1,"a":2})", 100, "invalid JSON object"},
        {R"({"x":{"y":[{"k":1,"k":1}]}})", 100, "invalid JSON object"},
        {"[1,2]", 100, "invalid JSON object"},
        {"\"text\"", 100, "invalid JSON object"},
        {"42", 100, "invalid JSON object"},
        {"", 100, "invalid JSON size"},
        {R"({"a":1})", 6, "invalid JSON size"},
        {R"({"a":1})", 7, ""},
        {nested(32), 1000, ""},
        {nested(33), 1000, "JSON nesting too deep"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureText([&] { parseStrictJson(c.text, c.cap); }), c.failure) << c.text;
    // Trailing text and comments are refused by the JSON parser itself, so its own exception type
    // arrives instead of one of the messages above.
    EXPECT_THROW(parseStrictJson("{\"a\":1} x", 100), nlohmann::json::parse_error);
    EXPECT_THROW(parseStrictJson("{/*c*/\"a\":1}", 100), nlohmann::json::parse_error);
}

TEST(Base64Url, DecodesEveryByteStringFromExactlyOneText) {
    // Sizes 1 to 7 cover texts that end on a whole group of three bytes and those that leave one
    // or two bytes over.
    for (size_t size = 1; size <= 7; ++size) {
        ByteVector bytes;
        for (size_t i = 0; i < size; ++i)
            bytes.push_back(static_cast<uint8_t>(0xF0 + i * 37));
        EXPECT_EQ(decodeBase64Url(encode(bytes), size), bytes) << size;
        // A text longer than twice the cap is refused before decoding.
        const std::string text = encode(bytes);
        // One byte is encoded as 2 characters and two bytes as 3, more than twice the caps 0 and
        // 1, so both are refused as invalid. Three bytes give 4 characters, not more than twice
        // the cap 2, so from there on the decoded length is what fails.
        EXPECT_EQ(failureText([&] { decodeBase64Url(text, size - 1); }),
                  text.size() > 2 * (size - 1) ? "invalid encoding" : "encoding too long")
            << size;
    }
    struct Case {
        std::string text;
        std::string failure;
    };
    // Five characters leave one over, whose 6 bits cannot fill a byte. In QR the last character is
    // 17, binary 010001, and its low four bits belong to no byte; they must be zero, as they are
    // in QQ. QUJ likewise leaves a set bit among its last two.
    const Case cases[] = {
        {"", "invalid encoding"},
        {"QUJDR", "invalid encoding"},
        {"QUI=", "invalid encoding"},
        {"QU+C", "invalid encoding"},
        {"QU/C", "invalid encoding"},
        {"QR", "noncanonical encoding"},
        {"QUJ", "noncanonical encoding"},
        {"QQ", ""},
        {"-_8", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(failureText([&] { decodeBase64Url(c.text, 16); }), c.failure) << c.text;
    // The characters stand for 62, 63 and 60; their 18 bits give FB, FF and two zero bits left
    // over.
    EXPECT_EQ(decodeBase64Url("-_8", 16), (ByteVector{0xFB, 0xFF}));
}

TEST(BoundedFields, TextAndIntegerMembersAreReadOnlyWithinTheirBounds) {
    // The number big is the largest unsigned 64-bit value and does not fit int64_t, while max is
    // the largest that does. The 1.0 is a float to the parser although its value is whole.
    const Json object = Json::parse(R"({"s":"abc","e":"","z":"a\u0000b","n":5,"zero":0,"neg":-1,"f":1.0,)"
                                    R"("big":18446744073709551615,"max":9223372036854775807})");
    std::string text;
    EXPECT_TRUE(boundedText(object, "s", text, 3));
    EXPECT_EQ(text, "abc");
    EXPECT_FALSE(boundedText(object, "s", text, 2));
    EXPECT_FALSE(boundedText(object, "e", text, 10));
    EXPECT_FALSE(boundedText(object, "z", text, 10));
    EXPECT_FALSE(boundedText(object, "n", text, 10));
    EXPECT_FALSE(boundedText(object, "missing", text, 10));
    // An array that contains the text "s" is still not an object with a member of that name.
    EXPECT_FALSE(boundedText(Json::array({"s"}), "s", text, 10));

    // Starts at a value no accepted member has, so a success that forgot to write would show.
    int64_t value = -7;
    EXPECT_TRUE(integer(object, "zero", value));
    EXPECT_EQ(value, 0);
    EXPECT_TRUE(integer(object, "max", value));
    EXPECT_EQ(value, INT64_MAX);
    for (const char* key : {"neg", "f", "big", "s", "missing"})
        EXPECT_FALSE(integer(object, key, value)) << key;
}

TEST(Envelope, HasExactlyThreeBoundedStringMembers) {
    const SignedEnvelope e = parseEnvelope(R"({"payload":"cA","signature":"c2ln","kid":"k1"})");
    EXPECT_EQ(e.payload, "cA");
    EXPECT_EQ(e.signature, "c2ln");
    EXPECT_EQ(e.keyId, "k1");
    // An extra member, a missing one, a number in place of a text, an empty text, a signature of
    // 129 characters and a kid of 65 all end in the same message.
    const std::string refused[] = {
        R"({"payload":"cA","signature":"c2ln","kid":"k1","x":1})",
        R"({"payload":"cA","signature":"c2ln"})",
        R"({"payload":"cA","signature":"c2ln","kid":1})",
        R"({"payload":"cA","signature":"c2ln","kid":""})",
        R"({"payload":"cA","signature":")" + std::string(129, 'a') + R"(","kid":"k"})",
        R"({"payload":"cA","signature":"c2ln","kid":")" + std::string(65, 'k') + R"("})",
    };
    for (const std::string& text : refused)
        EXPECT_EQ(failureText([&] { parseEnvelope(text); }), "invalid envelope") << text;
    // This text also lacks a signature, but the strict JSON reader runs first and its message is
    // the one that arrives.
    EXPECT_EQ(failureText([] { parseEnvelope(R"({"payload":"a","payload":"b","kid":"k"})"); }), "invalid JSON object");
    // The whole text is 32782 bytes, and its size is refused before the missing members are
    // noticed.
    EXPECT_EQ(failureText([] { parseEnvelope("{\"payload\":\"" + std::string(32768, 'a') + "\"}"); }),
              "invalid JSON size");
}

TEST(VerifyP256, AcceptsOnlyTheSignersSignatureOverTheSameMessage) {
    const TestKey signer, other;
    const ByteVector message = {'m', 'a', 'n', 'i', 'f', 'e', 's', 't'};
    const ByteVector signature = signer.sign(message);
    EXPECT_TRUE(verifyP256(message, signature, signer.publicKey()));
    EXPECT_FALSE(verifyP256(message, signature, other.publicKey()));
    ByteVector changed = message;
    changed.back() ^= 1;
    EXPECT_FALSE(verifyP256(changed, signature, signer.publicKey()));
    ByteVector flipped = signature;
    // Bytes 0 to 31 hold r and 32 to 63 hold s, so this flips one bit of s.
    flipped[40] ^= 1;
    EXPECT_FALSE(verifyP256(message, flipped, signer.publicKey()));
}

TEST(VerifyP256, RefusesWrongSizesAndBadKeysWithoutThrowing) {
    const TestKey signer;
    const ByteVector message = {'x'};
    ByteVector signature = signer.sign(message);
    const PublicKey key = signer.publicKey();
    // A raw signature is exactly 64 bytes; these have 63 and 65.
    ByteVector shorter(signature.begin(), signature.end() - 1), longer = signature;
    longer.push_back(0);
    EXPECT_FALSE(verifyP256(message, shorter, key));
    EXPECT_FALSE(verifyP256(message, longer, key));
    EXPECT_FALSE(verifyP256({}, signature, key));
    EXPECT_FALSE(verifyP256(ByteVector(32769, 'x'), signature, key));
    PublicKey shortX = key;
    shortX.x = encode(ByteVector(31, 1));
    EXPECT_FALSE(verifyP256(message, signature, shortX));
    PublicKey notAPoint = key;
    // No point of P-256 has a y of zero, so the coordinates have the right size yet lie off the
    // curve.
    notAPoint.y = encode(ByteVector(32, 0));
    EXPECT_FALSE(verifyP256(message, signature, notAPoint));
    PublicKey badText = key;
    badText.x = "!";
    EXPECT_FALSE(verifyP256(message, signature, badText));
}

} // namespace
