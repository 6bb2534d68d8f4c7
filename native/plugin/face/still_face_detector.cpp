/*
 * Faces are found on a working copy of the picture whose long side is at most 1920. The detector
 * proposes boxes, and the landmark mesh is fitted to them from the largest down. Each fit runs
 * first on an upright crop, which yields the tilt of the face, and again on a crop turned by that
 * tilt. Accepted faces are ordered by width and scaled back to the caller's pixels only at the
 * end, so the sizes and distances compared before that are in working pixels.
 */
#include "face/still_face_detector.h"

#include "face/detect_stage.h"
#include "face/face_records.h"
#include "face/mesh_stage.h"
#include "face/ort/ort_handles.h"
#include "face/ort/ort_loader.h"
#include "face/ort/slope_rewrite.h"
#include "face/rotated_mesh.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvane {
namespace {

using face_detail::Detection;
using Landmarks = std::array<std::array<float, 3>, 478>;

constexpr std::uint32_t kAnalysisSide = 1920;
constexpr std::size_t kMaxFaces = 10;
// Landmarks whose average serves as the face centre in the duplicate check.
constexpr std::array<std::uint16_t, 21> kCentrePoints = {1,   4,   5,   6,   8,   9,   10,  33,  108, 127, 133,
                                                         151, 168, 195, 197, 234, 263, 337, 356, 362, 454};

// A square region in working pixels, before the mesh crop widens it; the angle is in radians.
struct Roi {
    float cx = 0.0f;
    float cy = 0.0f;
    float size = 0.0f;
    float angle = 0.0f;
};

// One accepted face, still in working pixels. faceWidth is the sort key and does not leave detect.
struct Got {
    Landmarks landmarks{};
    double meshScore = 0.0;
    double detectionScore = 0.0;
    float faceWidth = 0.0f;
};

// A source cell and the share of one target cell it fills; the weights of a target cell add up to
// 1, apart from rounding.
struct Tap {
    std::uint32_t index = 0;
    float weight = 0.0f;
};

// Taps of every target cell of an axis of n source cells shrunk to m.
std::vector<std::vector<Tap>> taps(std::uint32_t n, std::uint32_t m) {
    // Each target cell covers r source cells. For n = 5 and m = 2, r is 2.5: cell 0 takes sources
    // 0 and 1 at 0.4 and source 2 at 0.2, and cell 1 takes source 2 at 0.2 and sources 3 and 4 at
    // 0.4.
    const double r = static_cast<double>(n) / static_cast<double>(m);
    std::vector<std::vector<Tap>> out(m);
    for (std::uint32_t i = 0; i < m; ++i) {
        const double from = i * r, to = (i + 1) * r;
        // The test against n stops a rounded upper edge from reaching past the last source cell.
        for (auto j = static_cast<std::uint32_t>(std::floor(from)); j < n && j < to; ++j) {
            const double w = (std::min<double>(j + 1.0, to) - std::max<double>(j, from)) / r;
            if (w > 0.0)
                out[i].push_back({j, static_cast<float>(w)});
        }
    }
    return out;
}

// Distance in the picture plane; depth is ignored.
float distance(const Landmarks& l, std::size_t a, std::size_t b) {
    return std::hypot(l[a][0] - l[b][0], l[a][1] - l[b][1]);
}

// Compares the whole message, so a code with a prefix or suffix does not count as a contract
// error.
bool isModelContractError(const std::exception& e) {
    const std::string_view what = e.what();
    return what == "face_detector_shape" || what == "face_mesh_shape";
}

} // namespace

