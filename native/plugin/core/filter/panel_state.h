#pragma once
// The small per-filter record shared with properties, render and the notice provider.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace orvane {

// The atomics are written by create/update/render (named per member) and read from any thread.
struct PanelState {
    std::atomic<int32_t> effectFailure{
        0}; // create and render: 0 ready, 1 main effect not loaded, 2 effect lacks parameters
    std::atomic<int32_t> bodyState{0};    // render
    std::atomic<int32_t> renderRate{0};   // render: frames per second over the last second
    std::atomic<int64_t> lastRenderMs{0}; // render
    int32_t rateFrames = 0;               // render thread only
    int64_t rateWindowStartMs = 0;        // render thread only
};

// From the address of a Session to its filter's panel state. Entered by create and removed by
// destroy (OBS UI thread), looked up by the notice provider (any thread), all under the mutex.
inline std::mutex panelStatesMutex;
inline std::map<const void*, std::shared_ptr<PanelState>> panelStates;

std::shared_ptr<PanelState> panelStateOf(const void* session);

} // namespace orvane
