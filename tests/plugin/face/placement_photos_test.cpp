// The face placement on a real photo made into a moving picture as the filter sees it: each frame
// moved (and zoomed about the picture's centre) as a video would show it, then shrunk to the luma
// copy the render thread reads back (bilinear samples at the small frame's pixel centres, integer
// luma). Every point of the face must be placed where the drawn frame shows it.
#include "face/face_placement.h"
#include "face_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace orvane::test {
namespace {

using face_motion::FacePlacer;
using face_motion::History;
using face_motion::LumaFrame;
using face_motion::Placement;
using face_motion::Shift;

constexpr std::uint32_t kWidth = 854, kHeight = 480, kLumaWidth = 320, kLumaHeight = 180;

// One bilinear sample of channel k of the frame at pixel position (x, y) (pixel centres at whole numbers).
double sample(const FaceInput& f, double x, double y, std::size_t k) {
    const double fx = std::clamp(x, 0.0, double(f.width - 1)), fy = std::clamp(y, 0.0, double(f.height - 1));
    const auto x0 = static_cast<std::uint32_t>(fx), y0 = static_cast<std::uint32_t>(fy);
    const std::uint32_t x1 = std::min(x0 + 1, f.width - 1), y1 = std::min(y0 + 1, f.height - 1);
    const double ax = fx - x0, ay = fy - y0;
    const auto at = [&](std::uint32_t px, std::uint32_t py) {
        return static_cast<double>(f.pixels[(std::size_t{py} * f.width + px) * 4 + k]);
    };
    const double top = at(x0, y0) * (1 - ax) + at(x1, y0) * ax, bottom = at(x0, y1) * (1 - ax) + at(x1, y1) * ax;
    return top * (1 - ay) + bottom * ay;
}

// The photo centred on the picture, its edges repeated to the sides.
FaceInput onCanvas(const FaceInput& photo) {
    FaceInput out = blackFrame(kWidth, kHeight);
    const int left = (int(kWidth) - int(photo.width)) / 2, top = (int(kHeight) - int(photo.height)) / 2;
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const auto sx = std::size_t(std::clamp(int(x) - left, 0, int(photo.width) - 1));
            const auto sy = std::size_t(std::clamp(int(y) - top, 0, int(photo.height) - 1));
            std::copy_n(&photo.pixels[(sy * photo.width + sx) * 4], 4, &out.pixels[(std::size_t{y} * kWidth + x) * 4]);
        }
    return out;
}

// Where the picture's content is in a frame: a whole-pixel offset after a scale about its centre.
struct Pose {
    int dx = 0;
    double scale = 1.0;
    std::array<double, 2> at(double x, double y) const {
        const double cx = (kWidth - 1) / 2.0, cy = (kHeight - 1) / 2.0;
        return {cx + (x - cx) * scale + dx, cy + (y - cy) * scale};
    }
};

// The small luma copy of the picture in that pose, as the render thread reads it back.
LumaFrame lumaOf(const FaceInput& picture, Pose pose, std::uint64_t number) {
    LumaFrame f;
    f.frameNumber = number;
    f.width = kLumaWidth;
    f.height = kLumaHeight;
    f.luma.resize(std::size_t{kLumaWidth} * kLumaHeight);
    const double cx = (kWidth - 1) / 2.0, cy = (kHeight - 1) / 2.0;
    for (std::uint32_t y = 0; y < kLumaHeight; ++y)
        for (std::uint32_t x = 0; x < kLumaWidth; ++x) {
            // The shown frame's pixel under the small frame's pixel centre, and the photo's there.
            const double px = (x + 0.5) * kWidth / kLumaWidth - 0.5, py = (y + 0.5) * kHeight / kLumaHeight - 0.5;
            const double sx = cx + (px - pose.dx - cx) / pose.scale, sy = cy + (py - cy) / pose.scale;
            int rgb[3];
            for (std::size_t k = 0; k < 3; ++k)
                rgb[k] = int(std::lround(sample(picture, sx, sy, k)));
            f.luma[std::size_t{y} * kLumaWidth + x] = static_cast<std::uint8_t>((54 * rgb[0] + 183 * rgb[1] + 19 * rgb[2]) >> 8);
        }
    return f;
}

