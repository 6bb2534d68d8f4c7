/*
 * Checks the raw DEFLATE decoder in three ways: on streams that zlib made at build time, on
 * streams written bit by bit with DeflateWriter, and on its table builder alone. Good input is
 * judged by its output. Bad input goes through failureOf, so each kind of damage is tied to its
 * exact message. Every decode passes through the inflate helper, which gives each one an exactly
 * sized input and an output cap. The tests share no state, so their order does not matter.
 */
#include "douyin/inflater.h"

#include "deflate_writer.h"
#include "failure_text.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using douyin_test::DeflateWriter;
using ov::line_a::zip::Inflater;

// Expected wherever the input ends before the decoder has what it needs: in a header, in a stored
// body, or after a block without the final bit.
constexpr const char* kTruncated = "压缩数据不完整（文件可能被截断）";

// Inflates bytes from an exactly sized heap copy, so a read past the end is an error the address
// sanitizer sees.
std::string inflate(const std::vector<uint8_t>& bytes, uint64_t cap = 1ull << 32) {
    const size_t size = bytes.size();
    // An empty input still allocates one byte, but the decoder is told the true size 0.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size == 0 ? 1 : size]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    return Inflater(exact.get(), size, cap).run();
}

// The output is thrown away and only the failure text is returned, so a stream refused for the
// wrong reason does not pass.
std::string failureOf(const std::vector<uint8_t>& bytes, uint64_t cap = 1ull << 32) {
    return orvane::test::failureText([&] { inflate(bytes, cap); });
}

std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Reads one stream name per line. A list that cannot be opened gives an empty vector and no error,
// so the caller has to check the count.
std::vector<std::string> roundTripNames() {
    std::ifstream list(douyin_test::fixturePath("deflate/list.txt"));
    std::vector<std::string> names;
    for (std::string name; std::getline(list, name);)
        if (!name.empty())
            names.push_back(name);
    return names;
}

// A complete literal/length code over all 286 symbols: 226 codes of 8 bits and 60 of 9 bits.
std::vector<int> plainLiterals() {
    // The sum is 226/256 + 60/512 = 1, which fills the code space exactly. Symbols 226 to 285 get
    // the 9-bit codes, among them 256 (end of block) and 257 (length 3).
    std::vector<int> lengths(286, 9);
    for (size_t s = 0; s < 226; ++s)
        lengths[s] = 8;
    return lengths;
}

} // namespace

TEST(Inflater, DecodesEveryStreamPythonsZlibMade) {
    const auto names = roundTripNames();
    // With a missing or short list the loop below would pass while testing little or nothing.
    ASSERT_GE(names.size(), 10u);
    for (const std::string& name : names) {
        const auto raw = douyin_test::fixture("deflate/" + name + ".raw");
        const auto stream = douyin_test::fixture("deflate/" + name + ".deflate");
        EXPECT_EQ(inflate(stream), text(raw)) << name;
    }
}

TEST(Inflater, EveryTruncationOfAStreamFailsAsTruncated) {
    for (const char* name : {"text_level6", "fixed_only", "one_byte", "sync_flushes", "stored_level0"}) {
        const auto stream = douyin_test::fixture(std::string("deflate/") + name + ".deflate");
        // Streams up to 4000 bytes are cut at each length; longer ones are sampled at no more than
        // 300 lengths. For example, 9000 bytes give a step of 31 and 291 cuts.
        const size_t step = stream.size() > 4000 ? stream.size() / 300 + 1 : 1;
        // Length 0 is included, so an empty input counts as truncated too. The full length is left
        // out because it decodes.
        for (size_t length = 0; length < stream.size(); length += step) {
            const std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
            ASSERT_EQ(failureOf(cut), kTruncated) << name << " cut to " << length;
        }
    }
}

TEST(Inflater, StoredBlocks) {
    // An empty stored block adds nothing; two blocks join; bytes after the final block are ignored.
    auto stream = DeflateWriter().stored(false, {}).stored(false, {'a', 'b'}).stored(true, {'c'}).take();
    EXPECT_EQ(inflate(stream), "abc");
    stream.insert(stream.end(), {0xFF, 0xFF, 0x00});
    EXPECT_EQ(inflate(stream), "abc");
    // Without the final bit the decoder looks for another block.
    EXPECT_EQ(failureOf(DeflateWriter().stored(false, {'a'}).take()), kTruncated);
    // 0x1234 goes where the complement of the length belongs; for a length of 1 that would be
    // 0xFFFE.
    EXPECT_EQ(failureOf(DeflateWriter().stored(true, {'a'}, 0x1234).take()), "压缩数据坏了（存储块长度不符）");
    // LEN promises more bytes than follow.
    auto shortBlock = DeflateWriter().stored(true, {'a', 'b', 'c'}).take();
    // Drops the 'c', so the block announces 3 bytes and only 2 follow.
    shortBlock.pop_back();
    EXPECT_EQ(failureOf(shortBlock), kTruncated);
}

