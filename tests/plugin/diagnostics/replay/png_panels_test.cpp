// Difference images, side-by-side pictures and the PNG writer, checked by decoding the files with
// zlib and libpng.
#include "diagnostics/replay/png_panels.h"

#include "shared/picture/picture_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace orvane::replay {
namespace {

// Checks the path from two images to a picture file: heatPanel colours their difference,
// sideBySide joins the panels without alpha, and encodePng wraps the rows in a PNG. The helpers
// take such a file apart in layers, first the chunks, then the stored blocks of the zlib stream,
// then the raw rows. Lengths and checksums are tested against independent code at each layer, so
// an error in the writer cannot confirm itself.
std::vector<uint8_t> rgba(std::initializer_list<std::array<uint8_t, 3>> pixels) {
    std::vector<uint8_t> out;
    for (const auto& p : pixels)
        out.insert(out.end(), {p[0], p[1], p[2], 255});
    return out;
}

TEST(ReplayHeatPanel, GreyAndTintsByRegion) {
    const auto a = rgba({{10, 10, 10}, {10, 10, 10}, {10, 10, 10}, {10, 10, 10}, {0, 0, 0}, {5, 6, 7}});
    const auto b = rgba({{20, 20, 20}, {20, 20, 20}, {20, 20, 20}, {20, 20, 20}, {255, 255, 255}, {5, 6, 7}});
    Regions r;
    // A mask shorter than the image is allowed. Pixels past its end are drawn as if they had no
    // bits.
    r.mask = {0, 1, 2, 3}; // pixels 4 and 5 lie past the end of the mask
    const auto out = heatPanel(a, b, 6.0f, &r);
    ASSERT_EQ(out.size(), a.size());
    const auto px = [&](size_t i) {
        return std::array<int, 4>{out[i * 4], out[i * 4 + 1], out[i * 4 + 2], out[i * 4 + 3]};
    };
    // The three channels differ by 10 each, 30 in all. Times the gain and divided over three
    // channels that is 30 * 6 / 3 = 60.
    EXPECT_EQ(px(0), (std::array<int, 4>{60, 60, 60, 255})) << "d = 30, gain 6";
    EXPECT_EQ(px(1), (std::array<int, 4>{128, 109, 39, 255})) << "ring band";
    EXPECT_EQ(px(2), (std::array<int, 4>{45, 83, 109, 255})) << "cheek";
    EXPECT_EQ(px(3), (std::array<int, 4>{128, 109, 39, 255})) << "both bits: yellow";
    EXPECT_EQ(px(4), (std::array<int, 4>{255, 255, 255, 255})) << "capped, past the mask: grey";
    EXPECT_EQ(px(5), (std::array<int, 4>{0, 0, 0, 255})) << "identical";
}

TEST(ReplayHeatPanel, EmptyAndMismatchedInputs) {
    EXPECT_TRUE(heatPanel({}, {}, 6.0f, nullptr).empty());
    const auto white = heatPanel(rgba({{1, 2, 3}, {4, 5, 6}}), rgba({{1, 2, 3}}), 6.0f, nullptr);
    // Buffers of different size cannot be compared pixel by pixel. The panel turns white at the
    // size of the first image, here two pixels or 8 bytes.
    EXPECT_EQ(white, std::vector<uint8_t>(8, 255));
}

TEST(ReplaySideBySide, GapsHolesAndWidth) {
    const std::vector<uint8_t> red(100 * 80 * 4, 200), wrong(10, 1);
    uint32_t total = 0;
    // The second buffer has the wrong size and the third is null. Both keep their place in the
    // row, so the remaining panels do not move.
    const auto picture = sideBySide(100, 80, {&red, &wrong, nullptr}, total);
    // Three panels of 100 pixels and two gaps of 6 make 312.
    EXPECT_EQ(total, 312u);
    ASSERT_EQ(picture.size(), 312u * 80 * 3);
    const auto at = [&](uint32_t x, uint32_t y) { return picture[(y * 312 + x) * 3]; };
    EXPECT_EQ(at(0, 0), 200);
    EXPECT_EQ(at(99, 79), 200);
    // The panels start at 0, 106 and 212. Columns 100, 105, 206 and 211 are the edges of the gaps,
    // 150 is in the wrong-sized panel and 250 in the null one; all show the background 24.
    for (uint32_t x : {100u, 105u, 206u, 211u, 150u, 250u})
        EXPECT_EQ(at(x, 40), 24) << x;
    // Starts at 7 so the check below can tell that the width is written even when there are no
    // panels.
    uint32_t none = 7;
    EXPECT_TRUE(sideBySide(100, 80, {}, none).empty());
    EXPECT_EQ(none, 0u);
    EXPECT_TRUE(sideBySide(100, 0, {&red}, none).empty());
    // With a height of 0 the picture is empty, but the width of the one panel is still reported.
    EXPECT_EQ(none, 100u);
}

uint32_t bigEndian(const std::string& s, size_t at) {
    // The cast to uint8_t comes first because char may be signed, and a byte of 0x80 or more would
    // otherwise spread ones into the higher bits. Four bytes must be present from the given
    // position.
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint32_t(uint8_t(s[at + 3]));
}

struct Chunk {
    std::string type;
    std::string data;
};

// Splits the file into chunks, checking each CRC with zlib's.
std::vector<Chunk> chunksOf(const std::string& png) {
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    std::vector<Chunk> chunks;
    // A chunk is 4 bytes of length, 4 of type, the data and 4 of CRC, so one without data takes 12
    // bytes.
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = bigEndian(png, at);
        Chunk c{png.substr(at + 4, 4), png.substr(at + 8, length)};
        // The CRC covers the type and the data but not the length field, hence the start at 4 and
        // length + 4. The leading colons pick zlib's function over the one under test.
        const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
        EXPECT_EQ(bigEndian(png, at + 8 + length), crc) << c.type;
        chunks.push_back(c);
        at += 12 + length;
    }
    return chunks;
}

