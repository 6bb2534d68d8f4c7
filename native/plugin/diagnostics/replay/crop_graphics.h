#pragma once
// What the replay recorder needs of the GPU, per crop slot: render the input and output crops of
// one frame and stage both for read-back, read last frame's staged pair a frame later, and drop
// graphics objects. The filter core provides the libobs implementation; tests provide a fake.

#include "diagnostics/replay/crop.h"

#include <obs.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orvane::replay {

inline constexpr size_t kSlots = 3;

// Everything needed to redraw crops of the frame just drawn.
struct DrawSource {
    obs_source_t* source = nullptr;
    gs_effect_t* captureEffect = nullptr;
    gs_effect_t* mainEffect = nullptr;
    std::string_view technique; // the main effect's technique the frame was drawn with
    uint32_t width = 0;         // picture size
    uint32_t height = 0;
    gs_texture_t* copyTexture = nullptr; // the delayed picture drawn instead of the live input
};

enum class Side { Input = 0, Output = 1 };

class CropGraphics {
public:
    virtual ~CropGraphics() = default;
    // Saves the values of every main-effect parameter as they are now; false when none were saved.
    virtual bool saveValues(gs_effect_t* mainEffect) = 0;
    // Renders the slot's input crop, then the output crop with the saved values set again, and
    // stages both; false when any step failed.
    virtual bool renderPair(size_t slot, const DrawSource& source, const Crop& crop) = 0;
    // Reads the side's staged crop of width x height into out (tightly packed RGBA); false when
    // nothing was staged, the mapping failed or its pitch is short. Clears the ready flag.
    virtual bool read(size_t slot, Side side, uint32_t width, uint32_t height, std::vector<uint8_t>& out) = 0;
    // Forgets staged pictures of the slot.
    virtual void clearReady(size_t slot) = 0;
    // Destroys the slot's graphics objects (inside the graphics context).
    virtual void release(size_t slot) noexcept = 0;
};

} // namespace orvane::replay
