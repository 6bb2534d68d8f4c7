#pragma once
// The object behind one instance of the filter in OBS: its session, its effects and parameter
// table, its workers and the graphics objects render uses. Created by the source's create
// callback, freed by its destroy callback.

#include "body/body_worker.h"
#include "core/filter/panel_state.h"
#include "core/render/render_road.h"
#include "core/session/session.h"
#include "face/presence.h"

#include <obs.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace orvane {

struct Filter {
    obs_source_t* source = nullptr;            // the filter source, not owned
    std::shared_ptr<Session> session;          // shared with panels and queued tasks
    std::shared_ptr<PanelState> panelState;    // also entered in panelStates
    gs_effect_t* effect = nullptr;             // graphics: main effect
    gs_effect_t* captureEffect = nullptr;      // graphics: capture effect
    gs_texrender_t* captureTexrender = nullptr;
    std::map<std::string, gs_eparam_t*> params; // every main-effect parameter render uploads
    std::unique_ptr<body_shape::Worker> bodyWorker;
    gs_texrender_t* bodyTexrender = nullptr;
    std::filesystem::path modelDir;            // face model folder; empty when none was found
    gs_texrender_t* geometryTexrender = nullptr;
    std::shared_ptr<ov_live::SoloGate> soloGate; // presence gate shared by render and the face workers
    std::atomic<bool> lineESlim{false};        // written by update, read by render
    RenderRoadState road;                      // graphics thread only: the render road's own state
};

// The effect parameters this filter needs beside those of its uniforms, in lookup order.
const std::vector<std::string>& fixedEffectParameters();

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

} // namespace orvane
