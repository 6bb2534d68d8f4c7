#pragma once
// The per-filter state shared between the filter object, render, update, the panels and tasks
// queued to OBS's UI thread. It binds the filter to its OBS sources by weak reference and
// refuses every write once that binding is no longer valid (filter removed or moved, scene
// collection changed); it is never revived.

#include "core/session/face_diagnostics.h"
#include "core/session/render_diagnostics.h"
#include "core/session/render_input.h"
#include "core/session/settings_reads.h"
#include "diagnostics/face_timing.h"
#include "diagnostics/perf_diagnostics.h"
#include "studio/edits/edit_reconciler.h"
#include "studio/edits/studio_snapshot.h"
#include "studio/frame/still_frame.h"
#include "studio/settings/model.h"

#include <obs.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvane {

namespace anchor {
class Runtime;
}

struct DisplayIdentity {
    std::string sourceName;
    std::string filterName;
    bool filterEnabled = false;
};

struct RenderStatus {
    uint64_t publication = 0;
    uint8_t outcome = 0; // 0 pending, 1 graded, 2 passthrough, 3 blocked
};

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // --- Binding to the OBS sources ---
    // Set once by create (OBS UI thread) before the session is shared; read by every thread.
    obs_weak_source_t* filterRef = nullptr;
    uint64_t epoch = 0;
    // Bound lazily by bindParent (OBS UI thread); read through BoundSources on the UI threads.
    obs_weak_source_t* parentRef = nullptr;
    // Cleared once by invalidate (any thread), never set again; read by every thread.
    std::atomic<bool> valid{true};

    // --- Published render input ---
    // Written by update (OBS's graphics thread), read by render and the panels without waiting.
    RenderInputSlot renderInput;
    // Written by render only; read anywhere.
    RenderDiagnostics render;
    FaceDiagnostics face;
    // Timing rings and the render status word; its own short lock inside.
    PerfDiagnostics perf;
    // The face pipeline's timing rings; its own short lock inside.
    face_timing::Recorder faceTiming;

    // --- Requests between the panels and render (each an independent atomic) ---
    std::atomic<uint64_t> frameGeneration{0}; // still-frame requests: bumped by the panel UI thread
    std::atomic<uint64_t> pendingFrame{0};    // the request render should serve; 0 none
    std::atomic<uint64_t> grabUntil{0};       // panel: steady ms until which render keeps face geometry
    std::atomic<bool> liveSolo{false};        // update and setLiveMode write, render reads
    std::atomic<int32_t> replayRequest{0};    // property button writes, render takes
    std::atomic<int32_t> replayState{0};      // the replay recorder writes, the buttons read
    std::atomic<int32_t> previewMode{0};      // panel writes (hold-to-compare), render reads
    std::atomic<uint64_t> previewUntil{0};
    std::atomic<uint64_t> panelLease{0}; // panel: steady ms until which render keeps face analysis on
    std::atomic<int64_t> boundFace{-1};  // panel: face track to bind point refinement to; render takes

    // --- The settings side: guarded by the session mutex ---
    // Held by the panels' reads and writes of the filter's settings and by the still-frame slot,
    // never by render. Update never waits on it: it notes what it read (noteSettings) and only
    // tries the mutex to pass that on at once.
    std::mutex mutex;
    EditReconciler reconciler;    // guarded; everything noted reaches it first (observeNoted)
    std::shared_ptr<Frame> frame; // guarded: the still frame render captured for the panel
    int32_t frameTurns = -1;      // guarded: quarter turns of the parent at the request

    // Panel writes of the filter's settings: counted under the mutex just before each write; read
    // anywhere.
    std::atomic<uint64_t> settingsWrites{0};

    // Streamer profile state (its own lock inside); shared with queued UI tasks.
    std::shared_ptr<anchor::Runtime> profileRuntime;

    // The binding check: valid, both sources still exist and are not removed, the epoch is
    // current and the filter still filters that parent. Invalidates on failure.
    bool alive();
    // Binds the parent lazily (OBS UI thread), then alive(). False without invalidating when the
    // session is already invalid, of an old epoch, or its filter has no parent yet.
    bool bindParent();
    // valid = false, frameGeneration + 1, pendingFrame = 0; returns the previous pendingFrame.
    uint64_t invalidate() noexcept;

    // Still-frame handshake with render (panel UI thread).
    uint64_t requestFrame();
    void cancelFrame();

    // The newest publication and whether render drew it (panel threads).
    RenderStatus renderStatus();

    // The filter's colour state for a panel; writes the revision a later write must quote.
    StudioSnapshot studioSnapshot(uint64_t* revision);
    // applySession on this session.
    bool applyStudio(const Model& model, const std::optional<StudioExtra>& extra, uint64_t revision);
    // Which scene collection, source, filter and scenes this filter belongs to (OBS UI thread).
    Association association();

    // Writes "ov_live_mode" ("solo" or "group").
    void setLiveMode(bool solo);

    // Update's read of the settings, made after settingsWrites read writesBefore; any thread, never
    // waits. Queued until the next observeNoted.
    void noteSettings(HostState state, uint64_t writesBefore);
    // Lets the reconciler observe every noted read, oldest first. A read made before a panel write
    // is left out: the panel observed its own read-back after that write, which is newer. The
    // caller holds the mutex.
    void observeNoted();

private:
    friend class BoundSources;
    SettingsReads settingsReads_;
};

// Strong references to the session's filter and parent for the length of one operation.
class BoundSources {
public:
    explicit BoundSources(const Session& session);
    ~BoundSources();
    BoundSources(const BoundSources&) = delete;
    BoundSources& operator=(const BoundSources&) = delete;

    // The binding check on these references.
    bool check(const Session& session) const;
    obs_source_t* filter() const { return filter_; }
    obs_source_t* parent() const { return parent_; }

private:
    obs_source_t* filter_ = nullptr;
    obs_source_t* parent_ = nullptr;
};

DisplayIdentity displayIdentity(const std::shared_ptr<Session>& session);

// The single writer of a filter's settings from the panel: binding check, session mutex, revision
// check, changed keys only. True when applied (or nothing to apply) and the revision is still
// current afterwards; false for a stale revision, with nothing written.
bool applySession(Session& session, const Model& model, const std::optional<StudioExtra>& extra, uint64_t revision);

// Runs task on OBS's UI thread: directly when already there, else synchronously through the web
// panel's frontend dispatcher. Throws `stopped` when the dispatcher refused, `notRun` when the
// task did not run; an exception of the task is rethrown.
void onFrontendUi(const std::function<void()>& task, const char* stopped, const char* notRun);

// Steady-clock milliseconds.
uint64_t steadyMs();

} // namespace orvane
