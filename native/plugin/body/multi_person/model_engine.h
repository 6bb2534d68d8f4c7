#pragma once
// The ONNX Runtime engine of the multi-person tracker: the pose detector, the landmark model with
// segmentation and the person-box model, opened on DirectML when it can be used and on the CPU
// otherwise, serving the tracker's model operations on the current frame. One worker thread.

#include "body/multi_person/model_decode.h"
#include "body/multi_person/model_records.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

namespace body_multi::mr {

inline constexpr const char* kDetectorFile = "body_pose_detection.onnx";
inline constexpr const char* kLandmarkFile = "body_pose_landmarks_full.onnx";
inline constexpr const char* kYoloxFile = "yolox_s.onnx";
inline constexpr const char* kDetectorResource = "OV_BODY_POSE_DET";
inline constexpr const char* kLandmarkResource = "OV_BODY_POSE_LMK";

struct EngineOptions {
    // The ONNX Runtime library; empty: the runtime's file in the model folder.
    std::filesystem::path runtimePath;
    // Model bytes the plug-in carries inside, by resource name; empty: none.
    std::function<std::span<const std::byte>(std::string_view)> embeddedModel;
};

class Engine : public FrameModels {
public:
    // Throws "multi_runtime_missing", "multi_runtime_version", "multi_model_missing:<file>",
    // "multi_yolox_input" or ONNX Runtime's own message.
    Engine(const std::filesystem::path& folder, bool useGpu, EngineOptions options = {});
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    std::shared_ptr<PRes> landmarks(const Roi& roi, const std::vector<std::uint8_t>* mask) override;
    std::vector<Det> detectFull() override;
    std::vector<Det> detectCrop(const double* m, int side, const std::vector<std::uint8_t>* mask) override;
    std::vector<YDet> yolox(const std::vector<std::uint8_t>* mask) override;
    double sharp(const std::vector<Pt>& pts) override;

    void setFrame(const Rgb* frame) override;
    bool onGpu() const override;
    ModelCounters counters() const override;
    std::vector<std::uint8_t> fullMask(const PRes& result, int width, int height) const override;

    // The detector on any RGB image; coordinates in its pixels.
    std::vector<Det> detect(std::span<const std::uint8_t> rgb, int width, int height);
    int yoloxSize() const;
    std::size_t yoloxCells() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace body_multi::mr
