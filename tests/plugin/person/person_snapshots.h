#pragma once
// Answers of the body worker as the render road publishes them in the person hub, for the person
// layer's tests.
#include "person/hub.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ov::base::impl {

// A standing person 400 x 800 pixels in a 1000 x 1000 frame, every landmark visible.
inline BodyPersonIn standing(std::int32_t id, float left) {
    BodyPersonIn p;
    p.id = id;
    for (std::size_t i = 0; i < kBodyLandmarks; ++i) {
        p.x[i] = left + 200;
        p.y[i] = 500;
        p.visibility[i] = 0.9f;
    }
    const auto set = [&](int i, float x, float y) {
        p.x[std::size_t(i)] = left + x;
        p.y[std::size_t(i)] = y;
    };
    set(0, 200, 150); // nose
    set(7, 160, 140); // ears
    set(8, 240, 140);
    set(9, 185, 180); // mouth
    set(10, 215, 180);
    set(11, 100, 250); // shoulders
    set(12, 300, 250);
    set(13, 80, 400); // elbows
    set(14, 320, 400);
    set(15, 60, 520); // wrists
    set(16, 340, 520);
    set(23, 130, 550); // hips
    set(24, 270, 550);
    set(25, 130, 750); // knees
    set(26, 270, 750);
    set(27, 0, 900); // ankles
    set(28, 400, 900);
    return p;
}

inline BodyIn bodyPart(double time, std::vector<BodyPersonIn> people, float score = -1) {
    BodyIn b;
    b.time = time;
    b.width = 1000;
    b.height = 1000;
    b.score = score;
    b.people = std::move(people);
    return b;
}

} // namespace ov::base::impl
