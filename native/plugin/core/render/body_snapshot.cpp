// The body part of the person hub snapshot from a single-person body observation.
#include "core/render/body_snapshot.h"

#include <cmath>

namespace orvane {

// The copy loop below indexes the person's landmark arrays by the observation's point index, so a
// different count or order would misplace landmarks.
static_assert(static_cast<std::size_t>(body_shape::kPosePoints) == ov::base::kBodyLandmarks,
              "the body worker and the person layer share the 33-point landmark order");

void fillBodyPart(const body_shape::Observation& observation, std::uint32_t width, std::uint32_t height,
                  ov::base::impl::BodyIn& part) {
    // Nanoseconds to seconds: 2500000000 becomes 2.5.
    part.time = static_cast<double>(observation.captureNs) / 1e9;
    part.width = static_cast<float>(width);
    part.height = static_cast<float>(height);
    part.score = observation.score;
    // Exactly one person; a reused entry still holds the previous landmarks, which the loop
    // overwrites.
    part.people.resize(1);
    ov::base::impl::BodyPersonIn& person = part.people.front();
    person.id = 0;
    for (std::size_t i = 0; i < observation.points.size(); ++i) {
        person.x[i] = observation.points[i].x;
        person.y[i] = observation.points[i].y;
        person.visibility[i] = observation.visibility[i];
    }
}

} // namespace orvane
