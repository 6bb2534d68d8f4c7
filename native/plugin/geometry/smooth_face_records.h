#pragma once
// What the face geometry worker publishes, one record per processed frame: the smoothing warp
// grids, face-shaping grids and masks, makeup tiles and the smoothed landmarks of its faces, all in
// pixels of the filter's output frame, with counts and stage times. Render picks a record by frame
// number; a published record is immutable and shared as shared_ptr<const SmoothFaceResult>.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane {

// The person tag of a face (per-person plans); all zero except track -1 when there is no plan.
struct ShapeFaceTag {
    bool valid = false;
    bool matched = false;
    std::int32_t track = -1;
    std::int32_t person = 0;
    std::int32_t source = 0;
    std::int32_t profile = 0;
    std::uint32_t checksum = 0;
};

// One face's smoothing warp: its rectangle (x0, y0, x1, y1) and 64 x 64 (dx, dy) cells, row-major.
struct SmoothFaceGrid {
    std::array<float, 4> rect{};
    std::vector<float> grid; // 8192 floats
};

// One face's shaping grid and colour masks.
struct ShapeFaceGrid {
    std::array<float, 4> box{};    // x0, y0, x1, y1
    std::array<float, 4> origin{}; // grid origin x0, y0, then 1 and 0
    std::array<float, 4> axes{};   // a, b, c, d: frame offsets to grid u, v
    std::vector<float> grid;       // (-dx, -dy) per cell, 8192 floats, or empty
    std::array<float, 4> maskRect{};
    std::vector<std::uint8_t> featureMask; // 128 x 128 RGBA8, or empty
    std::vector<std::uint8_t> toneMask;    // 128 x 128 RGBA8, or empty
    ShapeFaceTag tag;
};

// The smoothed landmarks of one tracked face.
struct StillFaceLm {
    std::uint64_t id = 0;
    float yaw = 0.0f;          // degrees
    std::vector<float> points; // 478 (x, y) pairs, 956 floats
};

// One face's makeup tile: placement in output pixels and two stacked 256 x 256 RGBA8 planes.
struct MakeupFaceTile {
    float tileX = 0.0f;
    float tileY = 0.0f;
    float tileSize = 0.0f;
    float faceWidth = 0.0f;
    std::vector<std::uint8_t> pixels; // 256 x 512 RGBA8
    ShapeFaceTag tag;
};

// A recognised face for the person layer's observation snapshot.
struct AnchorFaceTag {
    std::uint32_t track = 0;                      // presence-gate track id
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f; // analysis-frame pixels
    std::int32_t person = 0;                      // > 0 enrolled, -1 stranger, -9 none (0 none in pair mode)
    double similarity = 0.0;                      // NaN = none
    bool vouched = false;
};

struct AnchorFaceSet {
    double time = -1.0; // capture seconds of the frame described
    bool pairMode = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<AnchorFaceTag> tags;
};

struct SmoothFaceResult {
    std::uint64_t frameKey = 0;   // the input's frame number: what pick compares
    std::uint64_t generation = 0; // the worker generation the input was taken under
    std::int64_t captureNs = 0;   // capture time of the input, steady-clock nanoseconds
    std::uint32_t width = 0;      // output frame size: every geometry is in its pixels
    std::uint32_t height = 0;
    std::vector<SmoothFaceGrid> grids; // at most 6
    bool perPerson = false;            // the grids carry per-person amounts
    std::uint32_t faceCount = 0;       // usable faces of the last detection
    std::uint32_t meshCount = 0;       // faces meshed on this frame
    std::uint32_t carriedCount = 0;    // warp fields carried from the previous frame
    bool detected = false;             // the detector ran on this frame
    double detectMs = 0.0;
    double meshMs = 0.0;
    double fieldMs = 0.0;
    double totalMs = 0.0;
    std::uint8_t device = 0; // provider mode: 1 DirectML, 2 CPU after a DirectML attempt, 3 CPU
    std::string status;
    std::vector<ShapeFaceGrid> shapes; // at most 6
    double shapeMs = 0.0;
    std::vector<StillFaceLm> stills;
    std::vector<MakeupFaceTile> tiles; // at most 6
    double makeupMs = 0.0;
};

} // namespace orvane
