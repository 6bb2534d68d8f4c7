// What each face worker's engine holds in memory, on the real models and photos beside the
// project (../shared): the process's resident memory and the C library's heap (in use, held free,
// mapped) after loading ONNX Runtime, after opening each engine and after it has analysed frames
// (the one-face scene as a 30 fps stream, then the two- and four-face scenes and the scene without
// a face, which also runs the half-size detector pass). The engines stay open together, as the
// workers of one filter do. Prints one line a step; the differences between the lines are what
// each engine's sessions and its per-frame work keep.
//
//   build/bench/bench_face_memory [frames per scene, default 150]
#include "face/face_runtime.h"
#include "face/ort/ort_loader.h"
#include "face/still_face_detector.h"
#include "geometry/geometry_engine.h"

#include "real_scenes.h"

#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

using namespace orvane;
using namespace std::chrono_literals;

double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / 1048576.0;
}

void report(const char* step) {
    const struct mallinfo2 heap = mallinfo2();
    constexpr double mb = 1048576.0;
    std::printf("%-44s resident %7.1f MB  heap in use %7.1f MB  heap held free %7.1f MB  mapped %7.1f MB\n", step,
                residentMb(), static_cast<double>(heap.uordblks) / mb, static_cast<double>(heap.fordblks) / mb,
                static_cast<double>(heap.hblkhd) / mb);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const std::optional<std::filesystem::path> shared = test::sharedDir();
    if (!shared) {
        std::printf("real models and photos not present\n");
        return 0;
    }
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 150;
    const std::filesystem::path models = *shared / "models";
    std::vector<FaceInput> scenes;
    for (const bench::Scene s : {bench::kOneFace, bench::kTwoFaces, bench::kFourFaces, bench::kNoFace})
        scenes.push_back(bench::scene(s));
    report("photos decoded");
    loadOrtOnce(models, ORVANE_BENCH_ORT_PATH);
    report("ONNX Runtime loaded");
    {
        FaceRuntime runtime(models, ORVANE_BENCH_ORT_PATH);
        report("face engine opened (four sessions)");
        SteadyTime at = SteadyTime{} + 10s;
        std::uint64_t generation = 0, frame = 0;
        for (std::size_t s = 0; s < scenes.size(); ++s) {
            FaceInput in = scenes[s];
            in.generation = ++generation;
            for (int k = 0; k < frames; ++k) {
                at += 33ms;
                in.captureTime = at;
                in.frameNumber = ++frame;
                runtime.infer(in);
            }
            static const char* names[] = {"face engine after the one-face stream", "face engine after two faces",
                                          "face engine after four faces", "face engine after no face"};
            report(names[s]);
        }
        const std::unique_ptr<geometry::Engine> engine = geometry::modelEngines(models, ORVANE_BENCH_ORT_PATH)(false);
        report("geometry engine opened (two sessions)");
        for (const FaceInput& in : scenes)
            for (int k = 0; k < 10; ++k)
                for (const face_detail::Detection& d : engine->detect(in)) {
                    geometry::Landmarks landmarks{};
                    double score = 0.0;
                    const face_detail::RotatedRegion region{d.cx, d.cy, 1.5f * std::max(d.w, d.h), 0.0f};
                    engine->mesh(in, region, landmarks, score);
                }
        report("geometry engine after every scene");
        StillFaceDetector still(models, ORVANE_BENCH_ORT_PATH);
        report("still face detector opened (two sessions)");
        for (const FaceInput& in : scenes)
            still.detect(in.pixels.data(), in.width, in.height);
        report("still face detector after every scene");
    }
    report("every engine closed");
    return 0;
}
