// Channel writes and counts over runs of texels: every length (groups of sixteen and what is left
// after them), every channel, values with every bit pattern; the other channels untouched, and the
// writes that count the face texels on the way counting as the count alone does.
#include "face/texel_rows.h"

#include "face/rounding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace orvane::face_detail {
namespace {

// Repeatable bytes without a random source. The seed only adds a constant offset, so patterns of
// equal length with different small seeds differ at every index: index 0 is 17 for seed 1 and 34
// for seed 2.
std::vector<std::uint8_t> pattern(std::size_t bytes, unsigned seed) {
    std::vector<std::uint8_t> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        v[i] = static_cast<std::uint8_t>((i * 131 + seed * 17 + i / 7) % 256);
    return v;
}

TEST(TexelRows, ChannelWritesTouchOnlyTheirChannel) {
    // 15, 16 and 17 straddle one group of sixteen, 40 is two groups and 8 left over, and 643 is
    // forty groups and 3 left over.
    for (const std::size_t count : {0u, 1u, 15u, 16u, 17u, 40u, 643u})
        for (unsigned channel = 0; channel < 4; ++channel) {
            SCOPED_TRACE(std::to_string(count) + " texels, channel " + std::to_string(channel));
            // One texel more than is written, so a write that runs past the end shows up in the
            // comparison.
            std::vector<std::uint8_t> before = pattern(4 * count + 4, channel);
            for (std::size_t k = 0; k < count + 1; k += 5)
                before[4 * k] = 0; // some texels without a face
            const std::vector<std::uint8_t> values = pattern(count, channel + 5);
            std::vector<std::uint8_t> want = before;
            std::uint64_t faceTexels = 0;
            // The count is taken from `before`, so it refers to the first channels as they stood
            // ahead of the write.
            for (std::size_t k = 0; k < count; ++k) {
                faceTexels += before[4 * k] != 0 ? 1u : 0u;
                want[4 * k + channel] = values[k];
            }
            std::vector<std::uint8_t> rgba = before;
            writeChannel(rgba.data(), values.data(), count, channel);
            EXPECT_EQ(rgba, want); // including the texel past the end
            if (channel == 0)
                continue;
            // The plain write above has already changed this buffer, so the counting variant needs
            // a fresh copy to start from the same texels.
            rgba = before;
            EXPECT_EQ(writeChannelCountingFirst(rgba.data(), values.data(), count, channel), faceTexels);
            EXPECT_EQ(rgba, want);
        }
}

TEST(TexelRows, NonZeroFirstChannelsAreCounted) {
    for (const std::size_t count : {0u, 1u, 3u, 4u, 5u, 64u, 643u}) {
        std::vector<std::uint8_t> rgba = pattern(4 * count + 4, 3);
        for (std::size_t k = 0; k < count + 1; k += 3)
            rgba[4 * k] = 0; // some empty, with the other channels set
        // Must follow the loop above, which zeroes this same texel when count is a multiple of 3
        // (0 and 3 here). Being non-zero, it would make the result one too high if it were read.
        rgba[4 * count] = 9; // past the end: not counted
        std::uint64_t want = 0;
        for (std::size_t k = 0; k < count; ++k)
            want += rgba[4 * k] != 0 ? 1u : 0u;
        EXPECT_EQ(countNonZeroFirst(rgba.data(), count), want) << count;
    }
}

TEST(TexelRows, CapsAndRaisesAsTexelByTexel) {
    for (const std::size_t count : {0u, 1u, 15u, 16u, 17u, 50u, 643u}) {
        SCOPED_TRACE(std::to_string(count) + " texels");
        const std::vector<std::uint8_t> cap = pattern(count, 1), plane = pattern(count, 2), second = pattern(count, 3);
        const std::vector<std::uint8_t> face = pattern(4 * count, 4), before = pattern(4 * count + 4, 5);

        std::vector<std::uint8_t> capped = before, want = before;
        std::uint8_t wantAny = 0;
        for (std::size_t k = 0; k < count; ++k) {
            // The cap is turned into a ceiling: 0 leaves a texel alone and 255 empties it. At
            // texel 3 the cap is 154, so the ceiling is 101 and the first channel falls from 122
            // to 101.
            const auto e = static_cast<std::uint8_t>(255 - cap[k]);
            want[4 * k] = std::min(want[4 * k], e);
            want[4 * k + 2] = std::min(want[4 * k + 2], e);
            wantAny |= want[4 * k];
        }
        // Only whether the result is zero is compared, so the exact non-zero value is not part of
        // what is checked. For no texels both sides are zero.
        EXPECT_EQ(capFirstAndThird(capped.data(), cap.data(), count) != 0, wantAny != 0);
        EXPECT_EQ(capped, want);

        std::vector<std::uint8_t> raised = before;
        want = before;
        // The third channel has no line here, so `raiseToFace` has to leave it as it was.
        for (std::size_t k = 0; k < count; ++k) {
            want[4 * k] = std::max(want[4 * k], plane[k]);
            // The sum is formed as int, so it cannot wrap: 255 and 255 give 511 / 2 = 255. An odd
            // sum rounds up, as 3 and 4 give 4.
            want[4 * k + 1] = std::max(want[4 * k + 1], static_cast<std::uint8_t>((cap[k] + second[k] + 1) / 2));
            want[4 * k + 3] = std::max(want[4 * k + 3], face[4 * k + 3]);
        }
        raiseToFace(raised.data(), plane.data(), cap.data(), second.data(), face.data(), count);
        EXPECT_EQ(raised, want);

        std::vector<std::uint8_t> bytes = before;
        want = before;
        for (std::size_t k = 0; k < 4 * count; ++k)
            want[k] = std::max(want[k], face[k]);
        // The length here is in bytes, not texels, hence 4 * count.
        raiseBytes(bytes.data(), face.data(), 4 * count);
        EXPECT_EQ(bytes, want);
    }
    // Every texel capped to nothing: none left.
    std::vector<std::uint8_t> rgba(4 * 40, 200);
    // A cap of 255 makes the ceiling 0, so each first channel drops from 200 to 0 and the result
    // must be exactly 0.
    const std::vector<std::uint8_t> full(40, 255);
    EXPECT_EQ(capFirstAndThird(rgba.data(), full.data(), 40), 0);
}

TEST(TexelRows, RaisingToWeightsEqualsTexelByTexel) {
    // Weights that round at a half, 0 and 1, over texels with every first channel and level; rows of
    // every length, so the tail is met too.
    std::mt19937 random(7);
    for (std::size_t count = 0; count <= 37; ++count)
        for (int round = 0; round < 30; ++round) {
            std::vector<float> weight(count);
            std::vector<std::uint8_t> texels(4 * count);
            // About one weight in three is (n + 0.5) / 255, which puts 255 * weight at or next to
            // a half, where two ways of rounding would disagree.
            for (std::size_t k = 0; k < count; ++k)
                weight[k] = random() % 3 == 0 ? (static_cast<float>(random() % 255) + 0.5f) / 255.0f
                                              : std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
            for (std::uint8_t& byte : texels)
                byte = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random() % 256);
            const auto level = static_cast<std::uint8_t>(random() % 256);
            std::vector<std::uint8_t> plain = texels;
            std::uint64_t plainRaised = 0;
            for (std::size_t k = 0; k < count; ++k) {
                const auto value = static_cast<std::uint8_t>(face_detail::roundNonNegative(255.0f * weight[k]));
                // Has to be read before the next line raises the channel. The comparison is
                // strict: with a weight of 0.6 the value is 153, so a first channel of 100 counts
                // and one already at 153 does not.
                plainRaised += plain[4 * k] < value ? 1u : 0u;
                plain[4 * k] = std::max(plain[4 * k], value);
                // The level applies to each texel, whether or not its first channel was raised.
                plain[4 * k + 3] = std::max(plain[4 * k + 3], level);
            }
            EXPECT_EQ(face_detail::raiseToWeights(texels.data(), weight.data(), count, level), plainRaised) << count;
            EXPECT_TRUE(texels == plain) << count;
        }
}

} // namespace
} // namespace orvane::face_detail
