// The depth exchange block: layout, the write order of both sides and the strict reads.

#include "shared/depth_exchange/block_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace dp = body_multi::depthproto;

namespace {

// A block in ordinary memory, aligned like a mapping.
struct TestBlock {
    // Held as 32-bit words so that the fields are aligned for word access. Offsets such as
    // `kOffError` count bytes, so the tests divide them by 4 to index `words`. The block starts as
    // zeros, without a valid header.
    std::vector<std::uint32_t> words = std::vector<std::uint32_t>(dp::kBlockSize / 4, 0);
    dp::BlockView view() { return dp::BlockView(reinterpret_cast<std::byte*>(words.data())); }
    const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(words.data()); }
};

// Three bytes per pixel. Stepping by 7 runs through all 256 byte values before repeating, so a
// shifted or shortened copy shows up in a comparison.
std::vector<std::uint8_t> frameOf(int w, int h) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>(i * 7);
    }
    return frame;
}

} // namespace

TEST(DepthExchangeLayout, AreasMeetExactlyAndMagicReadsBackwards) {
    // The frame area ends where the map area starts, and the map area, counted in 4-byte floats,
    // ends with the block. A gap or an overlap after a changed capacity fails here.
    EXPECT_EQ(dp::kOffFrame + dp::kFrameCapacity, dp::kOffMap);
    EXPECT_EQ(dp::kOffMap + dp::kMapCapacity * 4, dp::kBlockSize);
    TestBlock block;
    // Filled with other bits first, so the magic found below must have been written by
    // `initialiseBlock`.
    block.words[0] = 0xFFFFFFFFu;
    dp::initialiseBlock(block.view());
    // The bytes in memory read P, D, V, O. On a little-endian machine that is the word 0x4F564450,
    // whose characters run the other way when the number is written out.
    EXPECT_EQ(block.bytes()[0], 'P');
    EXPECT_EQ(block.bytes()[1], 'D');
    EXPECT_EQ(block.bytes()[2], 'V');
    EXPECT_EQ(block.bytes()[3], 'O');
    EXPECT_EQ(block.bytes()[4], 1);
}

TEST(DepthExchangeLayout, InitialisingZeroesTheFieldsButNotTheReserve) {
    TestBlock block;
    // Dirties the first 64 bytes. Bytes 0 to 7 then receive magic and version, bytes 8 to 59 must
    // become zero, and the reserve from byte 60 must keep its 0xAB.
    std::memset(block.words.data(), 0xAB, 64);
    dp::initialiseBlock(block.view());
    for (std::size_t i = 8; i < 60; ++i) {
        EXPECT_EQ(block.bytes()[i], 0) << "byte " << i;
    }
    EXPECT_EQ(block.bytes()[60], 0xAB);
    EXPECT_TRUE(dp::headerValid(block.view()));
    EXPECT_FALSE(dp::requestPending(block.view()));
    EXPECT_FALSE(dp::stopRequested(block.view()));
}

// Both words must match exactly: version 2 is refused just like version 0, so a newer layout is
// not read as this one.
TEST(DepthExchangeLayout, HeaderChecksMagicAndVersion) {
    struct Case {
        std::uint32_t magic;
        std::uint32_t version;
        bool valid;
    } cases[] = {
        {dp::kMagic, 1, true},  {dp::kMagic, 2, false},
        {dp::kMagic, 0, false}, {0x5044564Fu, 1, false}, // the characters in file order
        {0, 0, false},
    };
    for (const Case& c : cases) {
        TestBlock block;
        block.words[0] = c.magic;
        block.words[1] = c.version;
        EXPECT_EQ(dp::headerValid(block.view()), c.valid) << std::hex << c.magic << " v" << c.version;
    }
}

TEST(DepthExchangeRequest, WrittenRequestIsPendingAndReadBack) {
    TestBlock block;
    dp::initialiseBlock(block.view());
    // A 5 by 3 frame has 45 bytes; unequal sides reveal a swap of width and height.
    const auto frame = frameOf(5, 3);
    ASSERT_TRUE(dp::writeRequest(block.view(), 1, 5, 3, frame));
    EXPECT_TRUE(dp::requestPending(block.view()));
    const dp::Request request = dp::readRequest(block.view());
    EXPECT_EQ(request.sequence, 1u);
    EXPECT_EQ(request.width, 5);
    EXPECT_EQ(request.height, 3);
    EXPECT_EQ(std::memcmp(block.bytes() + dp::kOffFrame, frame.data(), frame.size()), 0);
}

