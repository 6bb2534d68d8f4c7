#pragma once
// The object behind one instance of the filter in OBS: its session, its effects and parameter
// table, its workers and the graphics objects render uses. Created by the source's create
// callback, freed by its destroy callback.

#include "body/body_worker.h"
#include "core/filter/panel_state.h"
#include "core/render/frame/road_state.h"
#include "core/render/replay/replay_crops.h"
#include "core/render/uploads/grade_table.h"
#include "core/session/session.h"
#include "diagnostics/replay/recorder.h"
#include "face/face_worker.h"
#include "face/presence.h"
#include "geometry/smooth_face_worker.h"
#include "studio/settings/luts.h"

#include <obs.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace orvane {

// Made and freed on OBS's UI thread (create, destroy); between the two, each member says which
// threads touch it.
struct Filter {
    obs_source_t* source = nullptr;             // set by create; the filter source, not owned
    std::shared_ptr<Session> session;           // set by create; shared with panels and queued tasks
    std::shared_ptr<PanelState> panelState;     // set by create; also entered in panelStates
    gs_effect_t* effect = nullptr;              // graphics thread: main effect
    gs_effect_t* captureEffect = nullptr;       // graphics thread: capture effect
    gs_texrender_t* captureTexrender = nullptr; // graphics thread
    EffectHandles params{};                     // set by create: one handle per main-effect parameter, in list order
    std::unique_ptr<FaceWorker> faceWorker;     // set by create; render submits and reads, the worker publishes
    replay::Recorder recorder{std::make_unique<replay::ObsCropGraphics>()}; // graphics thread: the replay self-test
    std::unique_ptr<body_shape::Worker> bodyWorker;     // set by create; render submits, the worker publishes
    gs_texrender_t* bodyTexrender = nullptr;            // graphics thread
    std::filesystem::path modelDir;                     // set by create: face model folder; empty when none was found
    std::unique_ptr<SmoothFaceWorker> smoothFaceWorker; // made by render on first need; render feeds and picks
    gs_texrender_t* geometryTexrender = nullptr;        // graphics thread
    std::shared_ptr<ov_live::SoloGate> soloGate; // presence gate shared by render and the face workers (own lock)
    std::atomic<bool> lineESlim{false};          // written by update, read by render
    StudioLutCache lutCache;                     // update only: the curve tables of the last extra block
    GradeTableCache gradeTables;                 // update only: the Grade techniques' tables of the last values
    RenderRoadState road;                        // graphics thread only: the render road's own state
};

// Source callbacks.
void* createFilter(obs_data_t* settings, obs_source_t* source);
void destroyFilter(void* data);
uint32_t filterWidth(void* data);
uint32_t filterHeight(void* data);

// Enters the pass-through failure state (1 effect missing, 2 effect incomplete). Never throws.
void failEffect(Filter& filter, int32_t code) noexcept;
// Releases every graphics object of the filter; inside the graphics context.
void releaseGpu(Filter& filter) noexcept;

// The face model folder: OV_FACE_DIR when set and not empty, else the module's "face" folder.
std::filesystem::path faceModelFolder();
// The ONNX Runtime library the face analysis loads: libonnxruntime.so.1 in the face model folder
// (the installed layout), else beside the module's binary (the build tree; empty when the
// module's folder is unknown: the face runtime then looks in the model folder).
std::filesystem::path onnxRuntimeLibrary();

} // namespace orvane
