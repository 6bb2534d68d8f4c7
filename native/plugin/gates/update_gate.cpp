// The update gate's lifecycle: the switch on the configured trust, module load's state folder
// work, output tracking from frontend events, the worker's start at finished loading, the one-time
// release and the stop on unload.
#include "gates/update_gate.h"

#include "gates/gate_runtime.h"
#include "gates/gate_state_folder.h"
#include "gates/gate_window_run.h"
#include "gates/output_mask.h"
#include "gates/update_notice.h"

#include <obs-frontend-api.h>
#include <obs-module.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ov::gate {
namespace {

// Switches the update check on or off and holds the one state object that the OBS event calls, the
// filter and the worker thread share. Load records facts about earlier runs, finished loading
// starts the worker, and an output start or an internal error releases a hold for the rest of the
// session. The flags and the output mask are atomics because several threads may use them.
// started, worker and load are plain members, so load has to be filled before the worker starts.
struct GateState {
    std::thread worker;
    bool started = false;
    std::atomic<bool> stopping{false};
    std::mutex stopMutex;
    std::condition_variable stopSignal;
    std::atomic<bool> blocked{false};
    std::atomic<bool> releasedForSession{false};
    std::atomic<uint32_t> outputs{0};
    LoadFacts load;
};

GateState& state() {
    static GateState gate;
    return gate;
}

bool gateOn() {
    return !environment().trust().keys.empty();
}

// The bit is set before blocked is read. Code that sets blocked and then reads the mask therefore
// cannot miss an output start that still saw blocked as false.
void outputStarted(uint32_t bit) {
    state().outputs.fetch_or(bit);
    if (state().blocked.load())
        release("output_started");
}

// Builds the same bit mask that events maintain: streaming with the virtual camera gives 1 | 4 =
// 5.
uint32_t obsActiveOutputs() {
    return (obs_frontend_streaming_active() ? kOutputStreaming : 0u) |
           (obs_frontend_recording_active() ? kOutputRecording : 0u) |
           (obs_frontend_virtualcam_active() ? kOutputVirtualCamera : 0u);
}

void finishedLoading() {
    GateState& gate = state();
    if (gate.started)
        return;
    // Set before the thread is created and not reset on unload, so a repeated event cannot assign
    // over a joinable std::thread, which would terminate the process.
    gate.started = true;
    // Outputs that were already running are added before the worker starts, so its decision counts
    // them too.
    const uint32_t active = environment().activeOutputs ? environment().activeOutputs() : obsActiveOutputs();
    for (const uint32_t bit : {kOutputStreaming, kOutputRecording, kOutputVirtualCamera})
        if (active & bit)
            outputStarted(bit);
    try {
        // The time passed here is the zero point for the worker's decision time and its
        // enforcement limit.
        gate.worker = std::thread(runWorker, std::chrono::steady_clock::now());
    } catch (...) {
        release("internal_error");
    }
}

} // namespace

GateEnvironment& environment() {
    static GateEnvironment env = [] {
        GateEnvironment made;
        made.stateFolder = stateDirectory;
        made.window = [](const Manifest& manifest) { runWindow(manifest); };
        made.manifestUrl =
            "https://" + account::buildNoticeSettings().releaseHost + "/releases/update/norlite-color.json";
        return made;
    }();
    return env;
}

void moduleLoad() {
    if (!gateOn())
        return;
    GateState& gate = state();
    // A stop flag left set would make pause return at once and end the worker before it decides.
    gate.stopping.store(false);
    try {
        const LoadRecord record = loadStateFolder(environment().stateFolder(), ::getpid());
        gate.load = {record.previousUnclean, record.attemptedVersion};
    } catch (...) {
        // A folder that cannot be used never leads to enforcement in this run.
        gate.load.previousUnclean = true;
    }
}

void moduleUnload() noexcept {
    GateState& gate = state();
    {
        // Setting the flag under the mutex used by pause closes the gap between its predicate
        // check and its sleep; otherwise the notification could be lost and the join would wait
        // out the full pause.
        std::lock_guard lock(gate.stopMutex);
        gate.stopping.store(true);
    }
    gate.blocked.store(false);
    gate.stopSignal.notify_all();
    try {
        // The exit event and module unload may both get here; after the first join the thread is
        // no longer joinable.
        if (gate.worker.joinable())
            gate.worker.join();
    } catch (...) {
    }
}

void frontendEvent(int event) noexcept {
    try {
        if (!gateOn())
            return;
        GateState& gate = state();
        switch (event) {
        case OBS_FRONTEND_EVENT_STREAMING_STARTING:
        case OBS_FRONTEND_EVENT_STREAMING_STARTED:
            outputStarted(kOutputStreaming);
            break;
        case OBS_FRONTEND_EVENT_RECORDING_STARTING:
        case OBS_FRONTEND_EVENT_RECORDING_STARTED:
            outputStarted(kOutputRecording);
            break;
        case OBS_FRONTEND_EVENT_VIRTUALCAM_STARTED:
            outputStarted(kOutputVirtualCamera);
            break;
        case OBS_FRONTEND_EVENT_STREAMING_STOPPED:
        case OBS_FRONTEND_EVENT_RECORDING_STOPPED:
        case OBS_FRONTEND_EVENT_VIRTUALCAM_STOPPED:
            gate.outputs.store(nextOutputMask(gate.outputs.load(), event));
            break;
        case OBS_FRONTEND_EVENT_EXIT: {
            // The worker is joined before this process's marker is removed. The error_code
            // overload keeps a failed removal from throwing.
            moduleUnload();
            std::error_code ignored;
            std::filesystem::remove(environment().stateFolder() / markerName(::getpid()), ignored);
            break;
        }
        case OBS_FRONTEND_EVENT_FINISHED_LOADING:
            finishedLoading();
            break;
        default:
            break;
        }
    } catch (...) {
        release("internal_error");
    }
}

bool blocks() noexcept {
    return state().blocked.load();
}

uint32_t outputMask() noexcept {
    return state().outputs.load();
}

void release(const char* reason) noexcept {
    GateState& gate = state();
    // exchange returns the earlier value, so just the first release is logged.
    const bool wasReleased = gate.releasedForSession.exchange(true);
    gate.blocked.store(false);
    if (!wasReleased)
        note(std::string("released: ") + reason);
}

bool pause(std::chrono::milliseconds duration) {
    GateState& gate = state();
    const auto deadline = std::chrono::steady_clock::now() + duration;
    std::unique_lock lock(gate.stopMutex);
    // The predicate form returns whether stopping is set: true from pause means the whole duration
    // passed, false means unload cut it short.
    return !gate.stopSignal.wait_until(lock, deadline, [&] { return gate.stopping.load(); });
}

void note(const std::string& text) noexcept {
    blog(LOG_INFO, "[Norlite update] %s", text.c_str());
}

bool stopping() noexcept {
    return state().stopping.load();
}

bool releasedForSession() noexcept {
    return state().releasedForSession.load();
}

void setBlocked(bool value) noexcept {
    state().blocked.store(value);
}

LoadFacts loadFacts() {
    return state().load;
}

} // namespace ov::gate
