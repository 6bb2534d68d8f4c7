// The process's memory with the workers of one filter in group mode, on the real models and photos
// beside the project (../shared): the face analysis engine on a thread of its own, the face
// geometry engine, the body worker and the multi-person worker, opened one after the other as the
// filter opens them, each fed the real scenes at 30 frames a second for a while; then all of them
// fed together for the given seconds, with a line every 30 s. Each line gives the resident memory
// and the C library's heap (in use, held free, mapped); the differences between the lines are what
// each worker keeps.
//
//   build/bench/bench_group_memory [--seconds=120] [--heap=default|bounded|trimmed]
//
// --heap=bounded applies the plug-in's heap bounds (heap_bounds.h) first, as the module does when
// it is loaded; trimmed also gives the freed heap pages back after the first frame and every 60 s,
// as the face worker does;
// default leaves the C library's own.
#include "body/body_worker.h"
#include "body/multi_person/multi_worker.h"
#include "face/face_runtime.h"
#include "face/heap_bounds.h"
#include "face/ort/ort_loader.h"
#include "face/task_pool.h"
#include "face/tracking.h"
#include "geometry/geometry_engine.h"

#include "../face/real_scenes.h"

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace orvane;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / 1048576.0;
}

double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void report(const std::string& step) {
    const struct mallinfo2 heap = mallinfo2();
    constexpr double mb = 1048576.0;
    std::printf("%-46s resident %7.1f MB  heap in use %7.1f MB  held free %7.1f MB  mapped %7.1f MB\n", step.c_str(),
                residentMb(), static_cast<double>(heap.uordblks) / mb, static_cast<double>(heap.fordblks) / mb,
                static_cast<double>(heap.hblkhd) / mb);
    std::fflush(stdout);
}