TEST(Inflater, BackReferences) {
    // Distance equal to the output so far reaches its first byte.
    auto stream = DeflateWriter().fixedBlock(true).literal('x').literal('y').fixedMatch(3, 2).endOfBlock().take();
    // The match is longer than its distance: it copies x, y and then the x it has just written, so
    // the copy has to run byte by byte.
    EXPECT_EQ(inflate(stream), "xyxyx");
    // Distance 1, length 258 repeats the last byte.
    stream = DeflateWriter().fixedBlock(true).literal('z').fixedMatch(258, 1).endOfBlock().take();
    EXPECT_EQ(inflate(stream), std::string(259, 'z'));
    // The window is the whole output across blocks.
    stream = DeflateWriter().stored(false, {'q', 'r'}).fixedBlock(true).fixedMatch(4, 2).endOfBlock().take();
    // Distance 2 at the start of the second block reaches the q of the stored block.
    EXPECT_EQ(inflate(stream), "qrqrqr");
    stream = DeflateWriter().fixedBlock(true).literal('x').fixedMatch(3, 2).endOfBlock().take();
    // Only one byte has been written, so distance 2 points before the start of the output.
    EXPECT_EQ(failureOf(stream), "压缩数据坏了（距离太远）");
    stream = DeflateWriter().fixedBlock(true).fixedMatch(3, 1).endOfBlock().take();
    EXPECT_EQ(failureOf(stream), "压缩数据坏了（距离太远）");
}

TEST(Inflater, OutputCap) {
    const auto stream = DeflateWriter().fixedBlock(true).literal('a').fixedMatch(258, 1).endOfBlock().take();
    // The cap itself is allowed: 1 literal + 258 copied bytes fit into 259 and fail at 258.
    EXPECT_EQ(inflate(stream, 259).size(), 259u);
    EXPECT_EQ(failureOf(stream, 258), "解压后太大，不像美颜配置");
    EXPECT_EQ(failureOf(stream, 0), "解压后太大，不像美颜配置");
    const auto stored = DeflateWriter().stored(true, {'a', 'b', 'c'}).take();
    EXPECT_EQ(inflate(stored, 3), "abc");
    // Stored blocks obey the cap as well, not only literals and matches.
    EXPECT_EQ(failureOf(stored, 2), "解压后太大，不像美颜配置");
}

TEST(Inflater, DynamicBlocks) {
    const std::vector<int> literals = plainLiterals();
    // A single distance code of any length is accepted and decodes.
    for (int length : {1, 5, 15}) {
        // A lone code leaves the table incomplete (5 bits fill 1/32 of it). Distances may do that
        // with a single code; two codes of 2 bits are refused in the malformed cases below.
        std::vector<int> distances(30, 0);
        distances[3] = length; // distance 4
        DeflateWriter writer;
        writer.dynamicBlock(true, literals, distances);
        for (char c : std::string("abcd"))
            writer.code(literals, c);
        writer.code(literals, 257).code(distances, 3); // length 3, distance 4
        writer.code(literals, 256);
        EXPECT_EQ(inflate(writer.take()), "abcdabc") << "distance code of " << length << " bits";
    }
    // A distance code without any code is fine until a distance is needed.
    DeflateWriter literalOnly;
    literalOnly.dynamicBlock(true, literals, std::vector<int>(1, 0)).code(literals, 'k').code(literals, 256);
    EXPECT_EQ(inflate(literalOnly.take()), "k");
    DeflateWriter needsDistance;
    needsDistance.dynamicBlock(true, literals, std::vector<int>(1, 0)).code(literals, 'k').code(literals, 257);
    // Spare bits so that this does not end as a truncation: codes have at most 15 bits, so the
    // decoder runs out of code lengths before it runs out of input.
    needsDistance.bits(0, 16);
    EXPECT_EQ(failureOf(needsDistance.take()), "压缩数据坏了（编码不对）");
}

