#pragma once
// The depth model's session: loads ONNX Runtime and "depth_anything_v2_small.onnx" from the model
// folder, opens the session on DirectML when it can and on the CPU otherwise, and turns one frame
// into a depth map, switching from DirectML to the CPU at most once.

#include "depth/serving_loop.h"
#include "face/ort/ort_handles.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace gauge {

inline constexpr const char* kDepthModelName = "depth_anything_v2_small.onnx";
inline constexpr const char* kDirectMlLibraryName = "libdirectml.so";
inline constexpr const char* kDepthLogId = "Norlite body depth";

// Opens the accelerated session for the model at the path, or returns an empty session when it
// cannot. The program uses DirectML; tests put a session of their own in its place.
using AcceleratedOpener =
    std::function<orvane::ort::Session(const orvane::ort::Env& env, const std::filesystem::path& model)>;

// DirectML from the model folder's library: an empty session when the library, its provider table
// or the session is missing (reasons "directml_missing", "directml_api").
orvane::ort::Session openDirectMl(const std::filesystem::path& folder, const orvane::ort::Env& env,
                                  const std::filesystem::path& model);

class Net {
public:
    // Loads the runtime (Fail 3), makes the environment (Fail 5), checks the model file (Fail 4),
    // tries the accelerated session silently (DirectML unless `accelerated` is given), then the
    // CPU (Fail 5), and reads the input and output names (Fail 5).
    static std::unique_ptr<Net> start(const std::filesystem::path& folder, const AcceleratedOpener& accelerated = {});

    bool gpu() const noexcept { return gpu_; }

    // Opens a CPU session and makes it the current one; throws when it cannot.
    void openCpu();
    // The one-time switch from DirectML to the CPU; true when it happened.
    bool fallbackCpu();

    // One request: preprocessing, the run, the output checks; one repetition on the CPU when a
    // DirectML run fails. Never throws; nullopt is a failed request.
    std::optional<DepthMap> run(std::span<const std::uint8_t> frame, int width, int height);

private:
    explicit Net(std::filesystem::path folder);
    std::optional<DepthMap> runOnce(std::span<float> tensor, int tensorHeight, int tensorWidth) const;

    bool gpu_ = false;
    std::filesystem::path folder_;
    std::filesystem::path modelPath_;
    orvane::ort::Env env_;
    orvane::ort::Session session_; // released before the environment
    orvane::ort::MemoryInfo memory_;
    std::string inputName_;
    std::string outputName_;
};

} // namespace gauge
