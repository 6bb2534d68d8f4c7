#pragma once
// Whether one decoded screenshot can serve as enrolment material: one clear, frontal, sharp face,
// judged on the still detector's faces. The answer carries the verdict, the user's sentence, the
// measurements behind it and, for a usable shot, the aligned crop with three jittered variants.
// Also the five head-turn buckets every shot and stored sample is sorted into.

#include "face/still_face_detector.h"
#include "profiles/profile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orvane::anchor {

// A decoded screenshot; the caller keeps the pixels alive during the call.
struct ShotImage {
    const uint8_t* rgba = nullptr; // width x height x 4, top row first; alpha is never read
    uint32_t width = 0;
    uint32_t height = 0;
};

enum class ShotAngle : uint8_t { Front = 0, Left = 1, Right = 2, Up = 3, Down = 4 };

enum class ShotCode : uint8_t {
    Usable = 0,
    Unreadable = 1,
    NoFace = 2,
    SeveralFaces = 3,
    TooSmall = 4,
    Blurred = 5,
    Occluded = 6,
    TooMuchProfile = 7,
    HeadTilted = 8,
    Unclear = 9,
};

struct ShotResult {
    bool ok = false;
    ShotCode code = ShotCode::NoFace;
    std::string text;
    int32_t faces = 0;
    std::array<float, 4> box{}; // x, y, w, h of the chosen face's mesh in picture pixels
    ShotAngle angle = ShotAngle::Front;
    double yaw = 0.0;
    double pitch = 0.0;
    double faceWidth = 0.0;
    double sharpness = 0.0;
    double occlusion = 0.0;
    std::vector<std::string> notes;
    std::vector<FaceSample> samples; // base sample, then the three jittered ones
};

// {dx, dy, degrees, scale} of the three jittered samples, in order.
inline constexpr std::array<std::array<double, 4>, 3> kShotJitters{
    {{1.0, 0.0, 2.0, 1.03}, {-1.0, 1.0, -2.0, 0.97}, {0.0, -1.0, -2.0, 1.03}}};

// Scale between the analysed picture and the recognition crop's reference.
inline constexpr double kShotCropScale = 1600.0 / 960.0;

// Every outcome, bad input included, is a result; only allocation failure throws. Thread-safe.
ShotResult analyzeShot(const ShotImage& image, const std::vector<StillShotFace>& faces);

// "正脸", "左侧脸", "右侧脸", "抬头", "低头"; any other value gives the front text.
const char* shotAngleName(ShotAngle angle);

// Samples per bucket, each judged on its stored mesh.
std::array<int32_t, 5> shotAngleCounts(const std::vector<FaceSample>& samples);

namespace shot_detail {

// Builds the recognition-feature lookup tables once per process (later callers wait until built).
void warmTables();
// The bucket of a mesh (478 x 3 floats) with its yaw and pitch ratios.
ShotAngle angleOf(const float* mesh, double& yaw, double& pitch);
// Area resampling of the rectangle x0..x0+cw-1, y0..y0+ch-1 of an RGBA8 picture to dw x dh.
std::vector<uint8_t> areaShrink(const uint8_t* rgba, uint32_t width, uint32_t x0, uint32_t y0, uint32_t cw, uint32_t ch,
                                uint32_t dw, uint32_t dh);
// Variance of the Laplacian over the inner 52 x 52 of a 64 x 64 RGB crop's grey values.
double cropSharpness(const uint8_t* crop);

} // namespace shot_detail

} // namespace orvane::anchor
