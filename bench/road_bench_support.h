#pragma once
// What the benchmarks of the filter's render callback share: the module loaded into the headless
// OBS, a 1080p picture, a stand-in body engine, the calling thread's CPU clock, and a way to make
// the software renderer finish a frame outside the timing. Run under xvfb-run.
#include "body/body_worker.h"
#include "obs_host.h"

#include <obs.h>

#include <cstdint>
#include <memory>

namespace orvane::bench {

inline constexpr uint32_t kRoadWidth = 1920;
inline constexpr uint32_t kRoadHeight = 1080;

// Loads the module once, with the project's data folder and Debian's OBS as the host program.
bool loadPluginOnce();
// A kRoadWidth x kRoadHeight picture of colour ramps.
test::Picture rampPicture();
// A body worker whose engine answers every input with one standing body in the middle.
std::unique_ptr<body_shape::Worker> standingBody();
// CPU time of the calling thread, in milliseconds.
double threadCpuMsNow();

// A target a frame is drawn into, and what makes the renderer finish drawing it.
class FrameTarget {
public:
    FrameTarget(); // inside the graphics context
    ~FrameTarget();
    FrameTarget(const FrameTarget&) = delete;
    FrameTarget& operator=(const FrameTarget&) = delete;

    // Begins the target (kRoadWidth x kRoadHeight, cleared, blend one/zero); false when it cannot.
    bool begin();
    // Ends it, then copies one texel of the result and maps it, so the frame is finished.
    void finish();

private:
    gs_texrender_t* target_ = nullptr;
    gs_texrender_t* corner_ = nullptr;
    gs_stagesurf_t* probe_ = nullptr;
};

} // namespace orvane::bench
