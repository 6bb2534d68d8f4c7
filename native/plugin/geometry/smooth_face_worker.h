#pragma once
// The face geometry worker as the render road drives it. Until the geometry engine is built the
// worker runs no thread and publishes nothing: every pick answers null, so face slimming, shaping,
// makeup and still-frame faces stay off, while the road feeds it exactly as it will feed the real
// one.

#include "geometry/smooth_face_records.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

namespace ov_live {
class SoloGate;
}
namespace orvane::anchor {
class Runtime;
}

namespace orvane {

class SmoothFaceWorker {
public:
    explicit SmoothFaceWorker(std::filesystem::path modelDir) : modelDir_(std::move(modelDir)) {}
    SmoothFaceWorker(const SmoothFaceWorker&) = delete;
    SmoothFaceWorker& operator=(const SmoothFaceWorker&) = delete;

    void submit(std::shared_ptr<const FaceInput>, uint32_t, uint32_t) { submissions_.fetch_add(1); }
    void setShape(const std::array<float, 100>&, bool) {}
    void setRefine(const std::string&) {}
    void setMakeup(const std::array<float, 9>&) {}
    void bindRefine(uint64_t) {}
    void setSoloGate(std::shared_ptr<ov_live::SoloGate>) {}
    void setAnchor(std::shared_ptr<anchor::Runtime>, std::filesystem::path) {}
    void clear() { generation_.fetch_add(1); }
    // The kept result with the largest frame number not above frame; max() picks the newest.
    std::shared_ptr<const SmoothFaceResult> pick(uint64_t) const { return nullptr; }
    uint32_t gpuState() const { return 0; }
    AnchorFaces anchorFaces() const { return {}; }

    uint64_t submissions() const { return submissions_.load(); }

private:
    std::filesystem::path modelDir_;
    std::atomic<uint64_t> generation_{0};
    std::atomic<uint64_t> submissions_{0};
};

inline constexpr uint64_t kNewestFrame = std::numeric_limits<uint64_t>::max();

} // namespace orvane
