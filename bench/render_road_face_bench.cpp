// The filter's render callback per 1920 x 1080 frame with the face worker running on the real face
// models (../shared/models) over a portrait photo, paced at 30 frames a second as OBS would call it:
// the callback's own CPU time (thread CPU clock) and wall time per frame, median, 99th percentile
// and largest, and the heap allocations the callback itself made on warm frames. For comparison the
// same for the colour grade alone and for the picture drawn without the filter. The renderer is made
// to finish each frame outside the timing.
//
// Usage (under xvfb-run): bench_render_road_face [frames] [photo] [face]. Needs the real models;
// "face" as the third argument runs only the face beauty case.
#include "allocation_counter.h"
#include "face_test_support.h"
#include "obs_host.h"

#include "core/filter/filter.h"
#include "core/filter/filter_settings.h"
#include "core/filter/filter_source.h"
#include "core/module/module.h"
#include "core/module/module_files.h"
#include "core/render/render_road.h"
#include "core/session/session.h"
#include "studio/settings/schema.h"

#include <obs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using orvane::test::ObsHost;
using orvane::test::Picture;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWidth = 1920;
constexpr uint32_t kHeight = 1080;
constexpr auto kFrameInterval = std::chrono::microseconds(33333);

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The photo scaled to the frame's height, centred on grey.
Picture framePicture(const fs::path& photoFile) {
    const orvane::FaceInput photo = orvane::test::loadPhoto(photoFile);
    Picture p = Picture::filled(kWidth, kHeight, 96, 96, 96);
    const double scale = static_cast<double>(kHeight) / photo.height;
    const auto w = static_cast<uint32_t>(photo.width * scale);
    const uint32_t x0 = (kWidth - std::min(w, kWidth)) / 2;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < std::min(w, kWidth); ++x) {
            const auto sx = std::min(static_cast<uint32_t>(x / scale), photo.width - 1);
            const auto sy = std::min(static_cast<uint32_t>(y / scale), photo.height - 1);
            const uint8_t* from = &photo.pixels[(size_t{sy} * photo.width + sx) * 4];
            std::copy(from, from + 4, p.at(x0 + x, y));
        }
    return p;
}

struct Summary {
    double median = 0, p99 = 0, largest = 0;
};

Summary summarise(std::vector<double> v) {
    if (v.empty())
        return {};
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5))]; };
    return {at(0.5), at(0.99), v.back()};
}

// Draws frames through the filter (or the source alone) as OBS would, one every 1/30 s.
class Runner {
public:
    Runner() {
        obs_enter_graphics();
        target_ = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
        corner_ = gs_texrender_create(GS_RGBA, GS_ZS_NONE);
        probe_ = gs_stagesurface_create(1, 1, GS_RGBA);
        obs_leave_graphics();
    }
    ~Runner() {
        obs_enter_graphics();
        gs_stagesurface_destroy(probe_);
        gs_texrender_destroy(corner_);
        gs_texrender_destroy(target_);
        obs_leave_graphics();
    }

    struct Frame {
        double cpuMs = 0;
        double wallMs = 0;
        size_t allocations = 0;
    };

    Frame draw(obs_source_t* source, orvane::Filter* filter) {
        Frame out;
        obs_enter_graphics();
        if (orvane::test::beginFlatTarget(target_, kWidth, kHeight)) {
            gs_blend_state_push();
            gs_blend_function(GS_BLEND_ONE, GS_BLEND_ZERO);
            const size_t allocationsBefore = orvane::bench::threadAllocationCount();
            const double cpu0 = threadCpuMs();
            const auto wall0 = Clock::now();
            if (filter)
                orvane::renderFrame(filter);
            else
                obs_source_video_render(source);
            out.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - wall0).count();
            out.cpuMs = threadCpuMs() - cpu0;
            out.allocations = orvane::bench::threadAllocationCount() - allocationsBefore;
            gs_blend_state_pop();
            gs_texrender_end(target_);
            finish();
        }
        obs_leave_graphics();
        return out;
    }

private:
    // Makes the renderer finish the frame: copies one texel of the result and maps it.
    void finish() {
        gs_texrender_reset(corner_);
        if (gs_texrender_begin(corner_, 1, 1)) {
            gs_ortho(0.0f, float(kWidth), 0.0f, float(kHeight), -100.0f, 100.0f);
            gs_texture_t* texture = gs_texrender_get_texture(target_);
            gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
            gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture);
            while (gs_effect_loop(effect, "Draw"))
                gs_draw_sprite(texture, 0, kWidth, kHeight);
            gs_texrender_end(corner_);
        }
        gs_stage_texture(probe_, gs_texrender_get_texture(corner_));
        uint8_t* data = nullptr;
        uint32_t pitch = 0;
        if (gs_stagesurface_map(probe_, &data, &pitch))
            gs_stagesurface_unmap(probe_);
    }

    gs_texrender_t* target_ = nullptr;
    gs_texrender_t* corner_ = nullptr;
    gs_stagesurf_t* probe_ = nullptr;
};

