#pragma once
// The model-free halves of the three multi-person models: filling their inputs from an RGB image
// and turning their raw outputs into detections, person boxes and landmark results. The engine
// runs the sessions between the two.

#include "body/multi_person/model_records.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace body_multi::mr {

inline constexpr int kDetectorSide = 224;
inline constexpr int kLandmarkSide = 256;
inline constexpr int kHeatmapSide = 64;
inline constexpr int kPoints = 39;
inline constexpr std::size_t kAnchors = 2254;

// The pose detector's anchor centres (x, y in 0 to 1) in output order.
std::vector<std::array<float, 2>> makeAnchors();

// How an image sits in the detector's square.
struct DetectorFit {
    double scale = 1;
    int rw = 1;
    int rh = 1;
    int padX = 0;
    int padY = 0;
};
DetectorFit detectorFit(int width, int height);
// The 224 x 224 x 3 input (-1 to 1, padding 0); `resized` is scratch.
void fillDetectorInput(std::span<const std::uint8_t> rgb, int width, int height, const DetectorFit& fit,
                       std::vector<std::uint8_t>& resized, std::vector<float>& input);
// Detections scoring at least 0.5 after suppression, best first. `boxes` holds 12 values and
// `scores` one logit per anchor (at least as many as there are anchors).
std::vector<Det> decodeDetections(std::span<const float> boxes, std::span<const float> scores,
                                  const std::vector<std::array<float, 2>>& anchors, const DetectorFit& fit);

// The person-box model's output cells (column, row, stride) for an input side.
std::vector<std::array<float, 3>> yoloxGrid(int side);
struct YoloxFit {
    double scale = 1;
    int rw = 0;
    int rh = 0;
};
YoloxFit yoloxFit(int side, int width, int height);
// The 3 x side x side input (planes B, G, R, raw 0 to 255, padding 114); `resized` is scratch.
void fillYoloxInput(std::span<const std::uint8_t> rgb, int width, int height, int side, const YoloxFit& fit,
                    std::vector<std::uint8_t>& resized, std::vector<float>& input);
// Person boxes above 0.35 after suppression, best first, clamped to the frame. `values` holds
// `perCell` values for each grid cell; throws "multi_yolox_shape" on a shape that does not fit.
std::vector<YDet> decodeYolox(std::span<const float> values, std::span<const std::int64_t> shape,
                              const std::vector<std::array<float, 3>>& grid, double scale, int width, int height);

// A landmark result with what the full-frame mask needs: the crop probabilities and the map from
// crop pixels to frame pixels.
struct PResX : PRes {
    std::vector<float> prob;
    std::array<double, 6> toFrame{};
};

// The crop-to-frame map of a region (the crop centre lands on the region's centre).
std::array<double, 6> cropToFrame(const Roi& roi);
// The raw landmark outputs in the model's order; each must hold at least the sizes listed by the
// model's contract (the caller checks).
struct LandmarkOutputs {
    std::span<const float> points;   // 195
    std::span<const float> presence; // 1
    std::span<const float> segment;  // 256 x 256
    std::span<const float> heatmap;  // 64 x 64 x 39
};
inline constexpr std::size_t kPointValues = 195;
inline constexpr std::size_t kSegmentValues = 256 * 256;
inline constexpr std::size_t kHeatmapValues = 64 * 64 * 39;
// Fills points, visibilities, presence, probabilities and the quarter-resolution mask.
void decodeLandmarks(const LandmarkOutputs& raw, const std::array<double, 6>& toFrame, int width, int height,
                     PResX& out);
// width x height bytes of the person's probability; zeros for a placeholder or a result without mask.
std::vector<std::uint8_t> segFull(const PRes& result, int width, int height);

} // namespace body_multi::mr
