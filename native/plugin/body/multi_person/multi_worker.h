#pragma once
// The multi-person worker: one thread that loads the models in the background, takes the newest
// submitted RGBA frame (a newer one replaces an unstarted one), runs it through the pose tracker
// and publishes a MultiResult. Failures become one status text; loads and failed frames back off
// 1, 2, 4 and then 8 s. Render calls submit, latest, reset and status and never waits.

#include "body/multi_person/model_records.h"
#include "body/multi_person/multi_pose.h"
#include "body/multi_person/multi_result.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace body_multi {

namespace mr {

// Set once any GPU engine failed during analysis; later engines start on the CPU.
bool gpuFailed();
void markGpuFailed();

// One frame through the tracker on `models`, which reads `frame` for the duration of the call.
std::shared_ptr<MultiResult> runFrame(FrameModels& models, MultiPose& tracker, const Rgb& frame, double time,
                                      const std::optional<std::vector<Face>>& faces);

} // namespace mr

// How the worker gets its models, its clock and its log; the folder constructor fills them with
// the ONNX Runtime engine, the steady clock and the OBS log.
struct WorkerSeams {
    // Makes a model provider (GPU preferred); throws with a status code on failure.
    std::function<std::unique_ptr<FrameModels>()> load;
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::string_view)> log;
};

class MultiWorker {
public:
    // The ONNX Runtime engine of `folder`; `log` takes the worker's one-off notes (may be empty).
    explicit MultiWorker(const std::filesystem::path& folder, std::function<void(std::string_view)> log = {});
    explicit MultiWorker(WorkerSeams seams);
    ~MultiWorker();
    MultiWorker(const MultiWorker&) = delete;
    MultiWorker& operator=(const MultiWorker&) = delete;

    void submit(std::vector<std::uint8_t> rgba, int width, int height, double time,
                std::optional<std::vector<Face>> faces);
    // A pixel buffer of an analysed or dropped frame to fill for the next submit (empty when none
    // is spare), so a steady stream of frames allocates nothing.
    std::vector<std::uint8_t> spareFrame();
    // Likewise a face list's storage for the next submit (empty when none is spare).
    std::vector<Face> spareFaces();
    std::shared_ptr<const MultiResult> latest() const;
    // Not stopping, no frame being analysed and none waiting: a frame submitted now is taken at once.
    bool ready() const;
    void reset();
    std::string status() const;
    // The same text written into the caller's storage (cut to fit), so the once-a-second line
    // allocates nothing.
    using StatusText = std::array<char, 512>;
    std::string_view status(StatusText& out) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace body_multi
