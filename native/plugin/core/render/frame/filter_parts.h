#pragma once
// What the render road's steps use of their filter, and nothing more: its source, its effects and
// the main effect's parameter handles, its workers (the face geometry worker is made by the road on
// first need), the texture renderers the workers' inputs are drawn into, the replay recorder and
// the few switches the steps read. The conductor fills it from the filter at the start of a call.
// Graphics thread only; lives for one call.

#include "core/render/effect/effect_params.h"

#include <obs.h>

#include <atomic>
#include <filesystem>
#include <memory>

namespace body_shape {
class Worker;
}
namespace ov_live {
class SoloGate;
}

namespace orvane {
namespace replay {
class Recorder;
}

class FaceWorker;
class Session;
class SmoothFaceWorker;

struct FilterParts {
    const void* hubOwner; // the filter: its key in the person hub
    obs_source_t* source;
    const std::shared_ptr<Session>& session; // for tasks queued to OBS's UI thread
    gs_effect_t* effect;
    gs_effect_t* captureEffect;
    gs_texrender_t* captureTexrender;
    gs_texrender_t* bodyTexrender;
    gs_texrender_t* geometryTexrender;
    const EffectHandles& params;
    const std::unique_ptr<FaceWorker>& faceWorker;
    const std::unique_ptr<body_shape::Worker>& bodyWorker;
    std::unique_ptr<SmoothFaceWorker>& smoothFaceWorker;
    const std::filesystem::path& modelDir;         // empty when no face model folder was found
    std::filesystem::path (*onnxRuntimeLibrary)(); // where a worker made by the road loads its runtime
    const std::shared_ptr<ov_live::SoloGate>& soloGate;
    replay::Recorder& recorder;
    const std::atomic<bool>& lineESlim;
};

} // namespace orvane
