#pragma once
// A synthetic 478-point face mesh (MediaPipe numbering with irises) for any face test: the outline,
// eyes with their irises, brows, nose, outer and inner lips and cheeks where a frontal face has
// them, every other point spread inside the face. Laid out in face units (x across towards point
// 263, y down, the cheek points 234 and 454 one unit apart, the eyes' midpoint at the origin), then
// scaled to `width` pixels, rolled by `roll` radians and centred on the eyes' midpoint (cx, cy).

#include <array>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace orvane::test {

using FacePoint = std::array<double, 2>;

// The face in face units.
inline const std::array<FacePoint, 478>& syntheticFaceUnits() {
    static const std::array<FacePoint, 478> units = [] {
        constexpr double kPi = 3.14159265358979323846;
        std::array<FacePoint, 478> u{};
        const double golden = kPi * (3.0 - std::sqrt(5.0));
        for (std::size_t j = 0; j < u.size(); ++j) {
            const double r = std::sqrt((static_cast<double>(j) + 0.5) / 478.0);
            u[j] = {0.4 * r * std::cos(static_cast<double>(j) * golden),
                    0.05 + 0.55 * r * std::sin(static_cast<double>(j) * golden)};
        }
        // Points on an ellipse starting at `start` degrees, `step` degrees apart.
        const auto ellipse = [&](std::initializer_list<int> ids, double cx, double cy, double rx, double ry,
                                 double start, double step) {
            double a = start;
            for (const int id : ids) {
                u[static_cast<std::size_t>(id)] = {cx + rx * std::cos(a * kPi / 180.0),
                                                   cy + ry * std::sin(a * kPi / 180.0)};
                a += step;
            }
        };
        // Outline: 10 at the top, 454 at -10 degrees, 152 at the bottom, 234 at 190 degrees.
        const double rx = 0.5 / std::cos(10.0 * kPi / 180.0);
        ellipse({10,  338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288, 397, 365, 379, 378, 400, 377,
                 152, 148, 176, 149, 150, 136, 172, 58,  132, 93,  234, 127, 162, 21,  54,  103, 67,  109},
                0.0, 0.087, rx, 0.68, -90.0, 10.0);
        // Eyes: outer or inner corner first, then the lower lid, the other corner and the upper lid.
        ellipse({33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246}, -0.21, 0.0, 0.1, 0.035,
                180.0, -22.5);
        ellipse({362, 382, 381, 380, 374, 373, 390, 249, 263, 466, 388, 387, 386, 385, 384, 398}, 0.21, 0.0, 0.1, 0.035,
                180.0, -22.5);
        ellipse({468, 469, 470, 471, 472}, -0.21, 0.0, 0.0, 0.0, 0.0, 0.0);
        ellipse({469, 470, 471, 472}, -0.21, 0.0, 0.042, 0.042, 0.0, 90.0);
        ellipse({473}, 0.21, 0.0, 0.0, 0.0, 0.0, 0.0);
        ellipse({474, 475, 476, 477}, 0.21, 0.0, 0.042, 0.042, 0.0, 90.0);
        // Brows: five upper points outer to inner, then the five lower points.
        const double browX[5] = {0.38, 0.32, 0.25, 0.17, 0.09};
        const double browY[5] = {-0.10, -0.135, -0.15, -0.145, -0.13};
        const int browA[10] = {70, 63, 105, 66, 107, 46, 53, 52, 65, 55};
        const int browB[10] = {300, 293, 334, 296, 336, 276, 283, 282, 295, 285};
        for (std::size_t i = 0; i < 5; ++i) {
            u[static_cast<std::size_t>(browA[i])] = {-browX[i], browY[i]};
            u[static_cast<std::size_t>(browA[i + 5])] = {-browX[i], browY[i] + 0.03};
            u[static_cast<std::size_t>(browB[i])] = {browX[i], browY[i]};
            u[static_cast<std::size_t>(browB[i + 5])] = {browX[i], browY[i] + 0.03};
        }
        // Lips: the outer line from corner 61 over the lower lip to 291 and back over the upper lip;
        // the inner line from 78 over the upper lip to 308 and back.
        ellipse({61, 146, 91, 181, 84, 17, 314, 405, 321, 375, 291, 409, 270, 269, 267, 0, 37, 39, 40, 185}, 0.0, 0.42,
                0.19, 0.065, 180.0, -18.0);
        ellipse({78, 191, 80, 81, 82, 13, 312, 311, 310, 415, 308, 324, 318, 402, 317, 14, 87, 178, 88, 95}, 0.0, 0.42,
                0.14, 0.022, 180.0, 18.0);
        const std::pair<int, FacePoint> fixed[] = {
            {9, {0.0, -0.12}},    {168, {0.0, -0.02}},   {6, {0.0, 0.04}},     {197, {0.0, 0.09}},
            {195, {0.0, 0.13}},   {5, {0.0, 0.18}},      {4, {0.0, 0.21}},     {1, {0.0, 0.23}},
            {19, {0.0, 0.25}},    {94, {0.0, 0.265}},    {2, {0.0, 0.275}},    {98, {-0.075, 0.25}},
            {327, {0.075, 0.25}}, {48, {-0.07, 0.2}},    {278, {0.07, 0.2}},   {64, {-0.085, 0.24}},
            {294, {0.085, 0.24}}, {129, {-0.065, 0.21}}, {358, {0.065, 0.21}}, {205, {-0.25, 0.24}},
            {425, {0.25, 0.24}},  {151, {0.0, -0.4}},    {8, {0.0, -0.2}}};
        for (const auto& [id, p] : fixed)
            u[static_cast<std::size_t>(id)] = p;
        return u;
    }();
    return units;
}

// The face as 956 values (x, y pairs) in frame pixels.
inline std::vector<double> syntheticFace(double cx, double cy, double width, double roll = 0.0) {
    const double c = std::cos(roll), s = std::sin(roll);
    std::vector<double> out;
    out.reserve(956);
    for (const FacePoint& p : syntheticFaceUnits()) {
        const double x = p[0] * width, y = p[1] * width;
        out.push_back(cx + c * x - s * y);
        out.push_back(cy + s * x + c * y);
    }
    return out;
}

} // namespace orvane::test