// The scene at half size (640 x 360), as the body and multi-person read-backs give it.
FaceInput halfSize(const FaceInput& frame) {
    FaceInput half;
    half.width = frame.width / 2;
    half.height = frame.height / 2;
    half.pixels.resize(static_cast<std::size_t>(half.width) * half.height * 4);
    for (std::uint32_t y = 0; y < half.height; ++y)
        for (std::uint32_t x = 0; x < half.width; ++x)
            for (std::uint32_t c = 0; c < 4; ++c) {
                const auto at = [&](std::uint32_t dx, std::uint32_t dy) {
                    return static_cast<unsigned>(
                        frame.pixels[((static_cast<std::size_t>(2 * y + dy) * frame.width) + 2 * x + dx) * 4 + c]);
                };
                half.pixels[(static_cast<std::size_t>(y) * half.width + x) * 4 + c] =
                    static_cast<std::uint8_t>((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4);
            }
    return half;
}

// The workers of one filter in group mode and the frames they are fed.
class Group {
public:
    Group(std::filesystem::path models, std::vector<FaceInput> scenes, bool trimmed)
        : models_(std::move(models)), scenes_(std::move(scenes)), trimmed_(trimmed) {
        for (const FaceInput& s : scenes_)
            halves_.push_back(halfSize(s));
    }

    void openFace() {
        // The face worker's engine lives on its own thread in the filter: so it is made and used here.
        onFaceThread([this] { face_ = std::make_unique<FaceRuntime>(models_, ORVANE_BENCH_ORT_PATH); });
    }
    void openGeometry() { geometry_ = geometry::modelEngines(models_, ORVANE_BENCH_ORT_PATH)(false); }
    void openBody() { body_ = std::make_unique<body_shape::Worker>(models_, ORVANE_BENCH_ORT_PATH); }
    void openMulti() { multi_ = std::make_unique<body_multi::MultiWorker>(models_); }

    // Feeds every open worker `frames` frames 33 ms apart, the scenes taking turns every 90 frames.
    void feed(int frames) {
        for (int k = 0; k < frames; ++k) {
            const std::size_t s = (frame_ / 90) % scenes_.size();
            ++frame_;
            at_ += 33ms;
            const auto due = Clock::now() + 33ms;
            if (face_)
                onFaceThread([&] {
                    FaceInput in = scenes_[s];
                    in.generation = 1 + s;
                    in.captureTime = at_;
                    in.frameNumber = frame_;
                    face_->infer(in);
                    if (trimmed_ && (lastRelease_ == Clock::time_point{} || Clock::now() - lastRelease_ >= 60s)) {
                        const auto begin = lastRelease_ = Clock::now();
                        face_detail::releaseFreeHeap();
                        longestRelease_ = std::max(
                            longestRelease_,
                            std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
                    }
                });
            if (geometry_ && frame_ % 3 == 0)
                for (const face_detail::Detection& d : geometry_->detect(scenes_[s])) {
                    geometry::Landmarks landmarks{};
                    double score = 0.0;
                    const face_detail::RotatedRegion region{d.cx, d.cy, 1.5f * std::max(d.w, d.h), 0.0f};
                    geometry_->mesh(scenes_[s], region, landmarks, score);
                }
            const FaceInput& half = halves_[s];
            if (body_) {
                auto input = std::make_shared<body_shape::Input>();
                input->frame = frame_;
                input->captureNs = static_cast<std::int64_t>(face_detail::nanos(at_));
                input->width = input->frameWidth = half.width;
                input->height = input->frameHeight = half.height;
                input->rgba = half.pixels;
                body_->submit(std::move(input));
            }
            if (multi_) {
                std::vector<std::uint8_t> pixels = multi_->spareFrame();
                pixels.assign(half.pixels.begin(), half.pixels.end());
                multi_->submit(std::move(pixels), static_cast<int>(half.width), static_cast<int>(half.height),
                               static_cast<double>(face_detail::nanos(at_)) / 1e9, std::nullopt);
            }
            std::this_thread::sleep_until(due);
        }
    }

    double longestReleaseMs() const { return longestRelease_; }

    void close() {
        multi_.reset();
        body_.reset();
        geometry_.reset();
        onFaceThread([this] { face_.reset(); });
    }

private:
    template <class F>
    void onFaceThread(F&& work) {
        faceThread_.submit(std::forward<F>(work)).get();
    }

    face_detail::TaskPool faceThread_{1};
    std::filesystem::path models_;
    std::vector<FaceInput> scenes_;
    std::vector<FaceInput> halves_;
    bool trimmed_ = false;
    double longestRelease_ = 0.0; // ms, the longest give-back of freed pages
    Clock::time_point lastRelease_{};
    std::unique_ptr<FaceRuntime> face_;
    std::unique_ptr<geometry::Engine> geometry_;
    std::unique_ptr<body_shape::Worker> body_;
    std::unique_ptr<body_multi::MultiWorker> multi_;
    SteadyTime at_ = SteadyTime{} + 10s;
    std::uint64_t frame_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    int seconds = 120;
    bool bounded = false, trimmed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--seconds=", 0) == 0)
            seconds = std::max(0, std::atoi(arg.c_str() + 10));
        else if (arg == "--heap=bounded" || arg == "--heap=trimmed") {
            bounded = true;
            trimmed = arg == "--heap=trimmed";
        } else if (arg != "--heap=default") {
            std::fprintf(stderr, "usage: bench_group_memory [--seconds=120] [--heap=default|bounded|trimmed]\n");
            return 2;
        }
    }
    const std::optional<std::filesystem::path> shared = test::sharedDir();
    if (!shared) {
        std::printf("real models and photos not present\n");
        return 0;
    }
    if (bounded)
        face_detail::boundHeap();
    const std::filesystem::path models = *shared / "models";
    std::vector<FaceInput> scenes;
    for (const bench::Scene s : {bench::kOneFace, bench::kTwoFaces, bench::kFourFaces, bench::kNoFace})
        scenes.push_back(bench::scene(s));
    std::printf("heap %s\n", trimmed ? "bounded and trimmed" : bounded ? "bounded" : "default");
    report("photos decoded");
    loadOrtOnce(models, ORVANE_BENCH_ORT_PATH);
    report("ONNX Runtime loaded");
    Group group(models, std::move(scenes), trimmed);
    group.openFace();
    report("face engine opened");
    group.feed(360);
    report("face engine after 12 s of frames");
    group.openGeometry();
    report("geometry engine opened");
    group.feed(360);
    report("  ... after 12 s of frames");
    group.openBody();
    report("body worker opened");
    group.feed(360);
    report("  ... after 12 s of frames");
    group.openMulti();
    report("multi-person worker opened");
    group.feed(360);
    report("  ... after 12 s of frames");
    for (int done = 0; done < seconds; done += 30) {
        const int block = std::min(30, seconds - done);
        const double cpuBefore = processCpuMs();
        const auto start = Clock::now();
        group.feed(30 * block);
        const double wallMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        report("all together, " + std::to_string(done + block) + " s more");
        // The workers' share of the machine while fed together: the analysis runs on this process's
        // threads only (the face engine at the pace it keeps, the others on frames they can take).
        std::printf("    process CPU %.2f cores, %.1f frames a second fed", (processCpuMs() - cpuBefore) / wallMs,
                    30.0 * block * 1000.0 / wallMs);
        if (trimmed)
            std::printf(", longest release of freed pages %.2f ms", group.longestReleaseMs());
        std::printf("\n");
    }
    group.close();
    report("every worker closed");
    return 0;
}
