// Screenshot pictures: the truncation checks, the EXIF orientation reader, every orientation
// applied, PNG and JPEG decoding of each colour form, and the refusals before decoding (size
// limits read from the header, empty, missing, mislabelled and cut-off files).
#include "shared/picture/picture_completeness.h"
#include "shared/picture/picture_decoder.h"

#include "picture_files.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace orvane_picture;
using orvane::test::RgbaPicture;

// Only a view of the string's own memory: it is valid while the string lives and stays unchanged.
// A temporary passed here lasts to the end of the full expression, which is enough for a direct
// call.
const uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

// A picture whose every pixel names its own position: red = x * 16, green = y * 16.
RgbaPicture positions(uint32_t width, uint32_t height) {
    RgbaPicture p{std::vector<uint8_t>(size_t{width} * height * 4), width, height};
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* px = p.rgba.data() + (size_t{y} * width + x) * 4;
            // Positions stay distinct only up to 15, where 15 * 16 = 240; at 16 the product 256
            // would wrap to 0. The pictures made this way are therefore at most 16 pixels on a
            // side.
            px[0] = static_cast<uint8_t>(x * 16);
            px[1] = static_cast<uint8_t>(y * 16);
            px[2] = 200;
            px[3] = 255;
        }
    return p;
}

RgbaPicture flat(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
    RgbaPicture p{std::vector<uint8_t>(size_t{width} * height * 4), width, height};
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        p.rgba[i] = r;
        p.rgba[i + 1] = g;
        p.rgba[i + 2] = b;
        p.rgba[i + 3] = 255;
    }
    return p;
}

// A PNG signature and an IHDR claiming width x height, nothing after it.
std::string pngHeaderOnly(uint32_t width, uint32_t height) {
    std::string s("\x89PNG\r\n\x1a\n", 8);
    // Appends the number with its highest byte first, as PNG stores integers: 8193 becomes 00 00
    // 20 01.
    const auto u32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            s.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    // The length of the IHDR data: four bytes each for width and height and the five bytes that
    // follow them.
    u32(13);
    s += "IHDR";
    u32(width);
    u32(height);
    // Eight bits per channel, colour type 6 (RGBA), then compression, filter and interlace as
    // zero. The length 5 has to be given because the literal contains zero bytes, at which a plain
    // C string would end.
    s += std::string("\x08\x06\x00\x00\x00", 5);
    u32(0); // CRC not checked by the header reader's callers here
    return s;
}

TEST(PictureCompleteness, WholeAndCutFiles) {
    const std::string jpeg = orvane::test::jpegBytes(positions(16, 16));
    const std::string png = orvane::test::pngBytes(positions(16, 16));
    EXPECT_TRUE(ov::line_a::imageComplete(bytes(jpeg), jpeg.size()));
    EXPECT_TRUE(ov::line_a::imageComplete(bytes(png), png.size()));
    // Every cut of either file is incomplete, and no check reads past the size.
    for (size_t cut = 0; cut < jpeg.size() - 1; ++cut)
        EXPECT_FALSE(ov::line_a::imageComplete(bytes(jpeg), cut)) << cut;
    // Goes up to one byte short of the whole file, while the JPEG loop stops at two bytes short.
    for (size_t cut = 0; cut < png.size(); ++cut)
        EXPECT_FALSE(ov::line_a::imageComplete(bytes(png), cut)) << cut;
}

