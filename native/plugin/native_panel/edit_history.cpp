// Snapshots, the bounded undo/redo list, the A parameters and the in-step check of the native panel.
#include "native_panel/edit_history.h"

#include <stdexcept>
#include <utility>

namespace orvane {

namespace {

// The refinement comes in as an argument because a snapshot does not hold one.
Scheme schemeOf(const EditSnapshot& snapshot, std::string name, std::string savedAt, std::string faceRefine) {
    Scheme scheme;
    scheme.values = snapshot.values;
    scheme.occupied = snapshot.occupied;
    scheme.name = std::move(name);
    scheme.savedAt = std::move(savedAt);
    scheme.faceRefine = std::move(faceRefine);
    return scheme;
}

// Whether a selection survives a reload from a scheme: plain targets always do; a custom slot
// only while that slot is occupied in the scheme.
bool reselectable(const std::string& key, const SlotFlags& occupied) {
    // "custom3" looks up slot index 2, while "custom", "custom9" and "custom12" start like a slot
    // but name none and are refused.
    if (key.size() < 6 || key.rfind("custom", 0) != 0)
        return true;
    if (key.size() == 7 && key[6] >= '1' && key[6] <= '4')
        return occupied[std::size_t(key[6] - '1')];
    return false;
}

} // namespace

EditSnapshot EditSnapshot::from(const Model& model) {
    return EditSnapshot{model.values, model.occupied, model.selected};
}

// Works through a temporary scheme that carries the model's own refinement back in. Values are
// loaded before the selection, since whether a target can be selected may depend on the slots just
// restored. Exceptions other than std::invalid_argument pass through to the caller.
bool EditSnapshot::restore(Model& model) const {
    try {
        model.restore(schemeOf(*this, "编辑历史", "session", model.faceRefine));
    } catch (const std::invalid_argument&) {
        return false;
    }
    try {
        model.select(selected);
    } catch (const std::invalid_argument&) {
        // the target is gone: "red" stays selected
    }
    return true;
}

EditHistory::EditHistory() {
    // record appends before it trims, so the list briefly holds 81 entries; the extra place avoids
    // a reallocation then.
    entries_.reserve(kMaxEntries + 1);
}

bool EditHistory::equalParameters(const EditSnapshot& a, const EditSnapshot& b) {
    // The size check also keeps the paired walk below from running past the end of b.
    if (a.values.size() != b.values.size() || a.occupied != b.occupied)
        return false;
    for (auto x = a.values.begin(), y = b.values.begin(); x != a.values.end(); ++x, ++y)
        if (x->first != y->first || !(x->second == y->second))
            return false;
    return true;
}

bool EditHistory::record(EditSnapshot before, EditSnapshot after, std::string label) {
    if (pending_ || equalParameters(before, after))
        return false;
    Entry entry{std::move(before), std::move(after), std::move(label)};
    // The cursor counts the steps in effect. With 5 entries and the cursor at 3, entries 3 and 4
    // go, the new step becomes entry 3 and the cursor ends at 4.
    entries_.erase(entries_.begin() + std::ptrdiff_t(cursor_), entries_.end());
    entries_.push_back(std::move(entry));
    if (entries_.size() > kMaxEntries)
        entries_.erase(entries_.begin());
    cursor_ = entries_.size();
    return true;
}

bool EditHistory::begin(const Model& model, std::string label) {
    if (pending_)
        return false;
    pending_ = Pending{EditSnapshot::from(model), std::move(label)};
    return true;
}

bool EditHistory::finish(const Model& model) {
    if (!pending_)
        return false;
    EditSnapshot after = EditSnapshot::from(model);
    Pending open = std::move(*pending_);
    // Must be cleared before record is called, which refuses to add a step while an edit is
    // pending.
    pending_.reset();
    return record(std::move(open.before), std::move(after), std::move(open.label));
}

std::optional<EditSnapshot> EditHistory::undo() {
    if (!canUndo())
        return std::nullopt;
    // Entry cursor - 1 is the last step in effect, so the cursor moves back first and then points
    // at the step being undone; redo reads its entry first and moves on afterwards.
    --cursor_;
    return entries_[cursor_].before;
}

std::optional<EditSnapshot> EditHistory::redo() {
    if (!canRedo())
        return std::nullopt;
    return entries_[cursor_++].after;
}

void EditHistory::reset(const Model& model) {
    // Taken before anything is cleared, so a failed copy leaves the history as it was.
    EditSnapshot taken = EditSnapshot::from(model);
    entries_.clear();
    cursor_ = 0;
    pending_.reset();
    baseline_ = std::move(taken);
}

void EditHistory::setBaseline(const Model& model) {
    baseline_ = EditSnapshot::from(model);
}

namespace panelui {

// Leaves the stored revision alone; with the comparison inactive, A is not in the filter.
void BaselineComparison::reset(const Model& model) {
    scheme.name = "调试基准";
    scheme.savedAt = "1970-01-01T00:00:00Z";
    scheme.values = model.values;
    scheme.occupied = model.occupied;
    scheme.faceRefine = model.faceRefine;
    active = false;
}

} // namespace panelui

bool syncEditorForAction(Model& model, const Scheme& current, uint64_t currentRevision, uint64_t& adoptedRevision,
                         const std::optional<EditorEvent>& event) {
    if (currentRevision == adoptedRevision) {
        if (!event)
            return true;
        // Here a mismatch drops the action without a reload: an input begun on "red" is refused
        // once another target is selected, even at the same revision.
        return event->revision == currentRevision && event->target == model.selected;
    }
    // Copied first because loading the scheme can change the selection.
    const std::string remembered = model.selected;
    model.restore(current);
    // Checked against the scheme just loaded, since selecting a slot that is gone would throw.
    if (reselectable(remembered, current.occupied))
        model.select(remembered);
    // Set last, so that if the reload throws, the old revision stays and the next action tries
    // again.
    adoptedRevision = currentRevision;
    return false;
}

} // namespace orvane
