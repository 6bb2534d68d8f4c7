#pragma once
// Builds the main effect's techniques before a frame needs them. The renderer builds a technique's
// shaders the first time something is drawn with it, which costs a software renderer a large part
// of a second on OBS's graphics thread: a streamer switching on sharpening, makeup or body shaping
// would see the stream stall. When a filter is created, each technique the road can draw with is
// drawn once into a tiny target, with the blend state, target formats and texture formats the road
// uses, the techniques nearest the filter's settings first, until a time budget is spent. The effect is OBS's one cached copy of the file, shared by
// every filter, so what is built once stays built; the next filter created goes on where the
// budget stopped. Inside the graphics context.

#include <obs.h>

#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace orvane {

struct UniformParams;

// Every technique the road draws with: the grade and face techniques, the sharpening pre-pass,
// the later stages and their two-pass twins, the whole pixel road.
std::span<const std::string_view> roadTechniques();

// The techniques a streamer reaches from these settings with one grade switch, in order: the grade
// technique drawn now and those with one grade stage switched on or off, each with its face twin
// (skin smoothing switched on) and sharpening pre-pass. What a filter builds when it is created.
std::vector<std::string_view> techniquesOneSwitchAway(const UniformParams& params);

// Every technique the road draws with, those a streamer reaches from these settings with one switch
// first: the grade technique drawn now and those with one grade stage switched on or off, each with
// its face twin's Plain form (skin smoothing switched on), the face twin (an extra of face beauty as
// well) and sharpening pre-pass; then the rest.
std::vector<std::string_view> techniquesByReach(const UniformParams& params);

struct WarmupOutcome {
    size_t built = 0;     // techniques drawn by this call
    size_t remaining = 0; // techniques of the list never drawn yet
    std::chrono::milliseconds spent{};
};

// Draws each technique of the list not yet drawn for this effect, in order, until budget is spent
// (the technique begun when it runs out is finished). Techniques the effect lacks are skipped.
WarmupOutcome warmTechniques(gs_effect_t* effect, std::span<const std::string_view> techniques,
                             std::chrono::milliseconds budget);

} // namespace orvane
