/*
 * Stands in for the models: a fixed face layout in face units is scaled, turned and shifted into
 * landmarks, and a scripted engine answers from a list of such faces. A test sets the scene, hands
 * the factory to the code under test, submits frames, then polls with the two wait functions. The
 * engine's lambdas work on the ScriptedEngine's own fields under its mutex, because the worker may
 * call them while the test changes the scene.
 */
#include "geometry_test_support.h"

#include "geometry/landmark_tables.h"

#include <cmath>
#include <stdexcept>
#include <thread>

namespace orvane::test {
namespace {

using Unit = std::array<double, 2>; // face units: x across, y down, 1 = face width

// Spreads count points evenly by angle, point k at startDegrees + 360k/count, so the last one does
// not fall on the first. With y down, growing angles run clockwise on screen: -90 starts at the
// top, 180 at the left. Each index must lie in 0..477.
void ellipse(std::array<Unit, 478>& u, const std::int32_t* indices, std::size_t count, double cx, double cy, double rx,
             double ry, double startDegrees) {
    for (std::size_t k = 0; k < count; ++k) {
        const double a =
            (startDegrees + 360.0 * static_cast<double>(k) / static_cast<double>(count)) * 3.14159265358979 / 180.0;
        u[static_cast<std::size_t>(indices[k])] = {cx + rx * std::cos(a), cy + ry * std::sin(a)};
    }
}

// The face's layout in face units, built once.
const std::array<Unit, 478>& layout() {
    static const std::array<Unit, 478> units = [] {
        std::array<Unit, 478> u{};
        // The golden angle, about 2.4 radians. Turning by it at each step while the radius grows
        // with the square root of j spreads the points evenly over an ellipse, so points not
        // placed below still get distinct, plausible positions inside the oval.
        const double golden = 3.14159265358979 * (3.0 - std::sqrt(5.0));
        for (std::size_t j = 0; j < u.size(); ++j) {
            const double r = std::sqrt((static_cast<double>(j) + 0.5) / 478.0);
            u[j] = {0.45 * r * std::cos(static_cast<double>(j) * golden),
                    0.6 * r * std::sin(static_cast<double>(j) * golden)};
        }
        using namespace smooth_face;
        // Later writes win: the ellipses replace spiral points, and the fixed table replaces both,
        // so the table must stay last.
        ellipse(u, kOval.data(), kOval.size(), 0.0, 0.0, 0.5, 0.69, -90.0);
        ellipse(u, kEyeA.data(), kEyeA.size(), -0.25, -0.14, 0.1, 0.04, 180.0);
        ellipse(u, kEyeB.data(), kEyeB.size(), 0.25, -0.14, 0.1, 0.04, 0.0);
        ellipse(u, kLips.data(), kLips.size(), 0.0, 0.34, 0.19, 0.07, 180.0);
        ellipse(u, kBrow.data(), 5, -0.25, -0.3, 0.14, 0.03, 180.0);
        ellipse(u, kBrow.data() + 5, 5, 0.25, -0.3, 0.14, 0.03, 0.0);
        // Points 234 and 454 sit exactly 1 apart, which is what makes `width` in syntheticMesh the
        // cheek distance in pixels.
        const std::pair<std::int32_t, Unit> fixed[] = {
            {234, {-0.5, 0.0}},   {454, {0.5, 0.0}},    {10, {0.0, -0.69}},    {152, {0.0, 0.69}},
            {33, {-0.35, -0.14}}, {263, {0.35, -0.14}}, {133, {-0.15, -0.14}}, {362, {0.15, -0.14}},
            {168, {0.0, -0.14}},  {6, {0.0, -0.06}},    {197, {0.0, 0.0}},     {195, {0.0, 0.05}},
            {5, {0.0, 0.1}},      {4, {0.0, 0.14}},     {1, {0.0, 0.16}},      {19, {0.0, 0.19}},
            {94, {0.0, 0.21}},    {2, {0.0, 0.22}},     {98, {-0.07, 0.19}},   {327, {0.07, 0.19}},
            {48, {-0.08, 0.15}},  {278, {0.08, 0.15}},  {64, {-0.09, 0.18}},   {294, {0.09, 0.18}},
            {129, {-0.07, 0.12}}, {358, {0.07, 0.12}},  {151, {0.0, -0.45}},   {9, {0.0, -0.3}},
            {8, {0.0, -0.22}},    {108, {-0.12, -0.5}}, {337, {0.12, -0.5}},   {127, {-0.48, -0.2}},
            {356, {0.48, -0.2}},  {13, {0.0, 0.33}},    {14, {0.0, 0.36}}};
        for (const auto& [index, position] : fixed)
            u[static_cast<std::size_t>(index)] = position;
        return u;
    }();
    return units;
}

} // namespace

// Scales, turns about the origin, then moves to (cx, cy). Depth comes from x before the roll, so
// roll leaves it alone, and yaw does not narrow the face in the picture: at width 100 and 45
// degrees, point 454 has x 50 and z 50, point 234 has -50 and -50.
geometry::Landmarks syntheticMesh(double cx, double cy, double width, double roll, double yawDegrees) {
    const double c = std::cos(roll), s = std::sin(roll);
    const double depth = std::tan(yawDegrees * 3.14159265358979 / 180.0);
    geometry::Landmarks mesh{};
    const auto& u = layout();
    for (std::size_t k = 0; k < mesh.size(); ++k) {
        const double x = u[k][0] * width, y = u[k][1] * width;
        mesh[k] = {static_cast<float>(cx + c * x - s * y), static_cast<float>(cy + s * x + c * y),
                   static_cast<float>(x * depth)};
    }
    return mesh;
}

std::shared_ptr<FaceInput> frame(std::uint32_t width, std::uint32_t height, std::uint64_t frameNumber,
                                 double captureMs) {
    auto in = std::make_shared<FaceInput>();
    in->width = width;
    in->height = height;
    in->pixels.assign(static_cast<std::size_t>(width) * height * 4, 0);
    for (std::size_t i = 3; i < in->pixels.size(); i += 4)
        in->pixels[i] = 255;
    in->frameNumber = frameNumber;
    in->captureTime = SteadyTime{} + std::chrono::nanoseconds(static_cast<std::int64_t>(captureMs * 1e6));
    return in;
}

void ScriptedEngine::setScene(std::vector<SceneFace> faces) {
    std::lock_guard lock(mutex);
    scene = std::move(faces);
}

// The returned factory and the engines it makes keep a pointer to this object, which must outlive
// them.
geometry::EngineFactory ScriptedEngine::factory() {
    return [this](bool useGpu) -> std::unique_ptr<geometry::Engine> {
        ++entered;
        std::lock_guard lock(mutex);
        gpuRequests.push_back(useGpu);
        // The request is already recorded by now, so a failed creation shows in gpuRequests but
        // not in created.
        if (failCreations > 0) {
            --failCreations;
            throw std::runtime_error("face_runtime_missing");
        }
        ++created;
        auto engine = std::make_unique<geometry::Engine>();
        engine->providerMode = useGpu ? providerMode : std::uint8_t{geometry::kCpuOnly};
        engine->detect = [this](const FaceInput&) {
            ++entered;
            std::lock_guard l(mutex);
            ++detections;
            if (failDetections > 0) {
                --failDetections;
                throw std::runtime_error("onnxruntime: scripted failure");
            }
            std::vector<face_detail::Detection> found;
            for (const SceneFace& f : scene) {
                face_detail::Detection d;
                d.score = f.detectorScore;
                d.cx = static_cast<float>(f.cx);
                d.cy = static_cast<float>(f.cy);
                d.w = d.h = static_cast<float>(1.2 * f.width);
                found.push_back(d);
            }
            return found;
        };
        // Picks the nearest face strictly closer than region.size; of two equally near, the
        // earlier wins. For size 120, a face 60 pixels off is found and one exactly 120 off is
        // not.
        engine->mesh = [this](const FaceInput&, const geometry::RotatedRegion& region, geometry::Landmarks& out,
                              double& score) {
            ++entered;
            std::lock_guard l(mutex);
            ++meshes;
            meshed.push_back(region);
            const SceneFace* best = nullptr;
            double bestDistance = double{region.size};
            for (const SceneFace& f : scene) {
                const double d = std::hypot(f.cx - double{region.cx}, f.cy - double{region.cy});
                if (d < bestDistance) {
                    bestDistance = d;
                    best = &f;
                }
            }
            // Here out and score stay untouched, whereas a face scoring below 0.5 fills both and
            // still returns false.
            if (!best)
                return false;
            out = syntheticMesh(best->cx, best->cy, best->width, best->roll, best->yaw);
            score = best->meshScore;
            return score >= 0.5;
        };
        return engine;
    };
}

// Read `entered` before submitting and pass it as `before`. The counter is atomic and read without
// the mutex, so this also works while the test holds the mutex to stall the engine.
bool waitEntered(const ScriptedEngine& engine, int before, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (engine.entered.load() <= before) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

bool waitIdle(const SmoothFaceWorker& worker, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!worker.ready()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace orvane::test
