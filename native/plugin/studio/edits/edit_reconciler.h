#pragma once
// Tells the panel's own writes of a filter's colour settings from changes made by anyone else.
// Every panel write is queued as the state the settings should show; every read-back is matched
// against the queue. A read-back no queued write explains is an outside change: the queue is
// dropped and the generation moves on, so a panel still working from an older snapshot is
// refused instead of overwriting it. No lock of its own: the session's mutex guards every call.

#include "studio/schemes/scheme.h"
#include "studio/settings/model.h"
#include "studio/settings/studio_extra.h"

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace orvane {

// One complete colour state as held in a filter's settings.
struct HostState {
    Values values;
    SlotFlags occupied{};
    StudioExtra extra;
    // The raw stored text of the extra block when it failed to decode (extra then holds the
    // defaults); empty otherwise.
    std::string rejectedExtra;
    // The face refinement text when it passed its checks; empty otherwise.
    std::string faceRefine;
};

// Exact equality of all five fields (no tolerance; a NaN never matches).
bool sameHostState(const HostState& a, const HostState& b);

// The changed part of one panel write against the state just read back.
struct HostDelta {
    std::array<std::optional<bool>, 4> occupied;
    Values values;
    std::optional<StudioExtra> extra;
    std::optional<std::string> faceRefine;

    // True when the write changes nothing.
    bool empty() const;
};

// What writing the model (and the new extra block, when one is given) changes in readBack.
HostDelta hostDelta(const HostState& readBack, const Model& model, const StudioExtra* newExtra);

class EditReconciler {
public:
    // Records a read-back of the settings; true when it was an outside change. Invalid values or
    // an invalid extra block throw and change nothing.
    bool observe(const Values& values, const SlotFlags& occupied, const StudioExtra& extra,
                 const std::string& rejectedExtra, const std::string& faceRefine);

    // Queues a state being written; false (nothing queued) when revision is not the current
    // generation.
    bool submit(const Values& values, const SlotFlags& occupied, uint64_t revision, const StudioExtra& extra,
                const std::string& rejectedExtra, const std::string& faceRefine);

    // The state the panel should show, as a scheme named "当前滤镜状态" saved now: the newest
    // queued write, else the last read-back, else the host's values and slots.
    Scheme forUI(const Values& hostValues, const SlotFlags& hostOccupied) const;

    // Whether the drawn state equals the newest target (true when there is none yet). The
    // rejected extra text and the face refinement text are not compared.
    bool renderMatches(const Values& values, const SlotFlags& occupied, const StudioExtra& extra) const;

    // The newest queued write, else the last read-back; null before the first of either.
    const HostState* target() const;

    // Number of outside changes seen: the revision a panel must quote when it writes.
    uint64_t generation() const { return generation_; }
    const std::deque<HostState>& pending() const { return pending_; }
    const std::optional<HostState>& lastSeen() const { return lastSeen_; }

private:
    std::deque<HostState> pending_;
    std::optional<HostState> lastSeen_;
    uint64_t generation_ = 0;
};

} // namespace orvane
