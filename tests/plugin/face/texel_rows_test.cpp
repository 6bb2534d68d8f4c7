// Channel writes and counts over runs of texels: every length (groups of sixteen and what is left
// after them), every channel, values with every bit pattern; the other channels untouched.
#include "face/texel_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orvane::face_detail {
namespace {

std::vector<std::uint8_t> pattern(std::size_t bytes, unsigned seed) {
    std::vector<std::uint8_t> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        v[i] = static_cast<std::uint8_t>((i * 131 + seed * 17 + i / 7) % 256);
    return v;
}

TEST(TexelRows, ChannelWritesTouchOnlyTheirChannel) {
    for (const std::size_t count : {0u, 1u, 15u, 16u, 17u, 40u, 643u})
        for (unsigned channel = 0; channel < 4; ++channel) {
            SCOPED_TRACE(std::to_string(count) + " texels, channel " + std::to_string(channel));
            const std::vector<std::uint8_t> before = pattern(4 * count + 4, channel);
            const std::vector<std::uint8_t> values = pattern(count, channel + 5);
            std::vector<std::uint8_t> rgba = before;
            writeChannel(rgba.data(), values.data(), count, channel);
            std::vector<std::uint8_t> want = before;
            for (std::size_t k = 0; k < count; ++k)
                want[4 * k + channel] = values[k];
            EXPECT_EQ(rgba, want); // including the texel past the end
        }
}

TEST(TexelRows, NonZeroFirstChannelsAreCounted) {
    for (const std::size_t count : {0u, 1u, 3u, 4u, 5u, 64u, 643u}) {
        std::vector<std::uint8_t> rgba = pattern(4 * count + 4, 3);
        for (std::size_t k = 0; k < count + 1; k += 3)
            rgba[4 * k] = 0; // some empty, with the other channels set
        rgba[4 * count] = 9; // past the end: not counted
        std::uint64_t want = 0;
        for (std::size_t k = 0; k < count; ++k)
            want += rgba[4 * k] != 0 ? 1u : 0u;
        EXPECT_EQ(countNonZeroFirst(rgba.data(), count), want) << count;
    }
}

} // namespace
} // namespace orvane::face_detail
