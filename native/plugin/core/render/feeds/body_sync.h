#pragma once
// Body-sync frames: while warps computed from older frames are in use, the picture shown is the
// one captured two frames earlier, so the results picked for that frame number line up with it.
// Each frame is drawn into one of three slots; the slot holding the frame two back is chosen.
// Graphics thread only.

#include "core/render/effect/gs_owners.h"
#include "face/face_records.h"

#include <obs.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orvane {

inline constexpr uint64_t kBodySyncDelay = 2;

struct BodySyncSlot {
    gs::TexRender renderer;
    uint64_t frame = 0;      // the frame counter of the frame drawn into it
    SteadyTime time{};       // the input-stage time of that frame
    bool ready = false;      // it holds a drawn frame
    bool faceStaged = false; // a face input was staged in that same frame
};

// The slot to show at frameCounter: the first ready slot holding frame frameCounter - 2, not
// before floor (floor itself while frameCounter < 2); none when no slot holds it.
std::optional<size_t> chooseSyncSlot(const std::array<BodySyncSlot, 3>& slots, uint64_t frameCounter, uint64_t floor);

class BodySync {
public:
    // A reset: no slot is ready and no frame before frameCounter + 1 may be shown; the renderers
    // are destroyed when body-sync was switched off.
    void reset(uint64_t frameCounter, bool keepRenderers) noexcept;
    // Draws this frame's input into its slot (filter processing has begun) and chooses the slot to
    // show; none while no slot holds the wanted frame.
    std::optional<size_t> capture(obs_source_t* source, uint32_t width, uint32_t height, uint64_t frameCounter,
                                  SteadyTime time, bool faceStaged);
    const BodySyncSlot& slot(size_t index) const { return slots_[index]; }
    void release() noexcept;

private:
    std::array<BodySyncSlot, 3> slots_;
    uint64_t floor_ = 0;
};

// Draws texture through the main effect's technique (a NUL-terminated literal), every pass over the
// whole texture; false when the texture, the effect, its technique or its "image" parameter is
// missing.
bool drawBodySyncFrame(gs_effect_t* mainEffect, gs_texture_t* texture, std::string_view technique);

} // namespace orvane
