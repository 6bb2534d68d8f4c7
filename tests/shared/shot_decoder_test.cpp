// Screenshots decoded for the panel's import: the area-averaging shrink against worked sums, the
// analysis size of every turn, refusals before decoding, the strict completeness check, the stop
// flag, and interlaced PNGs.
#include "shared/picture/box_downscale.h"
#include "shared/picture/shot_decoder.h"

#include "picture_files.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace orvane_picture;
using orvane::test::RgbaPicture;

const uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// Four quadrants as displayed: red, green / blue, white.
RgbaPicture quadrants(uint32_t width, uint32_t height) {
    RgbaPicture p{std::vector<uint8_t>(size_t{width} * height * 4), width, height};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const bool right = x >= width / 2, bottom = y >= height / 2;
            uint8_t* px = p.rgba.data() + (size_t{y} * width + x) * 4;
            px[0] = right == bottom ? 255 : 0;
            px[1] = right ? 255 : 0;
            px[2] = bottom ? 255 : 0;
            px[3] = 255;
        }
    return p;
}

// The stored form of an upright picture under an EXIF orientation: what a camera writes.
RgbaPicture stored(const RgbaPicture& upright, int orientation) {
    static const int inverse[9] = {1, 1, 2, 3, 4, 5, 8, 7, 6};
    Picture p{upright.rgba, upright.width, upright.height};
    applyOrientation(p, inverse[orientation]);
    return RgbaPicture{p.rgba, p.width, p.height};
}

std::array<int, 3> colourAt(const Picture& p, double fx, double fy) {
    const uint32_t x = static_cast<uint32_t>(fx * p.width), y = static_cast<uint32_t>(fy * p.height);
    const uint8_t* px = p.rgba.data() + (size_t{y} * p.width + x) * 4;
    return {px[0], px[1], px[2]};
}

void expectUprightQuadrants(const Picture& p, const std::string& what) {
    const struct {
        double x, y;
        std::array<int, 3> colour;
    } probes[] = {
        {0.25, 0.25, {255, 0, 0}}, {0.75, 0.25, {0, 255, 0}}, {0.25, 0.75, {0, 0, 255}}, {0.75, 0.75, {255, 255, 255}}};
    for (const auto& probe : probes) {
        const auto got = colourAt(p, probe.x, probe.y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[size_t(c)], probe.colour[size_t(c)], 40) << what << " at " << probe.x << "," << probe.y;
    }
}

TEST(BoxDownscale, EveryOutputPixelIsTheMeanOfTheAreaItCovers) {
    struct Case {
        uint32_t sw, sh, w, h;
        std::vector<uint8_t> grey; // source values, row by row
        std::vector<uint8_t> expected;
    };
    const Case cases[] = {
        {4, 1, 2, 1, {0, 100, 200, 40}, {50, 120}},
        {3, 1, 2, 1, {0, 90, 180}, {30, 150}}, // the middle pixel is split in half
        {1, 3, 1, 2, {0, 90, 180}, {30, 150}},
        {2, 2, 1, 1, {10, 20, 30, 41}, {25}},
        {3, 3, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {5, 1, 1, 1, {255, 255, 255, 255, 254}, {255}},
    };
    for (const Case& c : cases) {
        BoxDownscale shrink(c.sw, c.sh, c.w, c.h);
        std::vector<uint8_t> out(size_t{c.w} * c.h * 4, 7);
        for (uint32_t y = 0; y < c.sh; ++y) {
            std::vector<uint8_t> row;
            for (uint32_t x = 0; x < c.sw; ++x) {
                const uint8_t v = c.grey[size_t{y} * c.sw + x];
                row.insert(row.end(), {v, v, v, 255});
            }
            shrink.add(row.data(), out);
        }
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(out[i * 4], c.expected[i]) << c.sw << "x" << c.sh << " -> " << c.w << "x" << c.h << " #" << i;
            EXPECT_EQ(out[i * 4 + 3], 255);
        }
    }
}

