#pragma once
// The records that carry a frame into the face analysis and its findings back out. Between
// threads they travel only as shared_ptr to const, so a published record is never modified.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr std::size_t kMeshPoints = 478;

struct MeshPoint {
    float x = 0.0f;
    float y = 0.0f;
};
// 478 landmarks in the face mesh numbering (468..477 are the two irises).
using Mesh = std::array<MeshPoint, kMeshPoints>;
// A box as left, top, width, height.
using Box4 = std::array<float, 4>;

// One downscaled RGBA8 frame handed by render to the face workers.
struct FaceInput {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint64_t generation = 0;     // the filter's face generation when the frame was staged
    std::vector<std::uint8_t> pixels; // RGBA8, rows top to bottom, width * height * 4 bytes
    bool countOnly = false;           // only the number of faces is needed
    SteadyTime captureTime{};         // when render staged the frame
    SteadyTime handOverTime{};        // when render handed the read frame over (a render frame later)
    std::uint64_t frameNumber = 0;    // the filter's rendered-frame counter at staging
    std::uint64_t soloStamp = 0;      // presence gate generation at submission (live solo), else 0
    bool liveSolo = false;            // the session's live solo switch at submission
};

// One face of a result. Boxes and landmarks are normalised to the frame (0..1).
struct FaceTrack {
    std::uint64_t id = 0;          // tracker identity (0 in a fresh measurement)
    double confidence = 0.0;       // min(meshConfidence, detectionScore)
    std::array<float, 2> origin{}; // top-left of the mesh bounding box
    std::array<float, 2> size{};   // width and height of the mesh bounding box
    Mesh mesh{};                   // landmarks (smoothed by the tracker in published tracks)
    double detectionScore = 0.0;
    double meshConfidence = 0.0; // sigmoid of the mesh model's presence output
    std::array<float, 2> tone{}; // mean skin chromaticity (r, g)
    float toneLuma = 0.0f;       // median skin luma / 255
    float toneWeight = 0.0f;     // 1 when the tone was measured
};

// The normalised mesh bounding box of a track as (left, top, width, height).
inline Box4 trackBox(const FaceTrack& track) {
    return {track.origin[0], track.origin[1], track.size[0], track.size[1]};
}

// Sets origin and size to the bounding box of the track's mesh.
void setBoxFromMesh(FaceTrack& track);
// Bounding box (left, top, width, height) of a mesh.
Box4 meshBounds(const Mesh& mesh);

namespace face_timing {
inline constexpr std::size_t kStageCount = 16;
// Keys of the per-stage time accumulators, in accumulator order.
inline constexpr std::array<const char*, kStageCount> stageNames = {
    "detect_prepare", "detect_run",        "detect_decode",  "mesh_prepare",
    "mesh_run",       "semantic_parallel", "semantic_wait",  "mask_merge",
    "mask_intersect", "mask_protect",      "mask_neck_ears", "mask_forehead_zone",
    "mask_body",      "reference_copy",    "skin_tone",      "body_semantic_background"};
enum Stage : std::size_t {
    DetectPrepare,
    DetectRun,
    DetectDecode,
    MeshPrepare,
    MeshRun,
    SemanticParallel,
    SemanticWait,
    MaskMerge,
    MaskIntersect,
    MaskProtect,
    MaskNeckEars,
    MaskForeheadZone,
    MaskBody,
    ReferenceCopy,
    SkinTone,
    BodySemanticBackground
};
} // namespace face_timing

