/*
 * Creates and destroys the tracker where body_shape::Tracker is a complete type.
 */
#include "core/render/frame/body_road_state.h"

#include "body/body_tracker.h"

namespace orvane {

BodyRoadState::BodyRoadState() : tracker(std::make_unique<body_shape::Tracker>()) {}
BodyRoadState::~BodyRoadState() = default;

} // namespace orvane