void report(const char* name, const std::vector<Runner::Frame>& frames, const orvane::Filter* filter) {
    std::vector<double> cpu, wall;
    size_t allocating = 0, allocations = 0;
    for (const auto& f : frames) {
        cpu.push_back(f.cpuMs);
        wall.push_back(f.wallMs);
        allocating += f.allocations ? 1u : 0u;
        allocations += f.allocations;
    }
    const Summary c = summarise(cpu), w = summarise(wall);
    std::printf("%-12s %4zu frames  cpu ms med %.3f p99 %.3f max %.3f | wall ms med %.3f p99 %.3f max %.3f | "
                "frames allocating %zu (allocations %zu)",
                name, frames.size(), c.median, c.p99, c.largest, w.median, w.p99, w.largest, allocating, allocations);
    if (filter) {
        const auto& face = filter->session->face;
        std::printf(" | face drawn %llu, inputs %llu, status %d",
                    static_cast<unsigned long long>(face.appliedFrames.load()),
                    static_cast<unsigned long long>(face.captures.load()), face.statusCode.load());
    }
    std::printf("\n");
    std::fflush(stdout);
}

// Paced frames; the warm-up first runs until the face has been drawn (when wanted) and the history
// and textures are full.
std::vector<Runner::Frame> run(Runner& runner, obs_source_t* source, orvane::Filter* filter, int frames,
                               bool waitForFace) {
    const auto deadline = Clock::now() + std::chrono::seconds(90);
    int warm = 0;
    while (Clock::now() < deadline && (warm < 20 || (waitForFace && filter->session->face.appliedFrames.load() == 0))) {
        runner.draw(source, filter);
        std::this_thread::sleep_for(kFrameInterval);
        ++warm;
    }
    std::vector<Runner::Frame> out;
    auto next = Clock::now();
    for (int i = 0; i < frames; ++i) {
        out.push_back(runner.draw(source, filter));
        next += kFrameInterval;
        std::this_thread::sleep_until(next);
    }
    return out;
}

obs_source_t* attach(obs_source_t* source, const std::map<std::string, double>& values) {
    obs_data_t* settings = obs_data_create();
    for (const auto& [key, value] : values)
        orvane::writeSetting(settings, orvane::spec(key), value);
    obs_source_t* filter = ObsHost::instance().attachFilter(source, orvane::kFilterId, settings);
    obs_data_release(settings);
    return filter;
}

// The three cases on one source, each with its own filter.
void measure(ObsHost& host, const fs::path& photo, int frames, bool faceOnly) {
    obs_source_t* source = host.createPictureSource(framePicture(photo));
    Runner runner;
    std::printf("render callback per %ux%u frame at 30 fps on %s (%d timed frames)\n", kWidth, kHeight,
                photo.filename().c_str(), frames);
    const std::map<std::string, double> grade = {{"azure_hue", 30}, {"orange_saturation", 20}};
    if (!faceOnly) {
        report("no filter", run(runner, source, nullptr, frames, false), nullptr);
        obs_source_t* gradeFilter = attach(source, grade);
        auto* gradeObject = static_cast<orvane::Filter*>(obs_obj_get_data(gradeFilter));
        report("grade only", run(runner, source, gradeObject, frames, false), gradeObject);
        obs_source_filter_remove(source, gradeFilter);
        obs_source_release(gradeFilter);
    }

    std::map<std::string, double> beauty = grade;
    beauty.insert({{"uniform_enabled", 1}, {"uniform_strength", 80}}); // skin smoothing
    obs_source_t* beautyFilter = attach(source, beauty);
    auto* beautyObject = static_cast<orvane::Filter*>(obs_obj_get_data(beautyFilter));
    report("face beauty", run(runner, source, beautyObject, frames, true), beautyObject);
    obs_source_filter_remove(source, beautyFilter);
    obs_source_release(beautyFilter);

    obs_source_release(source);
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    const fs::path shared = ORVANE_BENCH_SHARED_DIR;
    const fs::path photo =
        argc > 2 && *argv[2] ? fs::path(argv[2]) : shared / "photos" / "woman_portrait.jpg";
    if (!fs::exists(shared / "models" / "face_detector.onnx") || !fs::exists(photo)) {
        std::fprintf(stderr, "bench_render_road_face: needs the real models and photos in %s\n", shared.c_str());
        return 1;
    }
    ::setenv("OV_FACE_DIR", (shared / "models").c_str(), 1);
    ObsHost& host = ObsHost::instance();
    host.setEcho(false);
    host.runUiTasks();
    orvane::setDataDirectory(ORVANE_BENCH_DATA_DIR);
    orvane::setBinaryDirectory(fs::path(ORVANE_BENCH_ORT_PATH).parent_path().string());
    orvane::moduleLoad();

    measure(host, photo, frames, argc > 3 && std::string(argv[3]) == "face");
    std::fflush(stdout);
    host.shutdown();
    return 0;
}

