#pragma once
// Faces in one still picture (a screenshot added to a streamer profile): each face's 478
// landmarks in the picture's pixels with its mesh and detection scores, at most ten, widest
// first. CPU sessions of its own; one object is used by one thread at a time.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

namespace orvane {

struct StillShotFace {
    std::array<std::array<float, 3>, 478> landmarks{}; // x, y in picture pixels; z scaled alike
    double meshScore = 0.0;
    double detectionScore = 0.0;
};

class StillFaceDetector {
public:
    // Loads ONNX Runtime once per process and opens the detector and mesh sessions of modelDir,
    // each running on `threads` threads (the caller's own among them; at least 1).
    // Throws std::runtime_error "still_face_init: " followed by the cause.
    StillFaceDetector(const std::filesystem::path& modelDir, const std::filesystem::path& runtimePath,
                      std::uint32_t threads = 2);
    ~StillFaceDetector();
    StillFaceDetector(const StillFaceDetector&) = delete;
    StillFaceDetector& operator=(const StillFaceDetector&) = delete;

    // The faces of a width x height RGBA8 picture (rows top to bottom). Empty for a null picture or
    // a zero size. Model contract errors pass unchanged ("face_detector_shape", "face_mesh_shape");
    // other failures (ONNX Runtime's among them) become std::runtime_error "still_face_detect: "
    // followed by the cause.
    std::vector<StillShotFace> detect(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

namespace face_detail {

// Area-average shrink of an RGBA8 picture to w x h (each output cell the mean of the source area it
// covers, channels not weighted by alpha). Only for shrinking.
std::vector<std::uint8_t> shrinkArea(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t w, std::uint32_t h);

} // namespace face_detail

} // namespace orvane