namespace face_detail {

// Shrinks across into float rows, then down, and rounds only once at the end. The intermediate
// rows keep the full source height: 3840 x 2160 shrunk to 1920 x 1080 needs about 66 MB for them.
std::vector<std::uint8_t> shrinkArea(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t w, std::uint32_t h) {
    const auto across = taps(width, w), down = taps(height, h);
    std::vector<float> rows(static_cast<std::size_t>(w) * height * 4, 0.0f);
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* src = pixels + static_cast<std::size_t>(y) * width * 4;
        float* dst = &rows[static_cast<std::size_t>(y) * w * 4];
        for (std::uint32_t x = 0; x < w; ++x)
            for (const Tap& t : across[x])
                for (std::size_t c = 0; c < 4; ++c)
                    dst[4 * x + c] += t.weight * static_cast<float>(src[4 * t.index + c]);
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    std::vector<float> cell(static_cast<std::size_t>(w) * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        // The row accumulator is shared by all output rows and has to start from zero for each.
        std::fill(cell.begin(), cell.end(), 0.0f);
        for (const Tap& t : down[y]) {
            const float* src = &rows[static_cast<std::size_t>(t.index) * w * 4];
            for (std::size_t k = 0; k < cell.size(); ++k)
                cell[k] += t.weight * src[k];
        }
        for (std::size_t k = 0; k < cell.size(); ++k)
            out[static_cast<std::size_t>(y) * w * 4 + k] =
                static_cast<std::uint8_t>(std::lround(std::clamp(cell[k], 0.0f, 255.0f)));
    }
    return out;
}

} // namespace face_detail

// Members are destroyed in reverse order, so env has to stay declared before the sessions opened
// on it.
struct StillFaceDetector::Impl {
    ort::Env env;
    ort::Session detector;
    ort::Session mesh;
    ort::MemoryInfo memory;

    // Detector passes as the live analysis runs them (long side 1280, then 640 when that found
    // nothing: a face filling the picture is only seen smaller), keeping only strong faces (score
    // 0.75 and above): no earlier faces vouch for weaker ones.
    std::vector<Detection> find(const FaceInput& input) const {
        // Passed because the call takes a result; nothing here reads it.
        FaceResult counters;
        return face_detail::detectFaces(detector, memory, input, face_detail::DetectionContext{}, counters);
    }

    // The mesh of the face in a square crop of 1.5 x size turned by the angle; false when the crop is
    // too small, the model sees no face or the mesh is implausible.
    bool meshAt(const FaceInput& input, const Roi& roi, Landmarks& landmarks, double& score) const {
        return face_detail::meshRegion(mesh, memory, input, {roi.cx, roi.cy, roi.size, roi.angle}, landmarks, score);
    }

