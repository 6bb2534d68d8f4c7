#pragma once
// The face geometry worker's view of a filter's streamer-profile runtime: the runtime, the
// recognizer loaded from the ruler folder and the shared gallery of enrolled faces, behind the
// interfaces the worker knows.

#include "geometry/recognition_link.h"

#include <memory>

namespace orvane::anchor {
class Runtime;
}

namespace orvane {

// Null when the runtime is null.
std::shared_ptr<geometry::RecognitionLink> profileRecognition(std::shared_ptr<anchor::Runtime> runtime);

} // namespace orvane