// The stored blocks' header bytes and lengths, walking the zlib stream.
std::vector<std::pair<int, size_t>> storedBlocks(const std::string& z) {
    std::vector<std::pair<int, size_t>> blocks;
    // Starts after the 2 byte zlib header and stops before the 4 byte Adler checksum. The walk
    // works for stored blocks alone, whose 5 byte header begins on a whole byte.
    for (size_t at = 2; at + 5 <= z.size() - 4;) {
        // The length is stored with its low byte first, unlike the PNG fields. The next two bytes
        // hold its complement.
        const size_t len = uint8_t(z[at + 1]) | (size_t(uint8_t(z[at + 2])) << 8);
        const size_t nlen = uint8_t(z[at + 3]) | (size_t(uint8_t(z[at + 4])) << 8);
        EXPECT_EQ(len ^ 0xFFFFu, nlen);
        blocks.emplace_back(z[at], len);
        at += 5 + len;
    }
    return blocks;
}

std::vector<uint8_t> inflated(const std::string& z, size_t expected) {
    // The 16 spare bytes let a stream that is slightly too long unpack, so the caller sees a wrong
    // size and not just an error code. uncompress also checks the Adler value.
    std::vector<uint8_t> out(expected + 16);
    uLongf size = out.size();
    EXPECT_EQ(::uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(z.data()), z.size()), Z_OK);
    out.resize(size);
    return out;
}

