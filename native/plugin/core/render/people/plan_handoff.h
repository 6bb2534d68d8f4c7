#pragma once
// The per-person plan of each frame as the shared record the face geometry worker and the road's
// later stages read. A plan equal to the one handed over before keeps its record (so the worker
// is not even told); a changed plan is copied into a reusable record of a small pool, so frames
// with per-person plans allocate nothing once warm. Records the worker still holds are never
// written: a reader's plan stays as it was handed over. Graphics thread only; the records may be
// dropped on any thread.

#include "core/render/feeds/handoff_pool.h"
#include "geometry/person_plan.h"

#include <memory>

namespace orvane {

// True when both plans hold the same values, bit for bit (a value that is not a number equals
// only itself, and -0 differs from 0, so no change is ever taken for none).
bool samePlan(const ov::line_b::ApplyFrame& a, const ov::line_b::ApplyFrame& b) noexcept;

class PlanHandOff {
public:
    // The shared record of plan: the record of the last call when plan equals it, else a pool
    // record filled with plan (a new one when every record is still held).
    std::shared_ptr<const ov::line_b::ApplyFrame> share(const ov::line_b::ApplyFrame& plan);
    // Forgets the last record (the next plan is handed over whatever it holds).
    void clear() noexcept { last_.reset(); }

private:
    // The road's record, the worker's pending one and the one it works with, and one spare.
    HandOffPool<ov::line_b::ApplyFrame, 4> records_;
    std::shared_ptr<const ov::line_b::ApplyFrame> last_;
};

} // namespace orvane