TEST(ShotSize, TheLongSideIsBroughtTo1600WithRounding) {
    const struct {
        uint32_t w, h, ew, eh;
    } cases[] = {{8000, 6000, 1600, 1200}, {3000, 4000, 1200, 1600}, {1600, 900, 1600, 900},
                 {64, 64, 64, 64},         {1601, 3, 1600, 3},       {100000, 1, 1600, 1}};
    for (const auto& c : cases) {
        const ShotSize s = shotSize(c.w, c.h);
        EXPECT_EQ(s.width, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.eh) << c.w << "x" << c.h;
    }
}

TEST(ShotDecode, ArrivesUprightAtTheAnalysisSizeWhateverTheTurn) {
    const RgbaPicture upright = quadrants(2400, 1800);
    for (const int orientation : {1, 2, 3, 4, 5, 6, 7, 8}) {
        const RgbaPicture file = stored(upright, orientation);
        const std::string jpeg = orvane::test::jpegBytes(file, 90, orientation == 1 ? 0 : orientation);
        Picture out;
        ASSERT_EQ(decodeShotBytes(bytes(jpeg), jpeg.size(), true, nullptr, out), kDecoded) << orientation;
        EXPECT_EQ(out.width, 1600u) << orientation;
        EXPECT_EQ(out.height, 1200u) << orientation;
        expectUprightQuadrants(out, "orientation " + std::to_string(orientation));
    }
    const std::string png = orvane::test::pngBytes(stored(quadrants(1800, 2400), 1));
    Picture out;
    ASSERT_EQ(decodeShotBytes(bytes(png), png.size(), true, nullptr, out), kDecoded);
    EXPECT_EQ(out.width, 1200u);
    EXPECT_EQ(out.height, 1600u);
    expectUprightQuadrants(out, "png");
}

TEST(ShotDecode, SmallPicturesComeThroughUnscaledAndTinyOnesAreRefused) {
    Picture out;
    const std::string square = orvane::test::pngBytes(quadrants(64, 64));
    ASSERT_EQ(decodeShotBytes(bytes(square), square.size(), true, nullptr, out), kDecoded);
    EXPECT_EQ(out.width, 64u);
    EXPECT_EQ(out.rgba, quadrants(64, 64).rgba) << "a PNG at the analysis size is its own pixels";
    for (const auto& [w, h] : {std::pair{63u, 400u}, std::pair{400u, 63u}}) {
        const std::string narrow = orvane::test::jpegBytes(quadrants(w, h));
        EXPECT_EQ(decodeShotBytes(bytes(narrow), narrow.size(), true, nullptr, out), kUnreadable) << w << "x" << h;
        EXPECT_TRUE(out.rgba.empty());
    }
}

// The 64-pixel rule holds for the picture as displayed; brought to the analysis size, a long thin
// picture keeps its aspect even where its short side falls below 64 (96 x 6148 is one the fuzzer
// found). The analysis refuses such a picture, not the decoder.
TEST(ShotDecode, ThinPicturesKeepTheirAspectAtTheAnalysisSize) {
    const struct {
        uint32_t width, height; // as stored
        int orientation;
        uint32_t expectedWidth, expectedHeight;
    } cases[] = {
        {96, 6148, 0, 25, 1600}, {6148, 96, 0, 1600, 25}, {6148, 96, 6, 25, 1600},
        {64, 12000, 0, 9, 1600}, {64, 1600, 0, 64, 1600},
    };
    for (const auto& c : cases) {
        const std::string jpeg = orvane::test::jpegBytes(quadrants(c.width, c.height), 60, c.orientation);
        Picture out;
        ASSERT_EQ(decodeShotBytes(bytes(jpeg), jpeg.size(), true, nullptr, out), kDecoded)
            << c.width << "x" << c.height << " turned " << c.orientation;
        EXPECT_EQ(out.width, c.expectedWidth) << c.width << "x" << c.height << " turned " << c.orientation;
        EXPECT_EQ(out.height, c.expectedHeight) << c.width << "x" << c.height << " turned " << c.orientation;
        EXPECT_EQ(out.rgba.size(), size_t{out.width} * out.height * 4);
    }
}