TEST(PictureCompleteness, MalformedStructures) {
    struct Case {
        const char* what;
        std::string data;
    };
    const std::string scanNeverEnds = std::string("\xFF\xD8\xFF\xC0\x00\x02\xFF\xDA\x00\x02", 10) + "abc\xFF\x00";
    const std::string scanThenEnd = std::string("\xFF\xD8\xFF\xC0\x00\x02\xFF\xDA\x00\x02", 10) + "abc\xFF\xD9";
    // The counterpart that must pass: it has the same frame and scan headers as scanNeverEnds but
    // closes with the end marker FF D9. Without it, the refusal of scanNeverEnds could just as
    // well come from the bare two-byte segments.
    EXPECT_TRUE(ov::line_a::imageComplete(bytes(scanThenEnd), scanThenEnd.size()));
    std::string noFrame = orvane::test::jpegBytes(positions(8, 8));
    // Turn every start-of-frame marker into an application marker.
    for (size_t i = 0; i + 1 < noFrame.size(); ++i)
        if (static_cast<uint8_t>(noFrame[i]) == 0xFF && static_cast<uint8_t>(noFrame[i + 1]) == 0xC0) {
            // The segment keeps its length and place, so a walk over the segments still steps
            // across it and only the frame is gone. If no marker matched, the file would stay
            // whole and the "no start of frame" case would fail.
            noFrame[i + 1] = static_cast<char>(0xE5);
            break;
        }
    std::string png = orvane::test::pngBytes(positions(8, 8));
    std::string noIdat = png;
    // The replacement is as long as the original, so chunk lengths and offsets still fit and what
    // is missing is the image data chunk.
    noIdat.replace(noIdat.find("IDAT"), 4, "IDAX");
    // Puts an empty IEND chunk of 12 bytes (length, type, checksum) between the signature and the
    // rest of a good file. All the proper chunks are still there, but only after the end.
    const std::string iendFirst =
        std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\0IEND\0\0\0\0", 12) + png.substr(8);
    // The last two cases aim at the length arithmetic. A JPEG segment length counts its own two
    // bytes, so 0 is impossible and a walk that trusted it would not advance properly. The PNG
    // length 0x80000000 is above the format's limit of 2^31 - 1 and would turn negative in a
    // signed 32-bit integer.
    const std::vector<Case> cases{
        {"two bytes", "\xFF\xD8"},
        {"unknown signature", "GIF89a............"},
        {"scan never reaches a marker", scanNeverEnds},
        {"no start of frame", noFrame},
        {"png without IDAT", noIdat},
        {"png ending before its header", iendFirst},
        {"jpeg with a zero length", std::string("\xFF\xD8\xFF\xE0\x00\x00", 6)},
        {"png chunk length with the top bit", std::string("\x89PNG\r\n\x1a\n\x80\0\0\0IHDR\0\0\0\0\0\0\0\0", 24)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(ov::line_a::imageComplete(bytes(c.data), c.data.size())) << c.what;
}

TEST(PictureHeader, ExifOrientationTable) {
    for (int orientation = 1; orientation <= 8; ++orientation)
        for (bool little : {true, false}) {
            const std::string exif = orvane::test::exifBlock(orientation, little);
            EXPECT_EQ(exifOrientation(bytes(exif), exif.size(), true), orientation);
            // The same block without its six-byte Exif prefix; the last argument tells the reader
            // whether the prefix is there.
            EXPECT_EQ(exifOrientation(bytes(exif) + 6, exif.size() - 6, false), orientation);
        }
    const std::string good = orvane::test::exifBlock(6);
    // 28 is the end of the orientation entry: 6 bytes of prefix, 8 of TIFF header, 2 of entry
    // count and 12 for the entry. From there on the answer is 6, even if what follows the entry is
    // cut off; below it the reader falls back to 1, the upright orientation.
    for (size_t cut = 0; cut < good.size(); ++cut) // a cut block never reads past its end
        EXPECT_EQ(exifOrientation(bytes(good), cut, true), cut >= 28 ? 6 : 1) << cut;
    // 9 and 0 lie just outside the valid range 1 to 8 and count as upright. The size is taken from
    // `good`, so exifBlock has to return blocks of equal length for every orientation.
    EXPECT_EQ(exifOrientation(bytes(orvane::test::exifBlock(9)), good.size(), true), 1);
    EXPECT_EQ(exifOrientation(bytes(orvane::test::exifBlock(0)), good.size(), true), 1);
    EXPECT_EQ(exifOrientation(nullptr, 100, true), 1);
}

TEST(PictureOrientation, EveryTurnPutsTheCornersWhereTheyShow) {
    // Stored 3 x 2; the first row's first pixel is (0, 0). For each orientation, where the stored
    // corners land in the shown picture: {shown width, shown x of stored (0,0), shown y, shown x of
    // stored (2,0), shown y}.
    struct Expect {
        int orientation;
        uint32_t width, height;
        uint32_t x00, y00, x20, y20;
    };
    // Orientation 6 as an example: a quarter turn clockwise takes stored (x, y) to (1 - y, x) in a
    // picture 2 wide and 3 high. Stored (0, 0) lands at (1, 0) and stored (2, 0) at (1, 2), which
    // gives the row {6, 2, 3, 1, 0, 1, 2}. Orientations 5 to 8 swap width and height.
    const std::vector<Expect> table{
        {1, 3, 2, 0, 0, 2, 0}, {2, 3, 2, 2, 0, 0, 0}, {3, 3, 2, 2, 1, 0, 1}, {4, 3, 2, 0, 1, 2, 1},
        {5, 2, 3, 0, 0, 0, 2}, {6, 2, 3, 1, 0, 1, 2}, {7, 2, 3, 1, 2, 1, 0}, {8, 2, 3, 0, 2, 0, 0},
    };
    for (const Expect& e : table) {
        const RgbaPicture stored = positions(3, 2);
        // A fresh picture for each row, because applyOrientation changes pixels and dimensions in
        // place.
        Picture picture{stored.rgba, 3, 2};
        applyOrientation(picture, e.orientation);
        ASSERT_EQ(picture.width, e.width) << e.orientation;
        ASSERT_EQ(picture.height, e.height) << e.orientation;
        const auto at = [&](uint32_t x, uint32_t y) {
            return picture.rgba.data() + (size_t{y} * picture.width + x) * 4;
        };
        EXPECT_EQ(at(e.x00, e.y00)[0], 0) << e.orientation;
        EXPECT_EQ(at(e.x00, e.y00)[1], 0) << e.orientation;
        // Red 32 is 2 * 16, the stored column 2, and green 0 the stored first row; a pixel from
        // the second row would have green 16.
        EXPECT_EQ(at(e.x20, e.y20)[0], 32) << e.orientation;
        EXPECT_EQ(at(e.x20, e.y20)[1], 0) << e.orientation;
    }
}

TEST(PictureDecode, PngColourFormsComeOutAsTheSameRgba) {
    const RgbaPicture source = positions(12, 7);
    // Pairs of PNG colour type and bit depth: 6 is RGBA, 2 RGB and 3 a palette. The source suits
    // all of them: its alpha is 255 throughout, so RGB loses nothing, and its 12 * 7 = 84 colours
    // fit a palette of 256.
    for (const auto& [colourType, depth] : std::vector<std::pair<int, int>>{{6, 8}, {2, 8}, {6, 16}, {2, 16}, {3, 8}}) {
        const std::string png = orvane::test::pngBytes(source, colourType, depth);
        Picture out;
        ASSERT_EQ(decodePicture(bytes(png), png.size(), true, out), kDecoded) << colourType << "/" << depth;
        ASSERT_EQ(out.width, 12u);
        ASSERT_EQ(out.height, 7u);
        EXPECT_EQ(out.rgba, source.rgba) << colourType << "/" << depth;
    }
    const std::string grey = orvane::test::pngBytes(source, 0, 8);
    Picture out;
    ASSERT_EQ(decodePicture(bytes(grey), grey.size(), true, out), kDecoded);
    // The sixth pixel of the first row has red 5 * 16 = 80 and green 0 in the source, so 80 in the
    // green channel shows that the grey value was spread over the channels.
    EXPECT_EQ(out.rgba[4 * 5 + 0], 80); // grey from red, alpha 255
    EXPECT_EQ(out.rgba[4 * 5 + 1], 80);
    EXPECT_EQ(out.rgba[4 * 5 + 3], 255);
}

TEST(PictureDecode, JpegHonoursItsOrientation) {
    // Red everywhere, with one blue corner added below. JPEG changes the values slightly, so the
    // colours are far apart and the checks use thresholds instead of exact numbers.
    const RgbaPicture stored = flat(64, 32, 250, 20, 20);
    RgbaPicture marked = stored;
    for (uint32_t y = 0; y < 8; ++y) // a blue block in the stored top-left corner
        for (uint32_t x = 0; x < 8; ++x) {
            uint8_t* px = marked.rgba.data() + (size_t{y} * 64 + x) * 4;
            px[0] = 20;
            px[2] = 250;
        }
    const std::string plain = orvane::test::jpegBytes(marked, 95, 0);
    const std::string turned = orvane::test::jpegBytes(marked, 95, 6);
    Picture a, b;
    ASSERT_EQ(decodePicture(bytes(plain), plain.size(), true, a), kDecoded);
    ASSERT_EQ(decodePicture(bytes(turned), turned.size(), true, b), kDecoded);
    EXPECT_EQ(a.width, 64u);
    EXPECT_EQ(a.height, 32u);
    EXPECT_EQ(b.width, 32u);
    EXPECT_EQ(b.height, 64u);
    EXPECT_GT(a.rgba[2], 200); // blue at the top left
    // Turned a quarter clockwise, the stored top-left lands at the top right.
    const uint8_t* topRight = b.rgba.data() + (size_t{2} * 32 + 29) * 4;
    // Orientation 6 takes stored (x, y) to (31 - y, x), so the blue block covers x 24 to 31 and y
    // 0 to 7 of the shown picture. The pixel at (29, 2) comes from stored (2, 2), well inside the
    // block, away from edges that compression blurs.
    EXPECT_GT(topRight[2], 200);
    EXPECT_LT(b.rgba[2], 60); // the top left is red now
    EXPECT_EQ(readPictureHeader(bytes(turned), turned.size()).orientation, 6);
}

TEST(PictureDecode, SizeLimitsAreReadFromTheHeaderBeforeDecoding) {
    // The first two sizes come to 400 and 300 million pixels, while 9000 x 100 has only 900,000
    // and is answered with a different code. In the last row the product needs more than 32 bits:
    // computed in 32-bit arithmetic it would wrap to 1 and look tiny.
    struct Case {
        uint32_t width, height;
        DecodeCode expected;
    };
    // No pixel data follows any of these headers: the answers come from the header alone.
    for (const Case& c : std::vector<Case>{{20000, 20000, kTooLarge},
                                           {100000, 3000, kTooLarge},
                                           {9000, 100, kUnreadable},
                                           {100, 8193, kUnreadable},
                                           {0x7FFFFFFF, 0x7FFFFFFF, kTooLarge}}) {
        const std::string png = pngHeaderOnly(c.width, c.height);
        const PictureHeader header = readPictureHeader(bytes(png), png.size());
        Picture out;
        // Called without the completeness check, which refuses a PNG that has no image data and
        // could answer before the size is looked at.
        EXPECT_EQ(decodePicture(bytes(png), png.size(), false, out), c.expected) << c.width << "x" << c.height;
        EXPECT_TRUE(out.rgba.empty());
        if (header.kind == PictureKind::Png) {
            EXPECT_EQ(header.width, c.width);
        }
    }
    // The same rule on a JPEG header: 8193 x 64 is refused without decoding.
    std::string jpeg = orvane::test::jpegBytes(flat(64, 64, 1, 2, 3));
    // In a baseline frame header the marker is followed by two bytes of length, one of precision,
    // two of height and two of width, so the width sits at i + 7 and i + 8. 8193 is 0x2001 and is
    // written as 20 01. The loop bound keeps both writes inside the string.
    for (size_t i = 0; i + 8 < jpeg.size(); ++i)
        if (static_cast<uint8_t>(jpeg[i]) == 0xFF && static_cast<uint8_t>(jpeg[i + 1]) == 0xC0) {
            jpeg[i + 7] = static_cast<char>(8193 >> 8);
            jpeg[i + 8] = static_cast<char>(8193 & 0xFF);
            break;
        }
    Picture out;
    EXPECT_EQ(decodePicture(bytes(jpeg), jpeg.size(), false, out), kUnreadable);
}

TEST(PictureDecode, BadFiles) {
    orvane::test::TempFolder folder("orvane-picture");
    const auto& dir = folder.path();
    const std::string png = orvane::test::pngBytes(positions(8, 8));
    const std::string jpeg = orvane::test::jpegBytes(positions(8, 8));
    orvane::test::writeFile(dir / "good.png", png);
    orvane::test::writeFile(dir / "png-named.jpg", png);
    orvane::test::writeFile(dir / "empty.png", "");
    orvane::test::writeFile(dir / "text.jpg", "not a picture at all");
    orvane::test::writeFile(dir / "cut.jpg", jpeg.substr(0, jpeg.size() * 2 / 3));
    // Drops the 12-byte IEND chunk and the 8 bytes before it, which reach into the image data
    // chunk. That is why the decoder is expected to fail on this file even when the completeness
    // check is off.
    orvane::test::writeFile(dir / "cut.png", png.substr(0, png.size() - 20));
    // Good PNG content under a name that isn't accepted: this one is refused for its extension
    // alone, whereas png-named.jpg decodes because the content decides between the accepted
    // formats.
    orvane::test::writeFile(dir / "good.gif", png);
    std::filesystem::create_directory(dir / "folder.png");
    {
        // The inner block closes the stream, so the data is written out before the file is
        // resized.
        std::ofstream big(dir / "big.png", std::ios::binary);
        big.write(png.data(), static_cast<std::streamsize>(png.size()));
    }
    // One byte over the limit, and the file starts with a valid PNG, so the size is the only
    // ground for kTooLarge.
    std::filesystem::resize_file(dir / "big.png", kMaxFileBytes + 1); // sparse, never read
    struct Case {
        const char* name;
        bool checkComplete;
        DecodeCode expected;
    };
    for (const Case& c : std::vector<Case>{{"good.png", true, kDecoded},
                                           {"png-named.jpg", true, kDecoded},
                                           {"empty.png", false, kUnreadable},
                                           {"text.jpg", false, kUnreadable},
                                           {"cut.jpg", true, kUnreadable},
                                           {"cut.png", true, kUnreadable},
                                           {"cut.png", false, kUnreadable},
                                           {"good.gif", false, kUnreadable},
                                           {"folder.png", false, kUnreadable},
                                           {"missing.png", false, kUnreadable},
                                           {"big.png", false, kTooLarge}}) {
        Picture out;
        EXPECT_EQ(decodePictureFile(dir / c.name, c.checkComplete, out), c.expected) << c.name;
        if (c.expected != kDecoded) {
            EXPECT_TRUE(out.rgba.empty()) << c.name;
        }
    }
}

TEST(PictureDecode, AcceptedExtensions) {
    // Case doesn't matter, and a name that is nothing but the extension is accepted too.
    for (const char* yes : {"a.JPEG", ".png", "x/y.jpg", "c:\\shots\\b.Png"})
        EXPECT_TRUE(acceptedExtension(yes)) << yes;
    // Only the end of the last path component counts, with both slash and backslash as separators:
    // in "x.png\\photo" and "dir.png/file" the extension belongs to a folder. A trailing space
    // makes it a different extension.
    for (const char* no : {"x.png\\photo", "photo", "a.jpg ", "a.gif", "dir.png/file", ""})
        EXPECT_FALSE(acceptedExtension(no)) << no;
}

} // namespace
