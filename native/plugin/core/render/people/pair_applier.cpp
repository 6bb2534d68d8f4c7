// The pair applier's frame step: cache rebuild, demand flags, profile requests, decisions, fades.
#include "core/render/people/pair_applier.h"

#include "core/render/people/person_params.h"
#include "person/person_values.h"

#include <algorithm>

namespace ov::line_b {
namespace {

// Compares digests instead of single fields; the digest of all-zero values is worked out once and
// kept for the whole process.
bool anyBodyIn(const PersonParams& p) {
    static const std::uint32_t zeros = bodyDigest(PersonParams{});
    return bodyDigest(p) != zeros;
}

bool anyBeautyIn(const PersonParams& p) {
    return p.corrections[0] > 0 || p.corrections[1] > 0 || p.style[1] > 0 ||
           std::any_of(p.beautyExtras.begin(), p.beautyExtras.end(), [](float v) { return v > 0; });
}

// Makeup is tested from its third element on. The first two shape values count when they differ or
// when the first is positive, so an equal pair of -0.2 does not count by itself; the other shape
// values count with either sign.
bool anyValueIn(const PersonParams& p) {
    if (anyBodyIn(p) || anyBeautyIn(p))
        return true;
    if (std::any_of(p.makeup.begin() + 2, p.makeup.end(), [](float v) { return v > 0; }))
        return true;
    return p.shape[0] != p.shape[1] || p.shape[0] > 0 ||
           std::any_of(p.shape.begin() + 2, p.shape.end(), [](float v) { return v != 0; });
}

} // namespace

PairApplier::PairApplier(Loader loader) : loader_(std::move(loader)), box_(std::make_shared<ProfileBox>()) {}

void PairApplier::rebuild(const Settings& settings) {
    // Cleared before the work, so a rebuild that fails is not tried again each frame but waits for
    // new uniforms or a new snapshot.
    dirty_ = false;
    cache_.clear();
    enabled_ = false;
    try {
        if (snapshot_ && !snapshot_->profiles.empty() && settings) {
            const orvane::Values s = settings();
            const auto enabled = s.find("enabled");
            // Settings without an "enabled" entry count as switched on.
            enabled_ = enabled == s.end() || enabled->second != 0.0;
            for (const auto& [id, profileSettings] : snapshot_->profiles)
                cache_[id] = mergeParams(s, profileSettings, snapshot_->scope);
        }
    } catch (...) {
        // One failing merge drops the whole cache, so no half-built set of persons is used; the
        // flags below then all come out false.
        cache_.clear();
    }
    anyBody_ = anyBeauty_ = anyValue_ = false;
    for (const auto& [id, p] : cache_) {
        anyBody_ |= anyBodyIn(p);
        anyBeauty_ |= anyBeautyIn(p);
        anyValue_ |= anyValueIn(p);
    }
}

void PairApplier::request(double now, const PairFrame& frame, const ApplyInput& input) {
    std::vector<std::int32_t>& ids = frameIds_;
    ids.clear();
    for (const PairSlot& slot : frame.slots)
        if (slot.person >= 0)
            ids.push_back(slot.person);
    if (input.defaultProfile > 0)
        ids.push_back(input.defaultProfile);
    bool missing = false;
    // An id already known to be missing does not count as lacking, or a deleted profile would be
    // asked for again and again.
    for (const std::int32_t id : ids)
        missing |= !snapshot_ || (!snapshot_->profiles.count(id) && !snapshot_->missing.count(id));
    requested_.insert(ids.begin(), ids.end());
    // The set grows with the persons seen over time. Beyond 16 ids it shrinks to those of this
    // frame, so a 17th id drops the persons no longer in view.
    if (requested_.size() > 16)
        requested_ = std::set<std::int32_t>(ids.begin(), ids.end());
    // Even a complete snapshot is loaded again after 3 s, which picks up edited profiles; requests
    // keep at least 0.5 s between them.
    const bool fresh = snapshot_ && !missing && now - snapshotAt_ < 3.0;
    const bool recent = lastRequest_ >= 0 && now - lastRequest_ < 0.5;
    if (fresh || box_->pending() || recent)
        return;
    lastRequest_ = now;
    // Set before the loader is called, since the loader clears it: the other order could leave it
    // set after a quick delivery and block later requests.
    box_->setPending();
    loader_(box_, std::vector<std::int32_t>(requested_.begin(), requested_.end()));
}

const ApplyFrame& PairApplier::step(double now, const PairFrame& frame, const ApplyInput& input,
                                    const std::shared_ptr<const orvane::Uniforms>& uniforms, const Settings& settings) {
    if (uniforms != uniforms_) {
        uniforms_ = uniforms;
        global_ = uniforms ? paramsFromUniforms(*uniforms) : PersonParams{};
        dirty_ = true;
    }
    if (auto snapshot = box_->snapshot(); snapshot != snapshot_) {
        snapshot_ = std::move(snapshot);
        snapshotAt_ = now;
        dirty_ = true;
    }
    ApplyRules rules;
    // Without recognition the default rules go to decide and dirty_ stays as it is, so changes
    // made meanwhile are merged once recognition returns.
    if (!input.recognition) {
        needBody_ = needBeauty_ = needFace_ = false;
    } else {
        if (dirty_)
            rebuild(settings);
        needBody_ = anyBody_;
        needBeauty_ = anyBeauty_;
        needFace_ = anyValue_ && enabled_;
        if (loader_)
            request(now, frame, input);
        rules.active = true;
        rules.keepUnknown = snapshot_ && snapshot_->keepUnknown;
        rules.defaultProfile = input.defaultProfile;
    }
    const ParamsLookup lookup = [this](std::int32_t id, PersonParams& out) {
        const auto found = cache_.find(id);
        if (found == cache_.end())
            return false;
        out = found->second;
        return true;
    };
    decide(frame, input.crowd, rules, global_, lookup, frame_);
    // Fades last 0.3 s until a snapshot brings its own time in milliseconds.
    blender_.apply(frame_, now, (snapshot_ ? snapshot_->blendMs : 300) / 1000.0);
    second.add(frame_);
    if (lastLine < 0)
        lastLine = now;
    return frame_;
}

} // namespace ov::line_b