TEST(FacePlacerPhotos, EveryPointOfAMovingFaceIsPlacedWhereItIsDrawn) {
    const std::optional<std::filesystem::path> shared = sharedDir();
    if (!shared || !std::filesystem::exists(*shared / "photos" / "woman_portrait.jpg"))
        GTEST_SKIP() << "no photo beside the project";
    const FaceInput picture = onCanvas(fitWithin(loadPhoto(*shared / "photos" / "woman_portrait.jpg"), kHeight));
    // Her face (forehead to chin) on the still picture, pixels.
    constexpr double kFace[4] = {320, 70, 250, 290};
    struct Case {
        const char* what;
        double sway;   // pixels either side (0: a zoom of 1 +- 0.15 instead)
        double period; // seconds
        double fps;    // frames drawn a second
        int late;      // drawn frames between the analysed one and the one drawn
        double most;   // the 95th percentile of the placed points' error, pixels
    };
    const Case cases[] = {
        {"a slow sway", 40, 4.0, 30, 6, 0.3},           {"a fast sway", 80, 1.5, 30, 4, 0.3},
        {"a fast sway drawn slowly", 80, 1.5, 5, 1, 0.3}, {"a zoom", 0, 5.0, 30, 6, 0.3},
        {"a fast zoom drawn slowly", 0, 2.0, 5, 3, 0.3},
    };
    for (const Case& c : cases) {
        // One period of the motion, from its middle (where it is fastest).
        const int count = int(std::lround(c.period * c.fps)) + c.late + 1;
        std::vector<Pose> poses;
        std::vector<LumaFrame> frames;
        for (int k = 0; k < count; ++k) {
            const double wave = std::sin(2 * std::numbers::pi * k / c.fps / c.period);
            poses.push_back(c.sway > 0 ? Pose{int(std::lround(c.sway * wave)), 1.0} : Pose{0, 1.0 + 0.15 * wave});
            frames.push_back(lumaOf(picture, poses.back(), std::uint64_t(k) + 1));
        }
        std::vector<double> errors;
        for (int a = 0; a + c.late < count; ++a) {
            History history;
            for (int k = a; k <= a + c.late; ++k)
                history.push(frames[std::size_t(k)]);
            const Pose& analysed = poses[std::size_t(a)];
            const Pose& drawn = poses[std::size_t(a + c.late)];
            const auto corner = analysed.at(kFace[0], kFace[1]), far = analysed.at(kFace[0] + kFace[2], kFace[1] + kFace[3]);
            const std::vector<Box4> box = {Box4{float(corner[0] / kWidth), float(corner[1] / kHeight),
                                                float((far[0] - corner[0]) / kWidth), float((far[1] - corner[1]) / kHeight)}};
            FacePlacer placer;
            const int key = 0;
            const Placement& p = placer.place(history, &key, std::uint64_t(a) + 1, std::uint64_t(a + c.late) + 1, box)[0];
            ASSERT_TRUE(p.trusted) << c.what << ", analysed frame " << a;
            // Eyes, nose, mouth and chin: where the drawn frame shows them and where they are placed.
            for (const double u : {0.3, 0.5, 0.7})
                for (const double v : {0.3, 0.6, 0.85}) {
                    const double x = kFace[0] + u * kFace[2], y = kFace[1] + v * kFace[3];
                    const auto from = analysed.at(x, y), to = drawn.at(x, y);
                    // Normalised through the pixel centres.
                    const Shift q = face_motion::placedPoint(box[0], p, float((from[0] + 0.5) / kWidth),
                                                             float((from[1] + 0.5) / kHeight));
                    errors.push_back(std::hypot(double{q[0]} * kWidth - 0.5 - to[0], double{q[1]} * kHeight - 0.5 - to[1]));
                }
        }
        std::sort(errors.begin(), errors.end());
        const double p95 = errors[errors.size() * 95 / 100];
        EXPECT_LE(p95, c.most) << c.what << " (largest " << errors.back() << " px)";
    }
}

} // namespace
} // namespace orvane::test
