#pragma once
// Deciding whose values each person slot uses (the filter's own, the person's profile or the
// effective default profile), the profile mailbox between the render thread and the loader task,
// and the cross-fade of a slot's values when its decision changes.

#include "geometry/person_plan.h"
#include "person/pair_binder.h"
#include "studio/settings/schema.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace ov::line_b {

struct ApplyInput {
    bool recognition = false;        // profiles follow recognised persons
    std::int32_t defaultProfile = 0; // 10000 the neutral profile, 0 or less none
    bool crowd = false;              // the multi-person field's crowd hold
};

struct ApplyRules {
    bool active = false;
    bool keepUnknown = false;
    std::int32_t defaultProfile = 0;
};

// Loaded profiles, immutable once delivered.
struct ProfileSnapshot {
    std::map<std::int32_t, orvane::Values> profiles;
    std::set<std::int32_t> missing; // ids whose profile failed to load
    std::uint32_t scope = 15;
    bool keepUnknown = false;
    std::int32_t blendMs = 300;
};

// The mailbox a loader task delivers into; shared between the render thread and the task.
class ProfileBox {
public:
    // Replaces the held snapshot when given one; clears pending in every case.
    void deliver(std::shared_ptr<const ProfileSnapshot> snapshot);
    std::shared_ptr<const ProfileSnapshot> snapshot() const;
    bool pending() const;
    void setPending();

private:
    mutable std::mutex mutex_; // guards the two below
    std::shared_ptr<const ProfileSnapshot> snapshot_;
    bool pending_ = false;
};

using ParamsLookup = std::function<bool(std::int32_t person, PersonParams& out)>;

// The plan of a frame: a slot takes its person's profile when loaded; the default profile (unless
// keepUnknown) when its person is unknown, unloaded or the frame is paused; else the filter's own
// (global) values. Faces and bodies no slot holds take the default as well, when there is one.
ApplyFrame decide(const PairFrame& frame, bool crowd, const ApplyRules& rules, const PersonParams& global,
                  const ParamsLookup& lookup);
// The same into a frame the caller keeps, reusing its slots' storage.
void decide(const PairFrame& frame, bool crowd, const ApplyRules& rules, const PersonParams& global,
            const ParamsLookup& lookup, ApplyFrame& out);

// from + (to - from) * t, except the style mode and its style z, which switch rather than fade.
PersonParams blendParams(const PersonParams& from, const PersonParams& to, float t);

// Cross-fades of the slots' values, one per body track.
class SlotBlender {
public:
    struct St {
        std::int32_t person = 0, source = 0, profile = 0;
        PersonParams from, current;
        double start = -1.0;
        double lastSeen = 0.0;
    };

    void apply(ApplyFrame& frame, double now, double seconds);
    std::size_t size() const { return states_.size(); }

private:
    std::map<std::int32_t, St> states_;
};

} // namespace ov::line_b
