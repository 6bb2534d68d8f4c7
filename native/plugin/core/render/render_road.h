#pragma once
// The filter's video render callback: on OBS's graphics thread, every frame decides which
// analysis pipelines it needs, uploads every parameter of the main effect and draws the source
// through it. It never waits for anything, and any failure falls back to the untouched picture.

#include "core/render/effect_upload.h"

#include <obs.h>

#include <cstdint>
#include <string>

namespace orvane {

struct Filter;

// What one pipeline last saw of the filter's target, to clear the pipeline when it changes.
struct PipelineSignature {
    obs_source_t* target = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    bool wanted = false;

    // Records the new state; true when the target, its size or the wanted flag changed.
    bool update(obs_source_t* newTarget, uint32_t newWidth, uint32_t newHeight, bool newWanted) noexcept;
};

// Render-owned per-filter state. Graphics thread only.
struct RenderRoadState {
    uint64_t frameCounter = 0; // frames for which filter processing began
    uint64_t faceGeneration = 0;
    uint64_t bodyGeneration = 0;
    uint64_t geometryGeneration = 0;
    uint64_t multiGeneration = 0;
    PipelineSignature body;
    PipelineSignature sync;
    PipelineSignature geometry;
    std::string refineText;          // the face refinement text last parsed
    bool refineListNonEmpty = false; // whether it held refinement points
    UploadTextures textures;

    // Inside the graphics context.
    void releaseGpu() noexcept { textures.release(); }
};

// The body of the video render callback. Never throws; a null filter returns at once.
void renderFrame(Filter* filter) noexcept;

} // namespace orvane