TEST(Inflater, MalformedStreamsGetTheirMessages) {
    const std::vector<int> literals = plainLiterals();
    // A valid distance table, so the cases that use it can fail only on their literal table.
    const std::vector<int> oneDistance = [] {
        std::vector<int> d(30, 0);
        d[0] = 1;
        return d;
    }();
    const std::vector<int>& cl = DeflateWriter::lengthCode();
    // Writes the tables and no data, so the refusal has to come while they are read, before any
    // data symbol.
    auto withLiterals = [&](const std::vector<int>& lit, const std::vector<int>& dist) {
        DeflateWriter w;
        w.dynamicBlock(true, lit, dist);
        return w.take();
    };
    // Replacing an 8-bit code by a 1-bit one brings the sum to 1 + 1/2 - 1/256, more than the code
    // space holds.
    std::vector<int> overSubscribed = literals;
    overSubscribed[0] = 1; // a 1-bit code on top of a complete code
    // Symbol 0 at 9 bits instead of 8 leaves 1/512 of the code space unused.
    std::vector<int> incomplete = literals;
    incomplete[0] = 9;
    // Dropping the code of 256 also makes the table incomplete, so the end code has to be checked
    // first for its own message to appear.
    std::vector<int> noEnd = literals;
    noEnd[256] = 0;
    // Thirty codes of 1 bit, where two fit.
    std::vector<int> distanceOver(30, 1);
    std::vector<int> distanceIncomplete(30, 0);
    distanceIncomplete[0] = 2;
    distanceIncomplete[1] = 2;
    // Thirteen codes of 4 bits and five of 5 bits fill 13/16 + 5/32 = 31/32 of the space.
    const std::vector<int> incompleteCodeLengths = {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 0};

    // In bits() the value comes first, then its width. A count field of 30 asks for 257 + 30 = 287
    // literal lengths (286 at most) or 1 + 30 = 31 distance lengths (30 at most). Symbol 16
    // repeats the previous length, but here it comes first. Two 18s with 127 give 138 zeros each,
    // 276 in all, where 257 + 1 = 258 were announced. Symbols 286 and 287 have fixed codes but
    // stand for no length.
    const std::pair<std::vector<uint8_t>, std::string> cases[] = {
        {DeflateWriter().bits(1, 1).bits(3, 2).take(), "压缩数据坏了（块类型不对）"},
        {DeflateWriter().bits(1, 1).bits(2, 2).bits(30, 5).bits(0, 5).bits(15, 4).take(),
         "压缩数据坏了（码表大小不对）"},
        {DeflateWriter().bits(1, 1).bits(2, 2).bits(0, 5).bits(30, 5).bits(15, 4).take(),
         "压缩数据坏了（码表大小不对）"},
        {DeflateWriter().dynamicHeader(true, 0, 0, incompleteCodeLengths).take(), "压缩数据坏了（码长表不完整）"},
        {DeflateWriter().dynamicHeader(true, 0, 0, cl).code(cl, 16).bits(0, 2).take(),
         "压缩数据坏了（重复码没有前一个）"},
        {DeflateWriter().dynamicHeader(true, 0, 0, cl).code(cl, 18).bits(127, 7).code(cl, 18).bits(127, 7).take(),
         "压缩数据坏了（码长太多）"},
        {withLiterals(noEnd, oneDistance), "压缩数据坏了（没有结束码）"},
        {withLiterals(overSubscribed, oneDistance), "压缩数据坏了（长度码表不对）"},
        {withLiterals(incomplete, oneDistance), "压缩数据坏了（长度码表不对）"},
        {withLiterals(literals, distanceOver), "压缩数据坏了（距离码表不对）"},
        {withLiterals(literals, distanceIncomplete), "压缩数据坏了（距离码表不对）"},
        {DeflateWriter().fixedBlock(true).literal(286).take(), "压缩数据坏了（长度码不对）"},
        {DeflateWriter().fixedBlock(true).literal(287).take(), "压缩数据坏了（长度码不对）"},
        // Fixed distance codes 30 and 31 are not codes at all.
        {DeflateWriter().fixedBlock(true).literal('a').literal(257).bits(0x1F, 5).bits(0, 16).take(),
         "压缩数据坏了（编码不对）"},
    };
    for (const auto& [stream, message] : cases)
        EXPECT_EQ(failureOf(stream), message);
}

TEST(Inflater, ConstructReportsCompletenessOfACode) {
    Inflater::Huff h;
    // 1/2 + 1/4 + 1/8 + 1/8 = 1, a complete code. The result is 0 when complete, negative when
    // over-subscribed and positive when incomplete.
    const int16_t complete[] = {1, 2, 3, 3};
    EXPECT_EQ(Inflater::construct(h, complete, 4), 0);
    // count is indexed by code length: two symbols have 3 bits. symbol lists the symbols from the
    // shortest code to the longest.
    EXPECT_EQ(h.count[3], 2);
    EXPECT_EQ(h.symbol[0], 0);
    EXPECT_EQ(h.symbol[3], 3);
    const int16_t over[] = {1, 1, 1};
    EXPECT_LT(Inflater::construct(h, over, 3), 0);
    // Three codes of 2 bits fill 3/4 of the space.
    const int16_t incomplete[] = {2, 2, 2};
    EXPECT_GT(Inflater::construct(h, incomplete, 3), 0);
    // A table without any code also gives 0, so the result alone does not tell an empty table from
    // a complete one.
    const int16_t none[] = {0, 0};
    EXPECT_EQ(Inflater::construct(h, none, 2), 0);
}
