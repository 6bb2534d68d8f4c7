#pragma once
// The pre- and post-processing steps of the single-person pose engine, free of any model: picture
// sampling, the detector's letterbox, anchors and decoding, the rotated crop of the region of
// interest, heatmap refinement, edge fading and the region's dead band.

#include "body/body_records.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace body_shape {

inline constexpr int kDetectorSide = 224;
inline constexpr int kLandmarkSide = 256;
inline constexpr int kHeatmapSide = 64;
inline constexpr int kLandmarkCount = 39;
inline constexpr std::size_t kAnchorCount = 2254;

// A rotated square region of interest in analysed-picture pixels.
struct Region {
    V2 centre;
    float size = 0;
    float angle = 0; // radians, −π..π
};

// Centre p0; size and rotation from p1.
Region regionFromPoints(V2 p0, V2 p1);
// True when its centre, size and angle are all finite.
bool finiteRegion(const Region& r);
// True when the candidate differs enough from the current region to replace it.
bool regionMoves(const Region& current, const Region& candidate);

// Bilinear RGB at (x, y) with pixel centres on integers, premultiplied by alpha; black outside.
std::array<float, 3> sampleRgb(const Input& input, float x, float y);

// Scale and padding that fit the picture into the detector's square.
struct Letterbox {
    float scale = 1;
    int width = 1; // scaled picture inside the square
    int height = 1;
    int padX = 0;
    int padY = 0;
};
Letterbox letterbox(std::uint32_t width, std::uint32_t height);
// The detector tensor (224 x 224 x 3, values −1..1, padding 0) with 2 x 2 supersampling.
void fillDetectorTensor(const Input& input, const Letterbox& box, std::vector<float>& tensor);

// The detector's 2254 anchor centres, normalised, in output order.
std::vector<V2> poseAnchors();
// The best anchor scoring at least 0.5 (ties to the later one): its keypoints 0 and 1 in picture
// pixels. `boxes` holds 12 floats per anchor, `scores` one raw score per anchor.
std::optional<std::pair<V2, V2>> pickDetection(std::span<const float> boxes, std::span<const float> scores,
                                               const std::vector<V2>& anchors, const Letterbox& box);

// The 256 x 256 x 3 crop of the region (values 0..1); returns how many samples lie in the picture.
int fillLandmarkCrop(const Input& input, const Region& region, std::vector<float>& tensor);
// A crop point refined on its landmark's heatmap window (64 x 64 x 39, row, column, landmark).
V2 refineWithHeatmap(V2 crop, std::span<const float> heatmap, int landmark);
// A crop point mapped into the picture through the region.
V2 cropToPicture(V2 crop, const Region& region);
// The visibility factor of a point near the picture edges (0 from 2 % of the long side outside).
float edgeFade(V2 p, float width, float height);

} // namespace body_shape