// Everything the analysis of one frame found.
struct FaceResult {
    std::uint64_t generation = 0;
    std::uint32_t width = 0; // source frame size (also after a quarter-turn analysis)
    std::uint32_t height = 0;
    std::string status = "searching"; // searching, detected, no_face, counted, uncertain, unavailable
    std::string error;                // failure code when unavailable
    double topConfidence = 0.0;
    double inferenceMs = 0.0;
    Box4 maskRect{0.0f, 0.0f, 1.0f, 1.0f};
    Mesh mesh{};                   // landmarks of the first kept face
    std::vector<FaceTrack> tracks; // at most 10, tracker order
    std::uint32_t detectedCount = 0;
    std::uint32_t rejectedCount = 0;
    std::uint32_t limitedCount = 0;
    std::uint32_t detectorPasses = 0;
    std::vector<Box4> boxes; // detector boxes in source pixels, detection order
    std::uint64_t activeSkinPixels = 0;
    std::uint32_t meshAttempts = 0;
    double bestMeshPresence = 0.0;
    double minAcceptedMeshPresence = 0.0;
    std::uint32_t smallRejected = 0;
    std::uint32_t presenceRejected = 0;
    std::uint32_t geometryRejected = 0;
    std::uint32_t semanticFacesRejected = 0;
    std::uint32_t meshRetries = 0;
    bool complete = false;
    std::uint64_t semanticRejectedPixels = 0;
    std::vector<std::uint8_t> reference; // copy of the analysed frame's pixels
    std::vector<std::uint8_t> mask;      // maskSize^2 RGBA8 face mask over the whole frame
    std::uint32_t maskSize = 640;
    std::vector<std::uint8_t> regions; // maskSize^2 RGBA8 region image
    std::vector<float> toneMap;        // 32 x 32 cells x (tone r, tone g, luma, 1)
    std::uint64_t zoneSkinPixels = 0;
    std::uint64_t maskFrame = 0;
    std::uint32_t toneFaces = 0;
    bool backgroundPending = false;
    SteadyTime time{};       // capture time of the input the result is published for
    SteadyTime sourceTime{}; // capture time of the analysed frame
    bool revalidated = false;
    bool roiTracked = false;
    bool soloGated = false;
    std::uint64_t revalidations = 0;
    double revalidationMs = 0.0;
    std::uint32_t quarterTurns = 0;
    std::uint32_t probes = 0;
    std::array<float, 2> skinMean{};
    std::array<float, 3> skinInverse{};
    float lumaLow = 0.0f;
    float lumaHigh = 0.0f;
    float skinValid = 0.0f;
    float skinHue = -1.0f;
    std::uint64_t surroundingSkinPixels = 0;
    std::uint64_t bodySkinPixels = 0;
    bool onGpu = false;
    std::array<double, face_timing::kStageCount> stageMs{};
    std::vector<Mesh> meshes; // measured landmarks per kept face, in track order
    std::uint64_t frameNumber = 0;
    float speed = -1.0f; // movement of the fastest face, -1 when unknown
    // Longest interval between recent inputs; before three are measured, the interval expected
    // from the render frame gap and the analysis time (faceExpectedIntervalMs).
    float intervalMs = -1.0f;
    // Capture to publication: this result's, or the longest of the recent ones (without the time
    // an engine took to be made) when that is longer.
    float latencyMs = -1.0f;
};

// Throws std::invalid_argument "face_frame_invalid" unless 16 <= width, height <= 8192 and the
// frame holds width * height * 4 bytes. Every stage that reads pixels checks this first.
void validateFaceInput(const FaceInput& input);

// Where a sample position falls along one axis of a frame (pixel centres on whole numbers): the
// two pixels it lies between and its weight towards the second. Outside 0..size - 1 (or NaN) it
// is outside.
struct SampleAxis {
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    float f = 0.0f;
    bool inside = false;
};

inline SampleAxis sampleAxis(float t, std::uint32_t size) {
    SampleAxis a;
    a.inside = size > 0 && t >= 0.0f && t <= static_cast<float>(size - 1);
    if (!a.inside)
        return a;
    a.low = static_cast<std::uint32_t>(t);
    a.high = std::min(a.low + 1, size - 1);
    a.f = t - static_cast<float>(a.low);
    return a;
}

// Bilinear sample of a frame at a position given by its two axes, each pixel premultiplied by its
// alpha; red, green, blue in 0..255. (0, 0, 0) outside the frame. The frame must hold
// width * height * 4 bytes. Resampling on a grid works the axes out once per column and row.
// With SSE2 the four channels of a pixel are weighed side by side: the same products and sums in
// the same order as one channel at a time, so the same values.
inline std::array<float, 3> sample(const FaceInput& input, const SampleAxis& across, const SampleAxis& down) {
    if (!across.inside || !down.inside)
        return {0.0f, 0.0f, 0.0f};
    const std::uint8_t* row0 = input.pixels.data() + static_cast<std::size_t>(down.low) * input.width * 4;
    const std::uint8_t* row1 = input.pixels.data() + static_cast<std::size_t>(down.high) * input.width * 4;
    const std::uint8_t* p[4] = {row0 + across.low * 4, row0 + across.high * 4, row1 + across.low * 4,
                                row1 + across.high * 4};
    const float fx = across.f, fy = down.f;
    // Each pixel's bilinear weight folded with its alpha / 255 (premultiplication).
    const float w[4] = {(1.0f - fy) * (1.0f - fx), (1.0f - fy) * fx, fy * (1.0f - fx), fy * fx};
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128 sum = _mm_setzero_ps();
    for (int k = 0; k < 4; ++k) {
        const float a = w[k] * static_cast<float>(p[k][3]) * (1.0f / 255.0f);
        std::int32_t bytes;
        std::memcpy(&bytes, p[k], sizeof bytes);
        const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero), zero);
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(a), _mm_cvtepi32_ps(wide)));
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, sum);
    return {lanes[0], lanes[1], lanes[2]};
#else
    std::array<float, 3> out{0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 4; ++k) {
        const float a = w[k] * static_cast<float>(p[k][3]) * (1.0f / 255.0f);
        out[0] += a * static_cast<float>(p[k][0]);
        out[1] += a * static_cast<float>(p[k][1]);
        out[2] += a * static_cast<float>(p[k][2]);
    }
    return out;
#endif
}

// Bilinear sample of a frame at a sub-pixel position (pixel centres on whole numbers), as above.
inline std::array<float, 3> sample(const FaceInput& input, float x, float y) {
    return sample(input, sampleAxis(x, input.width), sampleAxis(y, input.height));
}

} // namespace orvane
