#pragma once
// The replay recorder's graphics through libobs: per crop slot, an input and an output texture
// renderer, each staged into its own two-surface read-back; the main effect's values of the final
// draw saved and set again before an output crop is drawn. Graphics thread only.

#include "core/render/effect/gs_owners.h"
#include "core/render/feeds/face_gpu.h"
#include "diagnostics/replay/crop_graphics.h"

#include <array>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::replay {

// The saved value bytes of every main-effect parameter.
class EffectValues {
public:
    // Forgets the last save, then saves each parameter whose value can be read; false when none was.
    // A kept object saves the same effect again into the storage of its last save.
    bool save(gs_effect_t* effect);
    // Sets every saved value on its parameter again, in list order.
    void apply() const;
    bool empty() const noexcept { return saved_ == 0; }

private:
    std::vector<std::pair<gs_eparam_t*, std::vector<uint8_t>>> values_; // the first saved_ are the last save's
    size_t saved_ = 0;
};

// Renders one crop of the filter's input (or of texture, when given) through the effect's
// technique: each crop pixel samples the centre of one source pixel. False on any failure.
bool renderCrop(gs::TexRender& render, obs_source_t* source, gs_effect_t* effect, std::string_view technique,
                uint32_t width, uint32_t height, const Crop& crop, gs_texture_t* texture);

class ObsCropGraphics final : public CropGraphics {
public:
    bool saveValues(gs_effect_t* mainEffect) override;
    bool renderPair(size_t slot, const DrawSource& source, const Crop& crop) override;
    bool read(size_t slot, Side side, uint32_t width, uint32_t height, std::vector<uint8_t>& out) override;
    void clearReady(size_t slot) override;
    void release(size_t slot) noexcept override;

private:
    struct Pair {
        std::array<gs::TexRender, 2> render; // input, output
        std::array<face_gpu::AsyncReadback, 2> readback;
    };
    std::array<Pair, kSlots> slots_;
    EffectValues values_;
};

} // namespace orvane::replay
