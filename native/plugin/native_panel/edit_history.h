#pragma once
// The native panel's memory of its edits while one window is open: snapshots of the model, the
// bounded undo/redo list with a drag held open as one step, the "A" side of the A/B comparison,
// and the check that keeps the panel's model in step with the filter's revisioned state.

#include "studio/schemes/scheme.h"
#include "studio/settings/model.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// What one input carried into an action: the filter revision the panel had adopted when the
// input began, and the model's selected target at that moment.
struct EditorEvent {
    uint64_t revision = 0;
    std::string target;
};

// The part of a model that history stores and restores: values, slot occupancy and selection.
// The face refinement is not part of it.
struct EditSnapshot {
    Values values;
    SlotFlags occupied{};
    std::string selected = "red";

    static EditSnapshot from(const Model& model);
    // Loads the snapshot into the model, keeping the model's face refinement. False, with the
    // model unchanged, when the model refuses the values or occupancy; a target that can no longer
    // be selected leaves "red" selected and is not a failure.
    bool restore(Model& model) const;
};

class EditHistory {
public:
    static constexpr std::size_t kMaxEntries = 80;

    struct Entry {
        EditSnapshot before;
        EditSnapshot after;
        std::string label;
    };
    struct Pending {
        EditSnapshot before;
        std::string label;
    };

    // Empty, with the schema defaults as baseline and room for one entry past the bound.
    EditHistory();

    // Starts a pending edit (a drag); false, changing nothing, when one is already pending.
    bool begin(const Model& model, std::string label);
    // Ends the pending edit and records it; false when none was pending or nothing changed.
    bool finish(const Model& model);
    // Appends one step after dropping the redo tail; false while pending or when the parameters
    // are equal. The oldest step goes once there are more than kMaxEntries.
    bool record(EditSnapshot before, EditSnapshot after, std::string label);
    // The snapshot to restore, or none. The caller restores it without recording a step.
    std::optional<EditSnapshot> undo();
    std::optional<EditSnapshot> redo();
    // Empties the history, drops a pending edit and takes the model as baseline.
    void reset(const Model& model);
    void setBaseline(const Model& model);

    bool canUndo() const { return cursor_ > 0 && !pending_; }
    bool canRedo() const { return cursor_ < entries_.size() && !pending_; }
    bool pending() const { return pending_.has_value(); }
    const std::vector<Entry>& entries() const { return entries_; }
    std::size_t cursor() const { return cursor_; }
    const EditSnapshot& baseline() const { return baseline_; }

    // Same values (keys and exact numbers; NaN equals nothing) and occupancy; the selection is
    // not compared, so a change of selection alone is never a step.
    static bool equalParameters(const EditSnapshot& a, const EditSnapshot& b);

private:
    std::vector<Entry> entries_;
    std::size_t cursor_ = 0;
    std::optional<Pending> pending_;
    EditSnapshot baseline_;
};

namespace panelui {

// The A parameters of the A/B comparison and whether A is written into the filter now.
struct BaselineComparison {
    Scheme scheme;
    bool active = false;
    uint64_t revision = 0; // the filter revision at which A was written

    // Takes the model as A and ends any comparison state. The face refinement taken along is the
    // model's; whoever writes A into the filter puts the filter's current refinement in first, so
    // that comparing never changes it.
    void reset(const Model& model);
};

} // namespace panelui

// True when the panel may act on its model unchanged: the filter's revision is the one it last
// adopted and, for an input, the input began at that revision with the model's selection. On a
// newer revision the model is reloaded from the filter's scheme (keeping a selection that still
// exists), the revision adopted, and false returned: the caller drops the action.
bool syncEditorForAction(Model& model, const Scheme& current, uint64_t currentRevision, uint64_t& adoptedRevision,
                         const std::optional<EditorEvent>& event);

} // namespace orvane
