#pragma once
// One still picture of the filtered source answering a panel's request, with the faces found in
// it. Published frames are immutable and shared as shared_ptr<const Frame>.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane {

inline constexpr uint32_t kStillFrameMaxSide = 1600;
inline constexpr size_t kStillFaceLandmarkValues = 956;

struct StillFace {
    uint64_t id = 0;
    float yaw = 0;
    // 478 mesh points as (x, y) pairs, each a fraction of the frame's width or height.
    std::vector<float> landmarks;
};

struct Frame {
    uint64_t requestId = 0;
    // The source's rotation in the scene in clockwise quarter turns 0..3; -1 when unknown.
    int32_t rotation = -1;
    uint32_t width = 0;
    uint32_t height = 0;
    // RGBA, rows top to bottom, no padding: width * height * 4 bytes.
    std::vector<uint8_t> pixels;
    // True when faces were looked up for this frame (faces is then complete, maybe empty).
    bool facesReady = false;
    std::vector<StillFace> faces;
};

// A copy of the frame turned clockwise by turns quarter turns (only the low two bits count).
// A turned copy has no faces. Throws std::runtime_error "取色帧尺寸无效" for a bad frame.
Frame rotatePreview(const Frame& frame, int turns);

} // namespace orvane
