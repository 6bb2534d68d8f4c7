#pragma once
// The face detector pass: the frame scaled into a padded BGR tensor, the model's twelve outputs at
// strides 8, 16 and 32 decoded into candidates, suppressed and filtered.

#include "face/detection.h"
#include "face/face_records.h"
#include "face/ort/ort_handles.h"
#include "face/tracking.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane::face_detail {

inline constexpr std::array<const char*, 12> kDetectorOutputs = {"cls_8",   "cls_16", "cls_32", "obj_8",
                                                                 "obj_16",  "obj_32", "bbox_8", "bbox_16",
                                                                 "bbox_32", "kps_8",  "kps_16", "kps_32"};

// The detector's input for one pass: [1, 3, H, W] planes B, G, R in 0..255, zero padded.
struct DetectorTensor {
    std::vector<float> data;
    std::uint32_t scaledWidth = 0;  // dw
    std::uint32_t scaledHeight = 0; // dh
    std::uint32_t tensorWidth = 0;  // W, a multiple of 32
    std::uint32_t tensorHeight = 0; // H, a multiple of 32
};

// Scales the frame to long side `target` (never enlarging) and fills the tensor (zero padded).
void fillDetectorInput(const FaceInput& input, std::uint32_t target, DetectorTensor& tensor);

// One output of the model as returned: its shape and elements.
struct OutputView {
    std::vector<std::int64_t> shape;
    std::span<const float> values;
};

// Decodes the twelve outputs (in kDetectorOutputs order) into candidates in frame pixels, in
// stride and cell order. Throws std::runtime_error "face_detector_shape" when an output does not
// have the shape [1, n, c] the tensor size implies.
std::vector<Detection> decodeDetections(std::span<const OutputView> outputs, const DetectorTensor& tensor,
                                        std::uint32_t frameWidth, std::uint32_t frameHeight);

// What the detection stage reads of the engine.
struct DetectionContext {
    const std::vector<TrackState>* tracks = nullptr;  // the tracker's remembered faces
    bool liveSolo = false;                            // presence gate in use for this frame
    const std::vector<Detection>* previous = nullptr; // last detector output while live solo
    DetectorTensor* tensor = nullptr;                 // input buffer kept between passes (may be null)
    bool reducedPass = true;                          // the half-size pass may run when the full one finds nothing
};

// A candidate the detector is sure of.
inline constexpr float kStrongDetection = 0.75f;

// Whether the half-size pass looks again after the full pass: the frame's long side exceeds 640
// and the full pass kept no strong candidate. A face too large for the full pass (a close-up
// filling the frame) is seen there only as weak pieces of it, if at all.
bool halfPassWanted(std::span<const Detection> fullPass, std::uint32_t longSide);

// The candidates of both passes as one set: suppressed together, and a weak candidate lying mostly
// (half its box or more) inside a strong one's box dropped, so a face the half-size pass saw whole
// replaces the pieces of it the full pass saw.
std::vector<Detection> mergePasses(std::vector<Detection> fullPass, std::vector<Detection> halfPass);

// Runs the 1280 pass and, when halfPassWanted and the context allows it, the 640 pass; each pass
// decoded, suppressed and filtered by the weak-candidate rule, the two merged by mergePasses. Adds
// the detector runs and the detect_* stage times to the result and sets its detectedCount.
std::vector<Detection> detectFaces(const ort::Session& detector, const ort::MemoryInfo& memory, const FaceInput& input,
                                   const DetectionContext& context, FaceResult& result);

} // namespace orvane::face_detail
