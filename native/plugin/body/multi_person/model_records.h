#pragma once
// The records that pass between the multi-person models and the tracker: the frame, the landmark
// region, the three models' results, the face boxes, and the abstract set of model operations the
// tracker runs on (the ONNX Runtime engine, or a scripted stand-in in tests).

#include "body/body_multi/pose_types.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace body_multi {

// A rotated square of the frame: crop pixel (u, v) of the 256 x 256 landmark input maps to
// cx + s (cos a (u - 128) - sin a (v - 128)), cy + s (sin a (u - 128) + cos a (v - 128)), s = size / 256.
struct Roi {
    double cx = 0;
    double cy = 0;
    double size = 0;
    double angle = 0;

    bool operator==(const Roi&) const = default;
};

// One pose detection in pixels of the searched image.
struct Det {
    double score = 0;
    std::array<std::array<float, 2>, 4> kp{};
    std::array<float, 4> box{}; // x0, y0, x1, y1
};

// One landmark result: 39 points in frame pixels, visibilities, presence and the person's
// quarter-resolution mask ((width + 3) / 4 x (height + 3) / 4 cells, 0 or 1).
struct PRes {
    std::int32_t id = -1;
    std::vector<Pt> pts;
    std::vector<double> vis;
    double presence = 0;
    bool hasMask = false;
    std::vector<std::uint8_t> mask;
    std::int32_t maskArea = 0;
    virtual ~PRes() = default;
};

// One person box in frame pixels.
struct YDet {
    double score = 0;
    std::array<double, 4> box{}; // x0, y0, x1, y1
};

// A face box handed in by render, in capture pixels.
struct Face {
    double score = 1.0;
    double cx = 0;
    double cy = 0;
    double w = 0;
    double h = 0;
};

// The tracker's face record.
struct FaceF {
    double score = 1.0;
    float cx = 0;
    float cy = 0;
    double w = 0;
    double h = 0;
};

namespace mr {

// An RGB frame, 3 bytes a pixel, rows without gaps.
struct Rgb {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> rgb;
};

} // namespace mr

// The model operations the tracker uses; each runs on the provider's current frame. A mask is one
// byte per frame pixel: non-zero pixels are painted black before the model sees the frame.
class Models {
public:
    virtual ~Models() = default;
    virtual std::shared_ptr<PRes> landmarks(const Roi& roi, const std::vector<std::uint8_t>* mask) = 0;
    virtual std::vector<Det> detectFull() = 0;
    // `m` maps a crop pixel (u, v) to the frame point (m0 u + m1 v + m2, m3 u + m4 v + m5).
    virtual std::vector<Det> detectCrop(const double* m, int side, const std::vector<std::uint8_t>* mask) = 0;
    virtual std::vector<YDet> yolox(const std::vector<std::uint8_t>* mask) = 0;
    virtual double sharp(const std::vector<Pt>& pts) = 0;
};

// Run counters of a model provider, summed since it was made.
struct ModelCounters {
    std::int32_t landmarkCalls = 0;
    std::int32_t detectCalls = 0;
    std::int32_t yoloxCalls = 0;
    double landmarkMs = 0;
    double detectMs = 0;
    double yoloxMs = 0;
};

// What the worker needs beyond the model operations: binding the frame, where it runs, the
// counters, and the full-frame mask of a result.
class FrameModels : public Models {
public:
    virtual void setFrame(const mr::Rgb* frame) = 0;
    virtual bool onGpu() const = 0;
    virtual ModelCounters counters() const = 0;
    // width x height bytes, 0 to 255; zeros for a result without segmentation.
    virtual std::vector<std::uint8_t> fullMask(const PRes& result, int width, int height) const = 0;
};

} // namespace body_multi
