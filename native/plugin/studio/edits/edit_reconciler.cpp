/*
 * Keeps a queue of states the panel has written and compares every settings read-back with it.
 * submit appends to pending_, observe takes confirmed entries off it, and target picks the state
 * that forUI and renderMatches work from. generation_ links the two sides: observe raises it on an
 * outside change, and submit refuses a write that quotes any other number. hostDelta stands apart
 * from the queue and works out which fields a write has to touch.
 */
#include "studio/edits/edit_reconciler.h"

#include <algorithm>

namespace orvane {

namespace {

// Validation runs before the state is built, so observe and submit throw before they touch
// pending_, lastSeen_ or generation_.
HostState stateOf(const Values& values, const SlotFlags& occupied, const StudioExtra& extra,
                  const std::string& rejectedExtra, const std::string& faceRefine) {
    validate(values);
    validateStudioExtra(extra);
    return {values, occupied, extra, rejectedExtra, faceRefine};
}

} // namespace

bool sameHostState(const HostState& a, const HostState& b) {
    // std::map equality walks both maps in key order and compares the doubles with ==.
    return a.values == b.values && a.occupied == b.occupied && sameStudioExtra(a.extra, b.extra) &&
           a.rejectedExtra == b.rejectedExtra && a.faceRefine == b.faceRefine;
}

bool HostDelta::empty() const {
    // A slot being switched off is an optional holding false, so the test is has_value and not the
    // flag itself.
    return values.empty() && !extra && !faceRefine &&
           std::none_of(occupied.begin(), occupied.end(),
                        [](const std::optional<bool>& flag) { return flag.has_value(); });
}

HostDelta hostDelta(const HostState& readBack, const Model& model, const StudioExtra* newExtra) {
    HostDelta delta;
    for (size_t slot = 0; slot < 4; ++slot)
        if (model.occupied[slot] != readBack.occupied[slot])
            delta.occupied[slot] = model.occupied[slot];
    // Walks the model's keys only, so a key found just in readBack adds nothing to the delta.
    for (const auto& [key, value] : model.values) {
        const auto it = readBack.values.find(key);
        if (it == readBack.values.end() || !(it->second == value))
            delta.values.emplace(key, value);
    }
    if (newExtra && !sameStudioExtra(*newExtra, readBack.extra))
        delta.extra = *newExtra;
    // Clearing the text is a change too: delta.faceRefine then holds an empty string, which
    // empty() still counts because it tests the optional.
    if (model.faceRefine != readBack.faceRefine)
        delta.faceRefine = model.faceRefine;
    return delta;
}

bool EditReconciler::observe(const Values& values, const SlotFlags& occupied, const StudioExtra& extra,
                             const std::string& rejectedExtra, const std::string& faceRefine) {
    HostState seen = stateOf(values, occupied, extra, rejectedExtra, faceRefine);
    // Searches newest first, so when a state was queued twice the later write is the one
    // confirmed. With A, B, A queued, reading back A empties the queue.
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
        // base() points one past the match in forward order, so the erase includes the match
        // itself: with A, B, C queued, reading back B leaves only C.
        if (sameHostState(*it, seen)) {
            // The matched write and every older one have reached the settings.
            pending_.erase(pending_.begin(), it.base());
            lastSeen_ = std::move(seen);
            return false;
        }
    }
    // The settings still show the earlier state, so the queued writes stay pending.
    if (lastSeen_ && sameHostState(*lastSeen_, seen))
        return false;
    // Also reached by the first read-back, since lastSeen_ is still empty: generation_ goes from 0
    // to 1 and the result is true.
    pending_.clear();
    lastSeen_ = std::move(seen);
    ++generation_;
    return true;
}

bool EditReconciler::submit(const Values& values, const SlotFlags& occupied, uint64_t revision,
                            const StudioExtra& extra, const std::string& rejectedExtra, const std::string& faceRefine) {
    HostState state = stateOf(values, occupied, extra, rejectedExtra, faceRefine);
    if (revision != generation_)
        return false;
    // Only the newest entry is checked for a repeat. Going back to an older state, as in A, B, A,
    // must be queued again because target reads the back.
    if (!pending_.empty() && sameHostState(pending_.back(), state))
        return true;
    pending_.push_back(std::move(state));
    return true;
}

// The pointer leads into pending_ or lastSeen_, so use it before the next observe, which may erase
// or overwrite that state.
const HostState* EditReconciler::target() const {
    if (!pending_.empty())
        return &pending_.back();
    return lastSeen_ ? &*lastSeen_ : nullptr;
}

Scheme EditReconciler::forUI(const Values& hostValues, const SlotFlags& hostOccupied) const {
    Scheme scheme;
    scheme.name = "当前滤镜状态";
    scheme.savedAt = utcNowText();
    if (const HostState* state = target()) {
        scheme.values = state->values;
        scheme.occupied = state->occupied;
        scheme.faceRefine = state->faceRefine;
    } else {
        scheme.values = hostValues;
        scheme.occupied = hostOccupied;
    }
    return scheme;
}

bool EditReconciler::renderMatches(const Values& values, const SlotFlags& occupied, const StudioExtra& extra) const {
    const HostState* state = target();
    if (!state)
        return true;
    return values == state->values && occupied == state->occupied && sameStudioExtra(extra, state->extra);
}

} // namespace orvane
