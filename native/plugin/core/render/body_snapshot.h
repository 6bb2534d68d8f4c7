#pragma once
// The body part of the person hub's observation snapshot made from the single-person body
// worker's newest observation: its capture time, the filter's output size, its confidence and its
// one person's 33 landmarks with their visibilities.

#include "body/body_records.h"
#include "person/hub.h"

#include <cstdint>

namespace orvane {

// Fills the body part in place: its people list keeps its storage, so a reused snapshot
// allocates nothing once warm.
void fillBodyPart(const body_shape::Observation& observation, std::uint32_t width, std::uint32_t height,
                  ov::base::impl::BodyIn& part);

} // namespace orvane