    std::vector<StillShotFace> detect(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height) const {
        FaceInput input;
        const std::uint32_t L = std::max(width, height);
        if (L <= kAnalysisSide) {
            input.width = width;
            input.height = height;
            input.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
        } else {
            // A 3840 x 2160 picture becomes 1920 x 1080. The lower bound of 1 matters for extreme
            // strips: 10000 x 2 would otherwise round to a height of 0.
            const double scale = static_cast<double>(kAnalysisSide) / L;
            input.width = static_cast<std::uint32_t>(std::max(1.0, std::round(width * scale)));
            input.height = static_cast<std::uint32_t>(std::max(1.0, std::round(height * scale)));
            input.pixels = face_detail::shrinkArea(pixels, width, height, input.width, input.height);
        }
        input.captureTime = std::chrono::steady_clock::now();
        // No face fits a picture this thin: its mesh crop would be under 38 pixels.
        if (input.width < 16 || input.height < 16)
            return {};

        std::vector<Detection> found = find(input);
        // Largest first, so that when two detections fall on one face the larger box claims it.
        // The stable sort keeps the detector's order among equals.
        std::stable_sort(found.begin(), found.end(), [](const Detection& a, const Detection& b) {
            return std::max(a.w, a.h) > std::max(b.w, b.h);
        });
        std::vector<Got> accepted;
        std::vector<std::array<float, 2>> centres;
        for (const Detection& d : found) {
            // The limit counts accepted faces, so rejected detections do not use it up.
            if (accepted.size() >= kMaxFaces)
                break;
            const float size = std::max(d.w, d.h);
            // A size of 25 gives a crop of 37.5 pixels and is skipped; 26 gives 39 and goes on.
            if (1.5f * size < 38.0f)
                continue;
            Got got;
            if (!meshAt(input, {d.cx, d.cy, size, 0.0f}, got.landmarks, got.meshScore))
                continue;
            float mx = 0.0f, my = 0.0f;
            for (const std::uint16_t k : kCentrePoints) {
                mx += got.landmarks[k][0] / static_cast<float>(kCentrePoints.size());
                my += got.landmarks[k][1] / static_cast<float>(kCentrePoints.size());
            }
            got.faceWidth = distance(got.landmarks, 234, 454);
            // The tilt of the line from landmark 33 to 263: 0 when level, positive when 263 sits
            // lower, since y grows downwards.
            const float angle =
                std::atan2(got.landmarks[263][1] - got.landmarks[33][1], got.landmarks[263][0] - got.landmarks[33][0]);
            // A face whose centre lies within half its own width of a centre already recorded is
            // dropped; at a width of 200 that is 100 pixels. Checking before the turned pass saves
            // a model run on duplicates.
            const bool duplicate = std::any_of(centres.begin(), centres.end(), [&](const std::array<float, 2>& c) {
                return std::hypot(mx - c[0], my - c[1]) < 0.5f * got.faceWidth;
            });
            if (duplicate)
                continue;
            Landmarks turned{};
            double turnedScore = 0.0;
            // The second fit goes into separate storage, so if it fails the upright landmarks and
            // score stay intact and the face is still accepted.
            if (meshAt(input, {d.cx, d.cy, size, angle}, turned, turnedScore)) {
                got.landmarks = turned;
                got.meshScore = turnedScore;
                got.faceWidth = distance(got.landmarks, 234, 454);
            }
            got.detectionScore = d.score;
            centres.push_back({d.cx, d.cy});
            accepted.push_back(got);
        }
        // Ranks by the fitted width, which can order faces differently from the detection boxes.
        std::stable_sort(accepted.begin(), accepted.end(),
                         [](const Got& a, const Got& b) { return a.faceWidth > b.faceWidth; });
        // Each axis has its own factor because the working sides were rounded separately: 4000 x
        // 3001 becomes 1920 x 1440, so sx is 2.0833 and sy 2.0840. Depth uses their mean.
        const double sx = static_cast<double>(width) / input.width, sy = static_cast<double>(height) / input.height;
        std::vector<StillShotFace> faces;
        for (const Got& got : accepted) {
            StillShotFace face;
            for (std::size_t k = 0; k < got.landmarks.size(); ++k)
                face.landmarks[k] = {static_cast<float>(double{got.landmarks[k][0]} * sx),
                                     static_cast<float>(double{got.landmarks[k][1]} * sy),
                                     static_cast<float>(double{got.landmarks[k][2]} * (sx + sy) / 2.0)};
            face.meshScore = got.meshScore;
            face.detectionScore = got.detectionScore;
            faces.push_back(face);
        }
        return faces;
    }
};

StillFaceDetector::StillFaceDetector(const std::filesystem::path& modelDir, const std::filesystem::path& runtimePath,
                                     std::uint32_t threads) {
    try {
        // Has to come first, as the environment and sessions below call into the runtime it loads.
        loadOrtOnce(modelDir, runtimePath);
        auto impl = std::make_unique<Impl>();
        impl->env = ort::makeEnv("Norlite still face");
        impl->memory = ort::cpuMemory();
        const ort::SessionOptions options = ort::SessionOptions::make(std::max<std::uint32_t>(threads, 1));
        impl->detector = ort::Session(impl->env, modelDir / "face_detector.onnx", options);
        impl->mesh = ort::openWithVectorisedSlopes(impl->env, modelDir / "face_mesh.onnx", options);
        // Handed over only when complete. If a step above throws, the local pointer frees what was
        // already opened, since the destructor does not run after a failed constructor.
        impl_ = std::move(impl);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("still_face_init: ") + e.what());
    }
}

StillFaceDetector::~StillFaceDetector() {
    if (!impl_)
        return;
    // The sessions are released while the environment they were opened on still exists.
    impl_->mesh.reset();
    impl_->detector.reset();
}

std::vector<StillShotFace> StillFaceDetector::detect(const std::uint8_t* pixels, std::uint32_t width,
                                                     std::uint32_t height) {
    if (!pixels || width == 0 || height == 0)
        return {};
    try {
        return impl_->detect(pixels, width, height);
    } catch (const std::exception& e) {
        // The models' contract errors keep their own codes; everything else (ONNX Runtime, memory)
        // names the step that failed.
        if (isModelContractError(e))
            throw;
        throw std::runtime_error(std::string("still_face_detect: ") + e.what());
    }
}

} // namespace orvane
