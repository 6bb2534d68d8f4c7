/*
 * Checks the binary form of face samples, from encodeFaces to bytes and back through decodeFaces.
 * A file is a 16-byte header and then one 18024-byte record per face, which holds a 12288-byte
 * crop followed by mesh floats. The header helper builds its bytes by hand, so the layout is
 * checked independently of the encoder. Both directions refuse bad mesh values and more than 64
 * faces.
 */
#include "profiles/face_file.h"

#include "failure_text.h"
#include "profile_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using namespace orvane::anchor;
using orvane::test::failureText;
using orvane::test::sampleFaces;

// The shifts write each number lowest byte first on any host. magic must have at least four
// characters, because exactly four are read.
std::string header(uint32_t count, const char* magic = "OVAF", uint32_t version = 1, uint32_t record = 18024) {
    std::string out(magic, 4);
    for (const uint32_t value : {version, count, record})
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

TEST(FaceFile, BytesAreExact) {
    const auto samples = sampleFaces(2, 5);
    const std::string bytes = encodeFaces(samples);
    ASSERT_EQ(bytes.size(), 16u + 2 * 18024u);
    EXPECT_EQ(bytes.substr(0, 16), header(2));
    EXPECT_EQ(std::memcmp(bytes.data() + 16, samples[0].crop.data(), 12288), 0);
    // Mesh values follow the crop as little-endian IEEE floats.
    uint32_t bits = 0;
    // Goes from the highest byte down, so byte 0 ends up lowest whatever the host's byte order.
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | static_cast<unsigned char>(bytes[16 + 12288 + size_t(i)]);
    float first = 0;
    std::memcpy(&first, &bits, 4);
    EXPECT_EQ(first, samples[0].mesh[0]);
    EXPECT_EQ(decodeFaces(bytes), samples);
    EXPECT_EQ(encodeFaces(decodeFaces(bytes)), bytes);
}

TEST(FaceFile, Limits) {
    EXPECT_EQ(encodeFaces({}), header(0));
    EXPECT_TRUE(decodeFaces(header(0)).empty());
    // 64 faces give the largest file: 16 + 64 * 18024 = 1153552 bytes.
    EXPECT_EQ(encodeFaces(sampleFaces(64)).size(), kFaceFileMaxBytes);
    EXPECT_EQ(failureText([] { encodeFaces(sampleFaces(65)); }), "登记脸太多");
}

TEST(FaceFile, DamagedFilesAreRefused) {
    const std::string one = encodeFaces(sampleFaces(1));
    std::string nanMesh = one;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 40 bytes into the mesh is float 10, so a check of the first value alone would miss it.
    std::memcpy(nanMesh.data() + 16 + 12288 + 40, &nan, 4);
    std::string huge = one;
    const float big = 100000.5f;
    std::memcpy(huge.data() + 16 + 12288, &big, 4);
    std::string edge = one;
    // The range includes its ends: -100000 is read back, while 100000.5, which a float holds
    // exactly, is refused.
    const float limit = -100000.0f;
    std::memcpy(edge.data() + 16 + 12288, &limit, 4);
    EXPECT_EQ(decodeFaces(edge)[0].mesh[0], limit);

    // Wrong magic, version and record size come with count 0, so the length can't be what fails.
    // With 65 faces the length matches the count, yet the file is still refused.
    const std::pair<std::string, std::string> cases[] = {
        {"", "脸部登记文件无效"},
        {header(0).substr(0, 15), "脸部登记文件无效"},
        {header(0, "OVAB"), "脸部登记文件无效"},
        {header(0, "OVAF", 2), "脸部登记文件无效"},
        {header(0, "OVAF", 1, 18023), "脸部登记文件无效"},
        {header(65) + std::string(65 * 18024, '\0'), "脸部登记文件大小不对"},
        {header(2) + std::string(18024, '\0'), "脸部登记文件大小不对"},
        {header(0) + "x", "脸部登记文件大小不对"},
        {nanMesh, "脸部登记点位无效"},
        {huge, "脸部登记点位无效"},
    };
    for (const auto& [bytes, message] : cases)
        EXPECT_EQ(failureText([&] { decodeFaces(bytes); }), message) << bytes.size();
}

TEST(FaceFile, WriterRefusesWhatTheReaderWouldRefuse) {
    auto samples = sampleFaces(3);
    samples[2].mesh[7] = std::numeric_limits<float>::infinity();
    EXPECT_EQ(failureText([&] { encodeFaces(samples); }), "脸部登记点位无效");
}

} // namespace