// Most cases break one rule and keep the others. 641 by 10 comes with its matching 19230 bytes, so
// only the side limit of 640 can refuse it. 0 by 10 with 0 bytes also matches its product, so zero
// needs its own check. 10 by 10 needs exactly 300 bytes, and both 299 and 301 are refused.
TEST(DepthExchangeRequest, PluginRefusesBadSizesWithoutWriting) {
    struct Case {
        int width;
        int height;
        std::size_t bytes;
    } cases[] = {
        {0, 10, 0},
        {10, 0, 0},
        {641, 10, 641 * 10 * 3},
        {10, 641, 10 * 641 * 3},
        {-1, 10, 30},
        {10, 10, 10 * 10 * 3 - 1},
        {10, 10, 10 * 10 * 3 + 1},
    };
    for (const Case& c : cases) {
        TestBlock block;
        dp::initialiseBlock(block.view());
        // Filled with 9 so that a zero at the start of the frame area shows that nothing was
        // copied before the refusal.
        std::vector<std::uint8_t> frame(c.bytes, 9);
        EXPECT_FALSE(dp::writeRequest(block.view(), 1, c.width, c.height, frame))
            << c.width << "x" << c.height << " " << c.bytes;
        EXPECT_FALSE(dp::requestPending(block.view()));
        EXPECT_EQ(block.bytes()[dp::kOffFrame], 0);
    }
    // The largest frame, 640 by 640, is accepted. The block has no header here, so `writeRequest`
    // does not depend on one; checking it is left to the caller.
    TestBlock block;
    EXPECT_TRUE(dp::writeRequest(block.view(), 1, 640, 640, frameOf(640, 640)));
}

TEST(DepthExchangeRequest, HelperJudgesFrameSizes) {
    EXPECT_TRUE(dp::frameSizeAccepted(1, 1));
    EXPECT_TRUE(dp::frameSizeAccepted(640, 640));
    EXPECT_FALSE(dp::frameSizeAccepted(641, 480));
    EXPECT_FALSE(dp::frameSizeAccepted(640, 0));
    EXPECT_FALSE(dp::frameSizeAccepted(-640, 1));
}

