#pragma once
// A plausible face mesh for tests: the tiny mesh model's template, placed in a normalised box.

#include "face/face_records.h"

#include <cmath>
#include <initializer_list>

namespace orvane::test {

// Face width 0.5, height 0.6875 of `side`, centred at (cx, cy) (normalised units).
inline Mesh plausibleMesh(float cx, float cy, float side) {
    Mesh m{};
    const float golden = static_cast<float>(M_PI * (3.0 - std::sqrt(5.0)));
    for (std::size_t j = 0; j < kMeshPoints; ++j) {
        const float r = std::sqrt((static_cast<float>(j) + 0.5f) / 478.0f);
        const float a = static_cast<float>(j) * golden;
        m[j] = {cx + side * (60.0f * r * std::cos(a)) / 256.0f, cy + side * (84.0f * r * std::sin(a)) / 256.0f};
    }
    const auto put = [&](std::size_t j, float x, float y) {
        m[j] = {cx + side * (x - 128.0f) / 256.0f, cy + side * (y - 128.0f) / 256.0f};
    };
    put(234, 64, 128);
    put(454, 192, 128);
    put(33, 96, 110);
    put(263, 160, 110);
    put(10, 128, 40);
    put(152, 128, 216);
    put(13, 128, 170);
    put(14, 128, 176);
    return m;
}

// A face whose outline, eyes, brows and lips are ellipses, centred at (cx, cy), `side` wide
// (normalised; the face is half the side wide, like the tiny mesh model's).
inline Mesh drawnFace(float cx, float cy, float side) {
    Mesh m = plausibleMesh(cx, cy, side);
    const auto ellipse = [&](std::initializer_list<std::uint16_t> ids, float ex, float ey, float rx, float ry,
                             float start) {
        std::size_t k = 0;
        for (const std::uint16_t j : ids) {
            const float a = (start + 360.0f * static_cast<float>(k++) / static_cast<float>(ids.size())) *
                            static_cast<float>(M_PI) / 180.0f;
            m[j] = {cx + side * (ex + rx * std::cos(a) - 128.0f) / 256.0f,
                    cy + side * (ey + ry * std::sin(a) - 128.0f) / 256.0f};
        }
    };
    ellipse({10,  338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288, 397, 365, 379, 378, 400, 377,
             152, 148, 176, 149, 150, 136, 172, 58,  132, 93,  234, 127, 162, 21,  54,  103, 67,  109},
            128, 128, 64, 88, -90);
    ellipse({33, 7, 163, 144, 145, 153, 154, 155, 133, 173, 157, 158, 159, 160, 161, 246}, 96, 108, 14, 6, 180);
    ellipse({263, 249, 390, 373, 374, 380, 381, 382, 362, 398, 384, 385, 386, 387, 388, 466}, 160, 108, 14, 6, 0);
    ellipse({46, 53, 52, 65, 55, 107, 66, 105, 63, 70}, 96, 86, 18, 4, 180);
    ellipse({276, 283, 282, 295, 285, 336, 296, 334, 293, 300}, 160, 86, 18, 4, 0);
    ellipse({61, 146, 91, 181, 84, 17, 314, 405, 321, 375, 291, 409, 270, 269, 267, 0, 37, 39, 40, 185}, 128, 172, 24,
            10, 180);
    ellipse({78, 95, 88, 178, 87, 14, 317, 402, 318, 324, 308, 415, 310, 311, 312, 13, 82, 81, 80, 191}, 128, 172, 16,
            3, 180);
    return m;
}

} // namespace orvane::test
