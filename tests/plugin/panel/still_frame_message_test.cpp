// The page's still frame: the BMP inside the data URL, turned pictures and faces, and the pick of
// a click on the letterboxed picture.
#include "panel/still_frame_message.h"

#include <openssl/evp.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace orvane;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

// Fills every pixel with the same four bytes in red, green, blue, alpha order: pixel n starts at
// byte 4n, so a test can change one channel by index. The request id of 12 is what frameMessage
// must hand on as "epoch".
Frame solid(uint32_t width, uint32_t height, std::array<uint8_t, 4> rgba) {
    Frame frame;
    frame.requestId = 12;
    frame.width = width;
    frame.height = height;
    // Sized first and filled in place: inserting four bytes at a time, inlined at -O3, made GCC 12
    // raise a false -Wstringop-overflow.
    frame.pixels.resize(size_t(width) * height * 4);
    for (size_t i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = rgba[i % 4];
    return frame;
}

std::vector<uint8_t> decodeUrl(const std::string& url) {
    const std::string prefix = "data:image/bmp;base64,";
    EXPECT_THAT(url, StartsWith(prefix));
    const std::string body = url.substr(prefix.size());
    EXPECT_EQ(body.find('\n'), std::string::npos);
    // Base64 yields three bytes for four characters, so a buffer as long as the text is more than
    // enough for the decoder.
    std::vector<uint8_t> out(body.size());
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(body.data()), int(body.size()));
    EXPECT_GE(n, 0);
    // EVP_DecodeBlock counts the zero bytes that '=' stands for. A BMP of 130 bytes becomes 176
    // characters ending in "==", decodes to 132 bytes, and is cut back to 130 here.
    size_t padding = 0;
    while (padding < body.size() && body[body.size() - 1 - padding] == '=')
        ++padding;
    out.resize(size_t(n) - padding);
    return out;
}

// Reads four bytes, lowest first, as BMP stores its numbers. Each byte is widened before the
// shift, so a top byte of 0x80 or more doesn't run into the sign bit of an int. The caller must
// make sure that i + 3 lies inside the buffer.
uint32_t at32(const std::vector<uint8_t>& b, size_t i) {
    return uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24;
}

} // namespace

TEST(StillFrameMessage, BmpHeaderAndPixelOrder) {
    const std::vector<uint8_t> bmp = encodeBmp(solid(1, 1, {10, 20, 30, 40}));
    ASSERT_EQ(bmp.size(), 126u);
    // Starts from 122 zero bytes and sets only the fields that differ from zero. As the whole
    // header is compared, a stray value in an unset field fails as well. put writes the lowest
    // byte first: 126 at offset 2 becomes 7E 00 00 00.
    const std::vector<uint8_t> expectedHeader = [] {
        std::vector<uint8_t> h(122, 0);
        const auto put = [&](size_t at, uint32_t v, size_t n) {
            for (size_t i = 0; i < n; ++i)
                h[at + i] = uint8_t(v >> (8 * i));
        };
        h[0] = 'B';
        h[1] = 'M';
        put(2, 126, 4);
        put(10, 122, 4);
        put(14, 108, 4);
        put(18, 1, 4);
        // The height is -1 in 32 bits. A negative BMP height means that rows run from the top
        // down, so no row has to be flipped.
        put(22, 0xFFFFFFFFu, 4);
        put(26, 1, 2);
        put(28, 32, 2);
        put(30, 3, 4);
        put(34, 4, 4);
        // The four masks apply to a pixel read as one little-endian number. Red in bits 16 to 23
        // is therefore the third byte in memory, which gives the order 30, 20, 10, 40 expected
        // below for the colour 10, 20, 30, 40.
        put(54, 0x00FF0000u, 4);
        put(58, 0x0000FF00u, 4);
        put(62, 0x000000FFu, 4);
        put(66, 0xFF000000u, 4);
        put(70, 0x73524742u, 4);
        return h;
    }();
    EXPECT_EQ(std::vector<uint8_t>(bmp.begin(), bmp.begin() + 122), expectedHeader);
    EXPECT_THAT(std::vector<uint8_t>(bmp.begin() + 122, bmp.end()), ElementsAre(30, 20, 10, 40));
}

