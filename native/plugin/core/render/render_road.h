#pragma once
// The filter's video render callback: on OBS's graphics thread, every frame decides which
// analysis pipelines it needs, feeds the analysis workers with scaled copies of the picture read
// back one frame late, uploads every parameter of the main effect with the workers' newest
// results and draws the source through it. It never waits for a worker, and any failure falls
// back to the untouched picture.

namespace orvane {

struct Filter;

// The body of the video render callback. Never throws; a null filter returns at once.
void renderFrame(Filter* filter) noexcept;

} // namespace orvane
