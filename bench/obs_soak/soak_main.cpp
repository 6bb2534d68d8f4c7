// Headless OBS soak: OBS's own video thread renders a synthetic source (or a photo) at the chosen size and rate
// with each filter in turn (by default a minimal pass-through filter, then this project's filter
// with a colour grade), before and after one settings update. Reports per phase OBS's rendered,
// lagged and skipped frames, its average frame time, and the filter's render callback time
// (median and 99th percentile), with the process's CPU time per drawn frame (renderer threads
// included; far less disturbed by other programs than wall time). A benchmark, not a test: run
// under xvfb-run, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_obs_soak --seconds=60
#include "callback_timer.h"
#include "obs_host.h"
#include "shader_compiles.h"
#include "soak_options.h"
#include "soak_scene.h"
#include "soak_settings.h"
#include "timed_filters.h"
#include "video_counters.h"

#include "core/filter/filter.h"
#include "core/module/module.h"
#include "core/module/module_files.h"
#include "gates/host_check.h"

#include <obs.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <thread>

namespace {

using namespace orvane::soak;

// The face pipeline's counts of the project's filter, to report what a phase did with faces.
struct FaceCounts {
    uint64_t drawn = 0;
    uint64_t inputs = 0;
    int32_t status = 0;
};

FaceCounts faceCounts(const SoakScene& scene, FilterKind kind) {
    const auto* filter = kind == FilterKind::Prismo ? static_cast<const orvane::Filter*>(scene.filterData()) : nullptr;
    if (!filter || !filter->session)
        return {};
    const orvane::FaceDiagnostics& face = filter->session->face;
    return {face.appliedFrames.load(), face.captures.load(), face.statusCode.load()};
}

void printPhase(const SoakOptions& options, FilterKind kind, const char* phase, const PhaseCounters& counters,
                const CallbackSummary& callback, uint64_t rawFrames, const FaceCounts& faces,
                const ShaderCompiles& compiles) {
    std::printf("filter=%s preset=%s phase=%s size=%ux%u fps=%u rendered=%u lagged=%u output_frames=%u "
                "output_skipped=%u raw_frames=%llu obs_frame_ms_mean=%.2f obs_frame_ms_worst=%.2f "
                "callback_frames=%zu callback_ms_median=%.3f callback_ms_p99=%.3f callback_ms_max=%.3f "
                "callback_cpu_ms_median=%.3f callback_cpu_ms_p99=%.3f callback_cpu_ms_max=%.3f "
                "callback_allocating_frames=%zu callback_allocations=%zu face_drawn_frames=%llu face_inputs=%llu "
                "face_status=%d process_cpu_ms_per_frame=%.1f process_cores=%.2f worker_cores=%.2f shader_compiles_per_s=%.1f "
                "callback_shader_compiles_per_s=%.1f\n",
                filterName(kind), kind == FilterKind::Prismo ? options.preset.c_str() : "-", phase, options.width,
                options.height, options.fps, counters.renderedFrames, counters.laggedFrames, counters.outputFrames,
                counters.skippedFrames, static_cast<unsigned long long>(rawFrames), counters.meanFrameMs,
                counters.worstFrameMs, callback.frames, callback.medianMs, callback.p99Ms, callback.maxMs,
                callback.cpuMedianMs, callback.cpuP99Ms, callback.cpuMaxMs, callback.allocatingFrames,
                callback.allocations, static_cast<unsigned long long>(faces.drawn),
                static_cast<unsigned long long>(faces.inputs), faces.status,
                callback.frames > 0 ? counters.processCpuMs / static_cast<double>(callback.frames) : 0.0,
                counters.processCpuMs / (1000.0 * options.phaseSeconds),
                counters.workerCpuMs / (1000.0 * options.phaseSeconds),
                static_cast<double>(compiles.total) / options.phaseSeconds,
                static_cast<double>(compiles.inCallback) / options.phaseSeconds);
    std::fflush(stdout);
}

void soakFilter(const SoakOptions& options, SoakScene& scene, FilterKind kind) {
    const FilterSettings settings = *presetSettings(options.preset);
    scene.attach(kind, settings);
    std::this_thread::sleep_for(std::chrono::duration<double>(options.warmupSeconds));
    renderCallbackTimer().take();
    takeShaderCompiles();
    renderCallbackTimer().traceAllocations(true);

    uint64_t raw = scene.rawFramesReceived();
    FaceCounts start = faceCounts(scene, kind);
    const PhaseCounters before = measurePhase(options.phaseSeconds);
    FaceCounts end = faceCounts(scene, kind);
    printPhase(options, kind, "before_update", before, renderCallbackTimer().take(), scene.rawFramesReceived() - raw,
               {end.drawn - start.drawn, end.inputs - start.inputs, end.status}, takeShaderCompiles());

    if (options.settingsUpdate) {
        raw = scene.rawFramesReceived();
        start = faceCounts(scene, kind);
        scene.update(afterEdit(settings)); // the update itself falls inside this phase
        const PhaseCounters after = measurePhase(options.phaseSeconds);
        end = faceCounts(scene, kind);
        printPhase(options, kind, "after_update", after, renderCallbackTimer().take(), scene.rawFramesReceived() - raw,
                   {end.drawn - start.drawn, end.inputs - start.inputs, end.status}, takeShaderCompiles());
    }
    renderCallbackTimer().traceAllocations(false);
    scene.detach();
}

int run(const SoakOptions& options) {
    orvane::test::ObsHost& host = orvane::test::ObsHost::instance();
    host.setEcho(false);
    orvane::setDataDirectory(ORVANE_BENCH_DATA_DIR);
    if (!options.faceModels.empty()) {
        ::setenv("OV_FACE_DIR", options.faceModels.c_str(), 1);
        orvane::setBinaryDirectory(std::filesystem::path(ORVANE_BENCH_ORT_PATH).parent_path().string());
    }
    orvane_host::setProgramImageForTestHost("/usr/bin/obs"); // this program stands in for OBS
    if (!orvane::moduleLoad()) {
        std::fprintf(stderr, "the module did not load\n");
        return 1;
    }
    registerTimedFilters();
    {
        SoakScene scene(options);
        for (FilterKind kind : options.filters) {
            soakFilter(options, scene, kind);
            host.clearLog();
        }
    }
    orvane::moduleUnload();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    SoakOptions options;
    try {
        options = parseSoakOptions(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n%s", error.what(), usage().c_str());
        return 2;
    }
    if (options.help) {
        std::printf("%s", usage().c_str());
        return 0;
    }
    int code = 1;
    try {
        code = run(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "soak failed: %s\n", error.what());
    }
    std::fflush(stdout);
    if (orvane::test::ObsHost* host = orvane::test::ObsHost::existing())
        host->shutdown();
    return code;
}