TEST(StillFrameMessage, TurnedPictureAndFaces) {
    Frame frame = solid(2, 1, {1, 2, 3, 255});
    frame.pixels[4] = 9; // the right pixel's red
    frame.facesReady = true;
    StillFace face;
    face.id = 3;
    face.yaw = 0.5f;
    face.landmarks.assign(kStillFaceLandmarkValues, 0.5f);
    face.landmarks[0] = 0.25f;
    face.landmarks[1] = 0.1f;
    frame.faces.push_back(face);
    // One value short of the full landmark list: this face has to be dropped without taking the
    // complete one with it.
    StillFace partial = face;
    partial.landmarks.pop_back();
    frame.faces.push_back(partial);

    const nlohmann::json one = frameMessage(frame, 1);
    EXPECT_EQ(one.at("protocol"), 1);
    EXPECT_EQ(one.at("type"), "frame");
    EXPECT_EQ(one.at("epoch"), 12);
    EXPECT_EQ(one.at("width"), 1);
    EXPECT_EQ(one.at("height"), 2);
    EXPECT_EQ(one.at("turns"), 1);
    const std::vector<uint8_t> bmp = decodeUrl(one.at("url"));
    ASSERT_EQ(bmp.size(), 122u + 8u);
    EXPECT_EQ(at32(bmp, 18), 1u);
    // Two rows from the top down. The picture was 2 by 1, and one turn swaps its sides.
    EXPECT_EQ(int32_t(at32(bmp, 22)), -2);
    // Red is the third of a pixel's four bytes, hence the + 2. The rows are one pixel wide, so the
    // second row starts at 126.
    EXPECT_EQ(bmp[122 + 2], 1) << "top row of a clockwise turn is the left pixel";
    EXPECT_EQ(bmp[126 + 2], 9);
    ASSERT_EQ(one.at("faces").size(), 1u) << "a face without every landmark is left out";
    EXPECT_EQ(one.at("faces")[0].at("lm").size(), 478u);

    // Landmarks turn with the picture. One turn takes (x, y) to (1 - y, x), so (0.25, 0.1) lands
    // on (0.9, 0.25); two give (1 - x, 1 - y) and three give (y, 1 - x).
    const struct {
        uint32_t turns;
        float x, y;
    } points[] = {{0, 0.25f, 0.1f}, {1, 0.9f, 0.25f}, {2, 0.75f, 0.9f}, {3, 0.1f, 0.75f}};
    for (const auto& p : points) {
        const auto lm = frameMessage(frame, p.turns).at("faces")[0].at("lm")[0];
        EXPECT_FLOAT_EQ(lm[0].get<float>(), p.x) << p.turns;
        EXPECT_FLOAT_EQ(lm[1].get<float>(), p.y) << p.turns;
    }

    // "Looked and found nobody" is an empty list, while "not looked yet" has no key at all. The
    // page can tell the two apart.
    frame.faces.clear();
    EXPECT_EQ(frameMessage(frame, 0).at("faces"), nlohmann::json::array());
    frame.facesReady = false;
    EXPECT_FALSE(frameMessage(frame, 0).contains("faces"));
}

TEST(StillFrameMessage, LargestFrameEncodesToItsKnownSize) {
    const nlohmann::json message = frameMessage(solid(1600, 1600, {1, 2, 3, 4}), 0);
    // 122 + 10,240,000 = 10,240,122 bytes. Base64 turns each started group of three into four
    // characters, 13,653,496 here, and the URL prefix adds 22.
    const size_t bytes = 122 + 1600u * 1600u * 4u;
    EXPECT_EQ(message.at("url").get<std::string>().size(), 22 + 4 * ((bytes + 2) / 3));
}

TEST(StillFrameMessage, PickMapsLetterboxedClicks) {
    // In a 200 by 200 view this picture is drawn at twice its size, 200 by 100, with bars of 50
    // above and below. A click maps back as (x / 2, (y - 50) / 2), so (10, 60) hits pixel (5, 5).
    Frame frame = solid(100, 50, {0x10, 0x20, 0x30, 0x80});
    const size_t target = (5 * 100 + 5) * 4;
    frame.pixels[target] = 0xAA;
    frame.pixels[(7 * 100 + 7) * 4 + 3] = 0;
    struct Case {
        int64_t viewWidth, viewHeight, x, y;
        std::optional<uint32_t> colour;
    };
    // The expected colour holds red in its lowest byte and alpha in its highest: 0xFF3020AA is red
    // AA, green 20, blue 30. Stored alpha is 0x80, yet the answer has FF; only an alpha of zero
    // picks nothing.
    const Case cases[] = {
        {200, 200, 10, 60, 0xFF3020AAu},   // pixel (5, 5): alpha forced to FF
        {200, 200, 10, 20, std::nullopt},  // top bar
        {200, 200, 10, 150, std::nullopt}, // bottom bar (offset 50 + height 100)
        {200, 200, 199, 149, 0xFF302010u}, // last pixel
        {200, 200, 14, 64, std::nullopt},  // transparent pixel (7, 7)
        {0, 200, 0, 0, std::nullopt},      {200, -1, 0, 0, std::nullopt},
        {1, 1, 0, 0, 0xFF302010u}, // a tiny box still shows one pixel
    };
    for (const Case& c : cases)
        EXPECT_EQ(pickFrame(frame, c.viewWidth, c.viewHeight, c.x, c.y), c.colour)
            << c.viewWidth << "x" << c.viewHeight << " at " << c.x << "," << c.y;
    // Pixel (5, 5) is still within the shortened buffer, so the refusal comes from the total size,
    // not from the pixel's own position.
    frame.pixels.pop_back();
    EXPECT_EQ(pickFrame(frame, 200, 200, 10, 60), std::nullopt) << "a short buffer picks nothing";
}
