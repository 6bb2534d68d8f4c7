#pragma once
// The per-filter state shared between the filter object, render, update, the panels and tasks
// queued to OBS's UI thread. It binds the filter to its OBS sources by weak reference and
// refuses every write once that binding is no longer valid (filter removed or moved, scene
// collection changed); it is never revived.

#include "core/render/uniforms.h"
#include "diagnostics/perf_diagnostics.h"
#include "diagnostics/runtime_report.h"
#include "studio/edits/edit_reconciler.h"
#include "studio/settings/luts.h"
#include "studio/settings/model.h"
#include "studio/schemes/scheme.h"
#include "studio/settings/schema.h"
#include "studio/frame/still_frame.h"
#include "studio/settings/studio_extra.h"
#include "studio/edits/studio_snapshot.h"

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

    // Binding: the filter (set once by create) and the parent it filters (bound lazily).
    obs_weak_source_t* filterRef = nullptr;
    obs_weak_source_t* parentRef = nullptr;
    uint64_t epoch = 0;

    std::atomic<bool> valid{true};
    std::atomic<uint64_t> frameGeneration{0};
    std::atomic<uint64_t> pendingFrame{0};
    std::atomic<uint64_t> grabUntil{0};
    std::atomic<int64_t> boundFace{-1};
    std::atomic<bool> liveSolo{false};
    std::atomic<int32_t> liveState{0};
    std::atomic<uint64_t> liveStateAtMs{0};

    std::mutex mutex; // the session mutex: guards the fields marked "guarded"
    Values values = defaults();                 // guarded: settings values last applied by update
    StudioExtra extra = studioDefaults();        // guarded: extra block last applied by update
    StudioLutCache lutCache;                     // guarded
    SlotFlags occupied{};                        // guarded
    std::shared_ptr<const Uniforms> uniforms;    // guarded: the effect values last published

    PerfDiagnostics perf;
    // Last render outcome: 0 not observed, 1 passthrough, 2 graded_submitted, 3 input_begin_failed,
    // 4 lut_fallback, 5 exception_fallback, 6 blocked_passthrough. Written by render.
    std::atomic<int32_t> renderState{0};
    // Render diagnostics, written by render only.
    std::atomic<uint32_t> sourceWidth{0};
    std::atomic<uint32_t> sourceHeight{0};
    std::atomic<bool> faceRectInitialized{false};
    std::atomic<bool> lutReady{false};
    std::atomic<uint64_t> drawSubmissions{0};

    // Face-pipeline facts written by render (panelLease by the panel) and read without the
    // session mutex.
    std::atomic<int32_t> faceStatusCode{0};
    std::atomic<int32_t> faceCount{0};
    std::atomic<int32_t> faceError{0};
    std::atomic<uint32_t> detectedCount{0}, rejectedCount{0}, limitedCount{0}, detectorPasses{0}, meshAttempts{0};
    std::atomic<double> bestMeshPresence{0}, minAcceptedMeshPresence{0};
    std::atomic<uint32_t> smallRejected{0}, presenceRejected{0}, geometryRejected{0}, semanticFacesRejected{0};
    std::atomic<uint64_t> activeSkinPixels{0};
    std::atomic<bool> beautyEnabled{false};
    std::atomic<bool> workerBusy{false};
    std::atomic<uint64_t> panelLease{0};
    std::atomic<uint64_t> faceStagedAtMs{0};
    std::atomic<uint64_t> renderSeenAtMs{0};
    std::atomic<double> inferenceMs{0}, captureMs{0}, capturePeakMs{0}, maskAgeMs{0}, inferencePeakMs{0},
        inferenceInputAgeMs{0}, revalidationMs{0};
    std::atomic<uint64_t> identicalInputRevalidations{0};
    std::atomic<bool> inputRevalidated{false}, roiTracked{false};
    std::atomic<uint64_t> captures{0}, appliedFrames{0}, staleFrames{0}, fadedFrames{0}, semanticRejectedPixels{0};
    std::atomic<uint32_t> orientationQuarterTurns{0}, orientationProbes{0};
    std::atomic<bool> skinToneGuard{false};
    std::atomic<int32_t> sourceKind{0};
    std::atomic<uint32_t> obsVersion{0};
    std::atomic<int32_t> gpuState{0};
    std::atomic<double> skinHueDegrees{-1};
    std::atomic<uint64_t> surroundingSkinPixels{0}, bodySkinPixels{0}, zoneSkinPixels{0}, motionCompensatedFrames{0};
    std::atomic<uint32_t> toneFaces{0};
    std::atomic<double> motionShiftPx{0};

    std::atomic<int32_t> replayRequest{0};
    std::atomic<int32_t> replayState{0};
    std::atomic<int32_t> previewMode{0};
    std::atomic<uint64_t> previewUntil{0};

    uint64_t publication = 0;                              // guarded
    std::chrono::steady_clock::time_point publishedAt{};   // guarded
    std::shared_ptr<Frame> frame;                          // guarded
    int32_t frameTurns = -1;                               // guarded
    EditReconciler reconciler;                             // guarded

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

    RenderStatus renderStatus();

    // The filter's colour state for a panel; writes the revision a later write must quote.
    StudioSnapshot studioSnapshot(uint64_t* revision);
    // applySession on this session.
    bool applyStudio(const Model& model, const std::optional<StudioExtra>& extra, uint64_t revision);
    // Which scene collection, source, filter and scenes this filter belongs to (OBS UI thread).
    Association association();

    // Writes "ov_live_mode" ("solo" or "group").
    void setLiveMode(bool solo);

private:
    friend class BoundSources;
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

// What the runtime diagnostics report says of this session's filter.
orvane_diagnostic::FilterFacts reportFacts(const Session& session);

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
