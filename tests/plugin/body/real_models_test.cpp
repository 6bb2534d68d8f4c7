// The real pose models beside the project (../shared/models, with the grey gender classifier
// wrapped into the gender contract) on the shared photos: the skeleton lies on the person. Skips
// when the models or photos are absent. ORVANE_BODY_DUMP=<folder> writes each photo with its
// skeleton drawn, for looking at what the test saw.
#include "body/pose_engine.h"
#include "body_test_support.h"
#include "face_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace body_shape {
namespace {

const std::filesystem::path kReal = ORVANE_TEST_REAL_BODY_MODELS;
const std::filesystem::path kOrt = ORVANE_TEST_ORT_PATH;

std::optional<std::filesystem::path> photo(const char* name) {
    const auto shared = orvane::test::sharedDir();
    if (!shared || !std::filesystem::exists(kReal / kGenderModel) ||
        !std::filesystem::exists(*shared / "photos" / name))
        return std::nullopt;
    return *shared / "photos" / name;
}

// The photo at most 640 on its long side, mapped back to the photo's own pixels.
Input analysed(const std::filesystem::path& path, double seconds) {
    const orvane::FaceInput full = orvane::test::loadPhoto(path);
    const orvane::FaceInput small = orvane::test::fitWithin(full, 640);
    Input in;
    in.width = small.width;
    in.height = small.height;
    in.frameWidth = full.width;
    in.frameHeight = full.height;
    in.rgba = small.pixels;
    in.captureNs = static_cast<std::int64_t>(seconds * 1e9);
    in.wantGender = true;
    return in;
}

// The plug-in's default switches: the hip, bust and slimming rules on (close-ups allowed).
Services defaultSwitches() {
    Services s;
    s.featureEnabled = [](std::string_view name) {
        return name == "line_c_hip" || name == "line_d_bust" || name == "line_e_slim";
    };
    return s;
}

// Runs one second of a still picture at 30 frames a second (detection, then tracking), every
// other frame one level brighter, as a camera's noise keeps a still scene from being the same.
Observation settle(Engine& engine, const Input& base) {
    Observation o;
    for (int i = 0; i < 30; ++i) {
        Input in = base;
        in.captureNs += static_cast<std::int64_t>(i * 1e9 / 30);
        if (i % 2)
            for (std::size_t b = 0; b < in.rgba.size(); ++b)
                if (b % 4 != 3 && in.rgba[b] < 255)
                    ++in.rgba[b];
        o = engine.run(in);
    }
    return o;
}

void dump(const std::filesystem::path& path, const Observation& o, const char* name) {
    const char* folder = std::getenv("ORVANE_BODY_DUMP");
    if (!folder)
        return;
    const orvane::FaceInput full = orvane::test::loadPhoto(path);
    orvane::FaceInput picture = orvane::test::fitWithin(full, 640);
    const float k = static_cast<float>(picture.width) / static_cast<float>(full.width);
    for (std::size_t i = 0; i < kPosePoints; ++i) {
        const int cx = static_cast<int>(o.points[i].x * k), cy = static_cast<int>(o.points[i].y * k);
        const bool key = i == 11 || i == 12 || i == 23 || i == 24 || i == 15 || i == 16;
        for (int y = cy - 3; y <= cy + 3; ++y)
            for (int x = cx - 3; x <= cx + 3; ++x) {
                if (x < 0 || y < 0 || x >= static_cast<int>(picture.width) || y >= static_cast<int>(picture.height))
                    continue;
                std::uint8_t* px = picture.pixels.data() +
                                   (static_cast<std::size_t>(y) * picture.width + static_cast<std::size_t>(x)) * 4;
                px[0] = key ? 255 : 0;
                px[1] = key ? 0 : 255;
                px[2] = 0;
            }
    }
    orvane::test::savePng(picture, std::filesystem::path(folder) / (std::string(name) + ".png"));
}

// A rectangle of the analysed picture (the photo fitted within 640), checked in photo pixels.
struct Box {
    float x0, y0, x1, y1;
};

bool inside(V2 p, const Box& b, float k) {
    return p.x >= b.x0 * k && p.x <= b.x1 * k && p.y >= b.y0 * k && p.y <= b.y1 * k;
}

// A point the user would see (inside the photo and visible) lies in one of the boxes; a point
// outside the photo or not visible is not drawn on anything.
void expectOnPeople(const Observation& o, const Input& in, std::initializer_list<int> points,
                    std::initializer_list<Box> boxes) {
    const float k = static_cast<float>(in.frameWidth) / static_cast<float>(in.width);
    for (int i : points) {
        const V2 p = o.points[static_cast<std::size_t>(i)];
        const bool seen = p.x >= 0 && p.y >= 0 && p.x < static_cast<float>(in.frameWidth) &&
                          p.y < static_cast<float>(in.frameHeight) && o.visibility[static_cast<std::size_t>(i)] >= 0.5f;
        if (!seen)
            continue;
        bool on = false;
        for (const Box& b : boxes)
            on = on || inside(p, b, k);
        EXPECT_TRUE(on) << "point " << i << " at " << p.x << ", " << p.y;
    }
}

TEST(RealPoseModels, PortraitSkeletonLiesOnTheWoman) {
    const auto path = photo("woman_portrait.jpg");
    if (!path)
        GTEST_SKIP() << "real body models or photos absent";
    Engine engine(kReal, kOrt, false, defaultSwitches());
    const Input in = analysed(*path, 1);
    Observation o = settle(engine, in);
    dump(*path, o, "woman_portrait");
    ASSERT_EQ(o.status, kStatusTracked);
    EXPECT_GT(o.score, 0.5f);
    // A face close-up: eyes on the eyes, shoulders on the body below the chin, both of them
    // clearly apart; hips and wrists are below the picture.
    expectOnPeople(o, in, {5}, {{80, 200, 170, 280}}); // her right eye, on the picture's left
    expectOnPeople(o, in, {2}, {{190, 190, 320, 270}});
    expectOnPeople(o, in, {11, 12, 15, 16, 23, 24}, {{0, 380, 427, 640}});
    EXPECT_GT(length(o.points[11] - o.points[12]), 1.2f * length(o.points[2] - o.points[5]));
    for (int i : {11, 12})
        EXPECT_GT(o.points[static_cast<std::size_t>(i)].y, o.points[0].y);

    // The wrapped grey classifier runs on her frontal face every half second. (It leans female,
    // about 0.8 on this photo, which is below what the lock asks before it decides.)
    for (int second = 1; second < 4; ++second) {
        Input later = in;
        later.captureNs += static_cast<std::int64_t>(second * 1e9);
        o = settle(engine, later);
    }
    EXPECT_GT(o.genderLast, 0.5f);
    EXPECT_LE(o.genderLast, 1.0f);
    EXPECT_GE(o.genderVotes, 4);
    EXPECT_EQ(o.invalidSide + o.invalidSmall + o.invalidVis, 0);
    EXPECT_LT(o.frontalRatio, 0.35f);
    EXPECT_NE(o.gender, 2);
}

TEST(RealPoseModels, LaosShouldersLieOnThePeople) {
    const auto path = photo("laos.jpg");
    if (!path)
        GTEST_SKIP() << "real body models or photos absent";
    Engine engine(kReal, kOrt, false, defaultSwitches());
    const Input in = analysed(*path, 1);
    const Observation o = settle(engine, in);
    dump(*path, o, "laos");
    ASSERT_EQ(o.status, kStatusTracked);
    // Two women from the chest up: the left one's shoulders and the right one's garment.
    expectOnPeople(o, in, {11, 12, 15, 16, 23, 24}, {{40, 340, 250, 427}, {235, 320, 640, 427}});
}

} // namespace
} // namespace body_shape