TEST(DepthExchangeReply, MapRoundTripsAndReplySequenceGoesLast) {
    TestBlock block;
    dp::initialiseBlock(block.view());
    ASSERT_TRUE(dp::writeRequest(block.view(), 1, 4, 4, frameOf(4, 4)));
    // The reply sequence is still 0 and request 1 is asked for, so the answer is `NotYet`, which
    // means keep waiting, unlike `Dropped`.
    EXPECT_EQ(dp::readReply(block.view(), 1).status, dp::ReplyStatus::NotYet);
    const std::vector<float> map = {0.5f, 1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
    // Six values for a 3 by 2 map answer a 4 by 4 frame: the size of the map is not tied to that
    // of the frame.
    ASSERT_TRUE(dp::writeMapReply(block.view(), 1, 3, 2, map, 12.25f));
    EXPECT_FALSE(dp::requestPending(block.view()));
    const dp::ReplyRead read = dp::readReply(block.view(), 1);
    ASSERT_EQ(read.status, dp::ReplyStatus::Taken);
    EXPECT_EQ(read.reply.mapWidth, 3);
    EXPECT_EQ(read.reply.mapHeight, 2);
    EXPECT_EQ(read.reply.map, map);
    EXPECT_FLOAT_EQ(read.reply.requestMs, 12.25f);
    // A reply to another request is not this one's.
    EXPECT_EQ(dp::readReply(block.view(), 2).status, dp::ReplyStatus::NotYet);
}

TEST(DepthExchangeReply, FullMapIsAcceptedOneMoreIsRefusedByBothSides) {
    TestBlock block;
    dp::initialiseBlock(block.view());
    // The capacity is 72900 values, which is 270 by 270.
    std::vector<float> full(72900, 0.25f);
    ASSERT_TRUE(dp::writeMapReply(block.view(), 7, 270, 270, full, 1.0f));
    EXPECT_EQ(dp::readReply(block.view(), 7).status, dp::ReplyStatus::Taken);

    // The helper answers an oversized map as a failure and writes nothing past the map area.
    std::vector<float> over(72901, 0.75f);
    // The refused map still completes request 8: size 0, error 1 and the new reply sequence. The
    // reader gets `Dropped` at once instead of waiting for a reply that would never come.
    EXPECT_FALSE(dp::writeMapReply(block.view(), 8, 72901, 1, over, 1.0f));
    EXPECT_EQ(block.words[dp::kOffError / 4], 1u);
    EXPECT_EQ(block.words[dp::kOffMapWidth / 4], 0u);
    EXPECT_EQ(block.words[dp::kOffReplySeq / 4], 8u);
    EXPECT_EQ(dp::readReply(block.view(), 8).status, dp::ReplyStatus::Dropped);
    // The limit applies to the product, not to a side: 72901 by 1 is one value too many, and 271
    // by 270 makes 73170.
    EXPECT_FALSE(dp::mapSizeAccepted(72901, 1));
    EXPECT_FALSE(dp::mapSizeAccepted(271, 270));
}

// The reader must not trust the size fields. -1 by -1 has the product 1, so each side needs its
// own sign check. 65536 by 65536 is 2^32, which becomes 0 in 32 bits, so the product needs a wider
// type. A nonzero error drops even a valid 10 by 10 map.
TEST(DepthExchangeReply, GarbageReplyFieldsAreDropped) {
    struct Case {
        std::int32_t width;
        std::int32_t height;
        std::uint32_t error;
    } cases[] = {
        {0, 10, 0},      {10, 0, 0},           {-1, -1, 0},       {270, 271, 0},
        {10, 10, 1},     {10, 10, 0xFFFFFFFF}, {65536, 65536, 0}, // 32-bit product wraps to 0
        {-65536, -2, 0}, {0x7FFFFFFF, 2, 0},
    };
    for (const Case& c : cases) {
        TestBlock block;
        dp::initialiseBlock(block.view());
        // Written straight into the words, because `writeMapReply` would refuse such sizes and
        // never store them.
        block.words[dp::kOffMapWidth / 4] = static_cast<std::uint32_t>(c.width);
        block.words[dp::kOffMapHeight / 4] = static_cast<std::uint32_t>(c.height);
        block.words[dp::kOffError / 4] = c.error;
        // Matches the sequence asked for below; otherwise the result would be `NotYet` and the
        // fields would not be judged.
        block.words[dp::kOffReplySeq / 4] = 3;
        EXPECT_EQ(dp::readReply(block.view(), 3).status, dp::ReplyStatus::Dropped)
            << c.width << "x" << c.height << " error " << c.error;
    }
}

TEST(DepthExchangeReply, FailedReplyClearsTheSizeAndSetsTheFlag) {
    TestBlock block;
    dp::initialiseBlock(block.view());
    // A good 2 by 2 reply comes first, so the zero sizes below show that the failure cleared them
    // and that they were not simply unset.
    ASSERT_TRUE(dp::writeMapReply(block.view(), 1, 2, 2, std::vector<float>(4, 1.0f), 1.0f));
    dp::writeFailedReply(block.view(), 2, 3.5f);
    EXPECT_EQ(block.words[dp::kOffMapWidth / 4], 0u);
    EXPECT_EQ(block.words[dp::kOffMapHeight / 4], 0u);
    EXPECT_EQ(block.words[dp::kOffError / 4], 1u);
    EXPECT_EQ(block.words[dp::kOffReplySeq / 4], 2u);
    EXPECT_EQ(dp::readReply(block.view(), 2).status, dp::ReplyStatus::Dropped);
}

TEST(DepthExchangeStartup, ReadyAndFailedWriteTheirFields) {
    TestBlock block;
    dp::initialiseBlock(block.view());
    dp::writeReady(block.view(), 250.5f, true);
    EXPECT_EQ(block.words[dp::kOffState / 4], 1u);
    EXPECT_EQ(block.words[dp::kOffDevice / 4], 1u);
    EXPECT_FLOAT_EQ(block.view().loadF32(dp::kOffLoadMs), 250.5f);
    dp::writeDevice(block.view(), false);
    EXPECT_EQ(block.words[dp::kOffDevice / 4], 0u);
    // Follows `writeReady` on the same block: the state moves from 1, ready, to 2, failed, and the
    // exit code is stored next to it.
    dp::writeFailed(block.view(), 8);
    EXPECT_EQ(block.words[dp::kOffState / 4], 2u);
    EXPECT_EQ(block.view().loadI32(dp::kOffExitCode), 8);
    dp::writeStop(block.view());
    EXPECT_TRUE(dp::stopRequested(block.view()));
}

TEST(DepthExchangeRequest, SequenceNumbersWrapAndCompareForEquality) {
    TestBlock block;
    dp::initialiseBlock(block.view());
    // Puts both sides at the largest sequence number, where nothing is pending because the two are
    // equal.
    block.words[dp::kOffReplySeq / 4] = 0xFFFFFFFFu;
    block.words[dp::kOffRequestSeq / 4] = 0xFFFFFFFFu;
    EXPECT_FALSE(dp::requestPending(block.view()));
    // The next number wraps to 0. A test for "request greater than reply" would find 0 below
    // 0xFFFFFFFF and miss the request; comparing for inequality finds it.
    ASSERT_TRUE(dp::writeRequest(block.view(), 0, 1, 1, frameOf(1, 1)));
    EXPECT_TRUE(dp::requestPending(block.view()));
    dp::writeFailedReply(block.view(), 0, 0.0f);
    EXPECT_FALSE(dp::requestPending(block.view()));
}
