#pragma once
// What update publishes for the render road: the effect values made from one application of the
// filter's settings, together with the settings they were made from. Update builds a record
// whole, outside any lock, and swaps it into the slot; render and the panels take the newest
// record without waiting for anybody. A published record never changes.

#include "core/render/effect/uniforms.h"
#include "studio/settings/model.h"
#include "studio/settings/schema.h"
#include "studio/settings/studio_extra.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace orvane {

struct RenderInput {
    std::shared_ptr<const Uniforms> uniforms; // never null in a published record
    Values values;                            // the settings values the uniforms were made from
    SlotFlags occupied{};                     // their picked-colour slot occupancy
    StudioExtra extra;                        // their extra grade block
    uint64_t publication = 0;                 // 1, 2, ... in the order of publication
    std::chrono::steady_clock::time_point publishedAt{};
};

// The newest published record. One writer at a time (update); any number of readers. A reader
// holds its own reference, so a later publication never changes what it is drawing. The exchange
// itself is the only synchronisation: nobody holds it while doing work.
class RenderInputSlot {
public:
    void publish(std::shared_ptr<const RenderInput> input) noexcept { slot_.store(std::move(input)); }
    // Null until the first publication.
    std::shared_ptr<const RenderInput> newest() const noexcept { return slot_.load(); }

private:
    std::atomic<std::shared_ptr<const RenderInput>> slot_;
};

} // namespace orvane
