#pragma once
// The body part of the person hub's observation snapshot: made from the single-person body
// worker's newest observation (its capture time, the filter's output size, its confidence and its
// one person's 33 landmarks with their visibilities), or from the multi-person worker's newest
// result (its frame time and size and every tracked person, identified by its track id).

#include "body/body_records.h"
#include "body/multi_person/multi_result.h"
#include "person/hub.h"

#include <cstdint>

namespace orvane {

// Fills the body part in place: its people list keeps its storage, so a reused snapshot
// allocates nothing once warm.
void fillBodyPart(const body_shape::Observation& observation, std::uint32_t width, std::uint32_t height,
                  ov::base::impl::BodyIn& part);

// Fills the body part in place from a multi-person result that has no error and a size: every
// person with all 33 landmarks and visibilities, in the result's pixels, without a confidence.
// False (the part untouched) for a result without people to use.
bool fillBodyPart(const body_multi::MultiResult& result, ov::base::impl::BodyIn& part);

} // namespace orvane
