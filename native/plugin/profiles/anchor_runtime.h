#pragma once
// The per-filter streamer-profile runtime as the filter core uses it: which profile is in force,
// the pending automatic decision and the cross-fade after an application. Recognition itself
// (subsystem of its own) is not part of this build yet, so no automatic decision is ever made.

#include "studio/settings/schema.h"

#include <cstdint>
#include <mutex>
#include <string>

namespace orvane::anchor {

class Runtime {
public:
    struct Status {
        int32_t currentProfile = 0;
        bool currentMatch = false;
    };

    // True when the decision for `id` under `ticket` is still the pending target; otherwise
    // restores the previous target and returns false.
    bool landable(int32_t id, uint32_t ticket);
    // Drops the pending target `id` when it differs from the applied one.
    void abandon(int32_t id);
    // Records `id` as applied and starts the cross-fade from `before` to `after`.
    void applied(int32_t id, const std::string& name, const Values& before, const Values& after,
                 const std::string& faceRefine, uint64_t nowMs);
    // Records that `id` was chosen by hand at `nowSeconds`.
    void manual(int32_t id, double nowSeconds);
    Status status(double seconds = -1.0) const;
    int32_t effectiveDefault() const;

    // Test and render hook: makes `id` the pending target under a new ticket, which it returns.
    uint32_t propose(int32_t id);

private:
    mutable std::mutex mutex_; // guards everything below
    int32_t applied_ = 0;
    int32_t pending_ = 0;
    uint32_t switchEpoch_ = 0;
    int32_t manual_ = 0;
    double manualAt_ = 0.0;
};

} // namespace orvane::anchor
