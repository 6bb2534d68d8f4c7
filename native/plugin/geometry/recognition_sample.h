#pragma once
// The recognition sample of one meshed face, built for every recognizer call of the geometry
// worker: the mesh points, their box, the crop scale of the analysis frame and the aligned crop.

#include "geometry/geometry_engine.h"
#include "geometry/recognition_link.h"

#include <array>
#include <cstdint>

namespace orvane::geometry {

struct RecognitionSample {
    RecognitionSample(const RecognitionLink& link, const FaceInput& input, const Landmarks& mesh, double meshScore);
    RecognitionSample(const RecognitionSample&) = delete;
    RecognitionSample& operator=(const RecognitionSample&) = delete;

    std::array<float, 3 * std::tuple_size_v<Landmarks>> points{};
    std::array<std::uint8_t, kRecognitionCropBytes> crop{};
    RecognitionFace face; // points at the members above
};

} // namespace orvane::geometry
