#pragma once
// The single-person body worker as the filter object owns it. Until the body engine is built the
// worker runs no thread and publishes nothing: body shaping never runs.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace body_shape {

struct Observation;

class Worker {
public:
    explicit Worker(std::filesystem::path modelDir) : modelDir_(std::move(modelDir)) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    std::shared_ptr<const Observation> latest() const { return nullptr; }
    void clear() { generation_.fetch_add(1); }
    const std::filesystem::path& modelDir() const { return modelDir_; }

private:
    std::filesystem::path modelDir_;
    std::atomic<uint64_t> generation_{0};
};

// Why the body models left the GPU; 0 while nothing fell back.
inline int32_t gpuFallbackReason() noexcept {
    return 0;
}

} // namespace body_shape

namespace body_multi {

// Line B's multi-person dejitter switch, set by the filter's update.
inline std::atomic<bool>& lineBDejitter() {
    static std::atomic<bool> on{false};
    return on;
}

} // namespace body_multi