TEST(ShotDecode, RefusesBeforeDecoding) {
    orvane::test::TempFolder folder("orvane-shot-decode");
    const std::string jpeg = orvane::test::jpegBytes(quadrants(80, 80));
    const auto write = [&](const std::string& name, const std::string& content) {
        orvane::test::writeFile(folder.path() / name, content);
        return folder.path() / name;
    };
    const std::filesystem::path big = folder.path() / "big.jpg";
    {
        std::ofstream out(big, std::ios::binary);
        out << jpeg;
    }
    std::filesystem::resize_file(big, 41u * 1024 * 1024);
    std::filesystem::create_directory(folder.path() / "folder.png");

    // A 20000 x 12000 JPEG header (240 million pixels) with no pixels behind it.
    std::string huge = jpeg;
    for (size_t i = 0; i + 8 < huge.size(); ++i)
        if (static_cast<uint8_t>(huge[i]) == 0xFF && static_cast<uint8_t>(huge[i + 1]) == 0xC0) {
            huge[i + 5] = static_cast<char>(12000 >> 8);
            huge[i + 6] = static_cast<char>(12000 & 0xFF);
            huge[i + 7] = static_cast<char>(20000 >> 8);
            huge[i + 8] = static_cast<char>(20000 & 0xFF);
            break;
        }
    const struct {
        std::filesystem::path path;
        DecodeCode expected;
    } cases[] = {
        {write("picture.bmp", jpeg), kUnreadable},
        {write("empty.png", ""), kUnreadable},
        {write("gif.jpg", "GIF89a\x01\x00\x01\x00"), kUnreadable},
        {big, kTooLarge},
        {folder.path() / "folder.png", kUnreadable},
        {folder.path() / "missing.jpg", kUnreadable},
        {write("huge.jpg", huge), kTooLarge},
        {write("cut.jpg", jpeg.substr(0, jpeg.size() - 2)), kUnreadable},
    };
    for (const auto& c : cases) {
        Picture out;
        EXPECT_EQ(decodeShot(c.path, true, nullptr, out), c.expected) << c.path.filename();
        EXPECT_TRUE(out.rgba.empty()) << c.path.filename();
    }
    Picture out;
    EXPECT_EQ(decodeShot(write("fine.JPG", jpeg), true, nullptr, out), kDecoded);
}

TEST(ShotDecode, TheStopFlagEndsTheDecodeAndKeepsNothing) {
    const std::string jpeg = orvane::test::jpegBytes(quadrants(2000, 1500));
    std::atomic<bool> stop{true};
    Picture out;
    EXPECT_EQ(decodeShotBytes(bytes(jpeg), jpeg.size(), true, &stop, out), kStopped);
    EXPECT_TRUE(out.rgba.empty());
    EXPECT_EQ(out.width, 0u);
    stop = false;
    EXPECT_EQ(decodeShotBytes(bytes(jpeg), jpeg.size(), true, &stop, out), kDecoded);
}

TEST(ShotDecode, InterlacedPngsAreShrunkFromTheWholePicture) {
    const RgbaPicture upright = quadrants(2000, 1000);
    const std::string interlaced = orvane::test::pngBytes(upright, 6, 8, true);
    const std::string plain = orvane::test::pngBytes(upright);
    Picture a, b;
    ASSERT_EQ(decodeShotBytes(bytes(interlaced), interlaced.size(), true, nullptr, a), kDecoded);
    ASSERT_EQ(decodeShotBytes(bytes(plain), plain.size(), true, nullptr, b), kDecoded);
    EXPECT_EQ(a.width, 1600u);
    EXPECT_EQ(a.rgba, b.rgba);
    // Small interlaced pictures go straight into the picture.
    Picture whole;
    const std::string small = orvane::test::pngBytes(quadrants(100, 80), 6, 8, true);
    ASSERT_EQ(decodePicture(bytes(small), small.size(), true, whole), kDecoded);
    EXPECT_EQ(whole.rgba, quadrants(100, 80).rgba);
}

} // namespace
