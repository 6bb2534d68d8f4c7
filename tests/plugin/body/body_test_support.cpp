// Synthetic skeletons and pictures for the body tests.
#include "body_test_support.h"

#include "body/shape_ramps.h"

#include <algorithm>
#include <cmath>

namespace body_test {
namespace {

// Builds repeatable input for the body tests without a camera. A fixed table of 33 points, in
// units of the shoulder span around the neck, is copied, has one arm replaced where the pose asks
// for it, and is then projected into pixels. Observations wrap that result with fixed scores and
// widths, and their capture time is rounded just as the time points are, so equal seconds give
// equal nanoseconds. The picture helpers fill tightly packed RGBA buffers, four bytes a pixel.
struct UV {
    float u;
    float v;
};

// A person facing the camera, arms hanging, in body coordinates.
constexpr UV kStanding[33] = {{0, -0.55f},      {0.08f, -0.65f},  {0.12f, -0.65f}, {0.16f, -0.65f}, {-0.08f, -0.65f},
                              {-0.12f, -0.65f}, {-0.16f, -0.65f}, {0.3f, -0.6f},   {-0.3f, -0.6f},  {0.07f, -0.45f},
                              {-0.07f, -0.45f}, {0.5f, 0},        {-0.5f, 0},      {0.6f, 0.7f},    {-0.6f, 0.7f},
                              {0.62f, 1.35f},   {-0.62f, 1.35f},  {0.63f, 1.5f},   {-0.63f, 1.5f},  {0.6f, 1.52f},
                              {-0.6f, 1.52f},   {0.62f, 1.47f},   {-0.62f, 1.47f}, {0.35f, 1.4f},   {-0.35f, 1.4f},
                              {0.35f, 2.3f},    {-0.35f, 2.3f},   {0.35f, 3.1f},   {-0.35f, 3.1f},  {0.35f, 3.2f},
                              {-0.35f, 3.2f},   {0.4f, 3.25f},    {-0.4f, 3.25f}};

} // namespace

body_shape::Points skeleton(const Pose& pose) {
    UV uv[33];
    std::copy(std::begin(kStanding), std::end(kStanding), uv);
    if (pose.arms == Arms::CrossChest) {
        // The right forearm rises across the chest, its wrist on the − side bust ellipse's centre.
        uv[14] = {-0.55f, 0.9f};
        uv[16] = {-0.25f, 0.5f};
        uv[18] = {-0.2f, 0.42f};
        uv[20] = {-0.18f, 0.45f};
        uv[22] = {-0.21f, 0.44f};
    } else if (pose.arms == Arms::OnHips) {
        // Only the odd points, on the + side, move: the elbow goes out to 0.8 and the wrist comes
        // back to (0.5, 1.45), close to the hip at (0.35, 1.4).
        uv[13] = {0.8f, 0.8f};
        uv[15] = {0.5f, 1.45f};
        uv[17] = {0.45f, 1.55f};
        uv[19] = {0.42f, 1.5f};
        uv[21] = {0.45f, 1.48f};
    }
    const V2 across{std::cos(pose.roll), std::sin(pose.roll)};
    // Across turned a quarter, so roll 0 gives (1, 0) and (0, 1). With the default pose, point 11
    // at (0.5, 0) lands on pixel (690, 300).
    const V2 down{-across.y, across.x};
    body_shape::Points points;
    for (std::size_t i = 0; i < 33; ++i)
        points[i] = {pose.neck.x + (across.x * uv[i].u * pose.turn + down.x * uv[i].v) * pose.scale,
                     pose.neck.y + (across.y * uv[i].u * pose.turn + down.y * uv[i].v) * pose.scale};
    return points;
}

Observation observe(const Pose& pose, double seconds, std::int32_t gender) {
    Observation o;
    o.captureNs = static_cast<std::int64_t>(std::llround(seconds * 1e9));
    o.points = skeleton(pose);
    o.visibility.fill(pose.visibility);
    // Must follow the fill, which would otherwise overwrite the hips' own visibility.
    o.visibility[23] = o.visibility[24] = pose.hipVisibility;
    o.score = 0.9f;
    o.presence = 0.9f;
    o.widths = {0.62f, 0.55f, 0.48f, 0.55f, 0.62f, 0.55f, 0.48f, 0.55f};
    o.gender = gender;
    return o;
}

std::chrono::steady_clock::time_point at(double seconds) {
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(std::llround(seconds * 1e9)));
}

Input blackPicture(std::uint32_t width, std::uint32_t height) {
    Input in;
    in.width = in.frameWidth = width;
    in.height = in.frameHeight = height;
    in.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
    for (std::size_t i = 3; i < in.rgba.size(); i += 4)
        in.rgba[i] = 255;
    return in;
}

void paintRect(Input& picture, int x0, int y0, int x1, int y1, std::uint8_t value) {
    const int w = static_cast<int>(picture.width);
    const int h = static_cast<int>(picture.height);
    // The right and bottom edges are exclusive and the rectangle is clipped to the picture: x from
    // -5 to 10 paints columns 0 to 9, and an inverted rectangle paints nothing.
    for (int y = std::max(y0, 0); y < std::min(y1, h); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, w); ++x) {
            std::uint8_t* px =
                picture.rgba.data() + (static_cast<std::size_t>(y) * picture.width + static_cast<std::size_t>(x)) * 4;
            px[0] = px[1] = px[2] = value;
            px[3] = 255;
        }
}

} // namespace body_test
