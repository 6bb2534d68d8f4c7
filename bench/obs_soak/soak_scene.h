#pragma once
// The soak's OBS set-up: video at the chosen size and rate, one picture source (synthetic, or a photo) filling a
// scene that is OBS's output, an optional raw video output that takes every frame (as a stream or
// recording would), and the filter under test on the source.

#include "soak_options.h"
#include "soak_settings.h"

#include <atomic>
#include <cstdint>

struct obs_source;
struct obs_scene;
struct video_data;

namespace orvane::soak {

class SoakScene {
public:
    // Resets OBS's video to the options' size and rate and builds the scene; throws
    // std::runtime_error when OBS refuses.
    explicit SoakScene(const SoakOptions& options);
    ~SoakScene();
    SoakScene(const SoakScene&) = delete;
    SoakScene& operator=(const SoakScene&) = delete;

    // Puts a filter of this kind on the source (replacing the previous one); FilterKind::None
    // leaves the source bare.
    void attach(FilterKind kind, const FilterSettings& settings);
    // Updates the attached filter's settings as an edit from the panel or properties would.
    void update(const FilterSettings& settings);
    void detach();

    uint64_t rawFramesReceived() const { return rawFrames_.load(); }
    // The attached filter's object (the project's filter), or null.
    void* filterData() const;

private:
    static void onRawFrame(void* param, ::video_data* frame);

    obs_source* picture_ = nullptr;
    obs_scene* scene_ = nullptr;
    obs_source* filter_ = nullptr;
    bool rawOutput_ = false;
    std::atomic<uint64_t> rawFrames_{0};
};

} // namespace orvane::soak
