// The body part of the person hub snapshot from a single-person body observation or a
// multi-person result.
#include "core/render/people/body_snapshot.h"

#include <cmath>

namespace orvane {

static_assert(static_cast<std::size_t>(body_shape::kPosePoints) == ov::base::kBodyLandmarks,
              "the body worker and the person layer share the 33-point landmark order");

void fillBodyPart(const body_shape::Observation& observation, std::uint32_t width, std::uint32_t height,
                  ov::base::impl::BodyIn& part) {
    // The hub part counts in seconds: a capture at 2,500,000,000 ns becomes 2.5.
    part.time = static_cast<double>(observation.captureNs) / 1e9;
    part.width = static_cast<float>(width);
    part.height = static_cast<float>(height);
    part.score = observation.score;
    part.people.resize(1);
    ov::base::impl::BodyPersonIn& person = part.people.front();
    // A single-person observation has no track, so its one person takes the fixed id 0.
    person.id = 0;
    for (std::size_t i = 0; i < observation.points.size(); ++i) {
        person.x[i] = observation.points[i].x;
        person.y[i] = observation.points[i].y;
        person.visibility[i] = observation.visibility[i];
    }
}

bool fillBodyPart(const body_multi::MultiResult& result, ov::base::impl::BodyIn& part) {
    // This test has to stay ahead of the first write, because the caller is promised an untouched
    // part on false.
    if (result.empty())
        return false;
    part.time = result.time;
    part.width = static_cast<float>(result.width);
    part.height = static_cast<float>(result.height);
    // A negative score stands for no confidence, as a multi-person result brings none.
    part.score = -1.0f;
    // Counting first lets the list be resized once to its final length. With three persons of whom
    // the second has too few points, n is 2 and the first and third land in slots 0 and 1.
    std::size_t n = 0;
    for (const body_multi::InPerson& person : result.frame.persons)
        n += person.pts.size() >= ov::base::kBodyLandmarks && person.vis.size() >= ov::base::kBodyLandmarks ? 1u : 0u;
    part.people.resize(n);
    std::size_t k = 0;
    for (const body_multi::InPerson& person : result.frame.persons) {
        // This must reject exactly the persons the count above left out, otherwise k would run
        // past the resized list or leave old entries at its end.
        if (person.pts.size() < ov::base::kBodyLandmarks || person.vis.size() < ov::base::kBodyLandmarks)
            continue;
        ov::base::impl::BodyPersonIn& out = part.people[k++];
        out.id = person.id;
        for (std::size_t i = 0; i < ov::base::kBodyLandmarks; ++i) {
            out.x[i] = static_cast<float>(person.pts[i].x);
            out.y[i] = static_cast<float>(person.pts[i].y);
            out.visibility[i] = static_cast<float>(person.vis[i]);
        }
    }
    return true;
}

} // namespace orvane
