#pragma once
// One filter's per-person beauty plan: each frame it decides whose values every person slot uses,
// turns the chosen profiles merged over the filter's settings into person values (only when the
// uniforms or the loaded profiles change), cross-fades changed slots, asks a loader for the
// profiles it lacks (never reading files itself) and publishes which pipelines the plan needs.

#include "core/render/effect/uniforms.h"
#include "person/pair_binder.h"
#include "person/pair_lines.h"
#include "person/plan_decisions.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace ov::line_b {

class PairApplier {
public:
    // Queues a load of the ids' profiles that delivers into the box (and always clears pending).
    using Loader = std::function<void(std::shared_ptr<ProfileBox> box, std::vector<std::int32_t> ids)>;
    // A copy of the filter's current settings.
    using Settings = std::function<orvane::Values()>;

    explicit PairApplier(Loader loader);

    const ApplyFrame& step(double now, const PairFrame& frame, const ApplyInput& input,
                           const std::shared_ptr<const orvane::Uniforms>& uniforms, const Settings& settings);

    bool needBody() const { return needBody_; }
    bool needBeauty() const { return needBeauty_; }
    bool needFace() const { return needFace_; }
    const ApplyFrame& frame() const { return frame_; }
    const std::shared_ptr<ProfileBox>& box() const { return box_; }

    ParamSecond second;     // the parameter line's accumulator
    double lastLine = -1.0; // when the last parameter line was taken (kept by render)

private:
    void rebuild(const Settings& settings);
    void request(double now, const PairFrame& frame, const ApplyInput& input);

    Loader loader_;
    std::shared_ptr<ProfileBox> box_;
    std::shared_ptr<const orvane::Uniforms> uniforms_;
    PersonParams global_;
    std::shared_ptr<const ProfileSnapshot> snapshot_;
    double snapshotAt_ = 0.0;
    std::map<std::int32_t, PersonParams> cache_;
    bool dirty_ = true;
    bool anyBody_ = false, anyBeauty_ = false, anyValue_ = false, enabled_ = false;
    bool needBody_ = false, needBeauty_ = false, needFace_ = false;
    std::set<std::int32_t> requested_;
    std::vector<std::int32_t> frameIds_; // this frame's ids, kept for their storage
    double lastRequest_ = -1.0;
    ApplyFrame frame_;
    SlotBlender blender_;
};

} // namespace ov::line_b