TEST(ReplayPng, BlockSplitsAndChecksumsDecode) {
    struct Case {
        uint32_t width, height;
        std::vector<std::pair<int, size_t>> blocks;
    };
    // Row bytes are 3 * width + 1.
    const Case cases[] = {
        {312, 80, {{0, 65535}, {1, 9425}}},
        {1456, 15, {{1, 65535}}}, // raw data of exactly 65,535 bytes
        {4, 0, {{1, 0}}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> rgb(static_cast<size_t>(c.width) * c.height * 3);
        // The pattern changes from byte to byte, so a shifted or swapped row does not compare
        // equal.
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = static_cast<uint8_t>(i * 31 + 7);
        const std::string png = encodePng(c.width, c.height, rgb);
        const auto chunks = chunksOf(png);
        ASSERT_EQ(chunks.size(), 3u);
        EXPECT_EQ(chunks[0].type, "IHDR");
        EXPECT_EQ(bigEndian(chunks[0].data, 0), c.width);
        EXPECT_EQ(bigEndian(chunks[0].data, 4), c.height);
        // 8 bits per channel and colour type 2, which is RGB without alpha, followed by
        // compression, filter and interlace methods of 0.
        EXPECT_EQ(chunks[0].data.substr(8), std::string("\x08\x02\x00\x00\x00", 5));
        EXPECT_EQ(chunks[1].type, "IDAT");
        EXPECT_EQ(chunks[2].type, "IEND");
        EXPECT_TRUE(chunks[2].data.empty());
        const std::string& z = chunks[1].data;
        EXPECT_EQ(z.substr(0, 2), std::string("\x78\x01", 2));
        const size_t raw = static_cast<size_t>(c.height) * (3 * c.width + 1);
        size_t blockSum = 0;
        for (const auto& b : storedBlocks(z))
            blockSum += b.second;
        EXPECT_EQ(blockSum, raw);
        EXPECT_EQ(storedBlocks(z), c.blocks) << c.width << "x" << c.height;
        if (c.height == 0) {
            // The Adler checksum of no data is 1. An image without rows has nothing to decode, so
            // the case ends here.
            EXPECT_EQ(z.substr(z.size() - 4), std::string("\x00\x00\x00\x01", 4));
            continue;
        }
        const auto data = inflated(z, raw);
        ASSERT_EQ(data.size(), raw);
        for (size_t row = 0; row < c.height; ++row) {
            EXPECT_EQ(data[row * (3 * c.width + 1)], 0) << "filter byte";
            EXPECT_EQ(0, std::memcmp(&data[row * (3 * c.width + 1) + 1], &rgb[row * c.width * 3], c.width * 3));
        }
        orvane_picture::Picture picture;
        ASSERT_EQ(
            orvane_picture::decodePicture(reinterpret_cast<const uint8_t*>(png.data()), png.size(), true, picture),
            orvane_picture::kDecoded);
        EXPECT_EQ(picture.width, c.width);
        // The decoder returns four bytes per pixel and the source has three, so index 4 and index
        // 3 are both the red of the second pixel.
        EXPECT_EQ(picture.rgba[4], rgb[3]);
    }
}

TEST(ReplayPng, SixtyFiveThousandFiveHundredThirtySixBytesMakeTwoBlocks) {
    // 65,536 raw bytes: 16 rows of 4096 bytes (width 1365: 4096 = 3 * 1365 + 1).
    const std::string png = encodePng(1365, 16, std::vector<uint8_t>(1365u * 16 * 3, 9));
    const auto chunks = chunksOf(png);
    // One byte more than a stored block can hold, so the second block carries that single byte and
    // the last-block mark.
    EXPECT_EQ(storedBlocks(chunks[1].data), (std::vector<std::pair<int, size_t>>{{0, 65535}, {1, 1}}));
}

TEST(ReplayPng, ShortDataIsFilledBlack) {
    // The picture needs 48 bytes and gets 10. Those cover three pixels and the red of the fourth;
    // the rest is filled with zeros.
    const std::string png = encodePng(4, 4, std::vector<uint8_t>(10, 255));
    orvane_picture::Picture picture;
    ASSERT_EQ(orvane_picture::decodePicture(reinterpret_cast<const uint8_t*>(png.data()), png.size(), true, picture),
              orvane_picture::kDecoded);
    EXPECT_EQ(picture.rgba[0], 255);
    EXPECT_EQ(picture.rgba[15 * 4], 0);
}

TEST(ReplayPng, ChecksumsMatchKnownValues) {
    const std::string text = "123456789";
    // The published check value of this CRC for the digits 1 to 9. The name without colons means
    // the function under test, not zlib's.
    EXPECT_EQ(crc32(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0xCBF43926u);
    EXPECT_EQ(adler32(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0x091E01DEu);
    // With no data the sum keeps its starting value of 1, and the null pointer must not be read.
    EXPECT_EQ(adler32(nullptr, 0), 1u);
}

} // namespace
} // namespace orvane::replay
