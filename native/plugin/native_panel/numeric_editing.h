#pragma once
// The native panel's number boxes and step buttons: how numbers are shown and read, the typing
// state a box keeps while it has the focus, and a step prepared when its button goes down and
// applied only when it comes up, dropped whenever the filter, the selection or the box changed
// in between. Pure values and functions; the panel's own operations call them.

#include "native_panel/edit_history.h"
#include "native_panel/refresh.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::panelui {

// What a number box is bound to (from its control).
struct NumericBinding {
    int id = 0;
    std::string key;
    double min = 0;
    double max = 0;
};

struct NumericCommit {
    std::string key;
    double value = 0;
    uint64_t revision = 0;
    std::string target;
};

// One per number box, while it has had the focus.
struct NumericEditState {
    bool active = false;
    bool typed = false; // the user changed the text since the state began
    std::string key;
    double min = 0;
    double max = 0;
    double start = 0;
    uint64_t revision = 0;
    std::string target;

    void begin(std::string key, double min, double max, double start, EditorEvent event);
    // Ends the state. A typed value that differs from the start is the commit; a typed value that
    // is not finite or lies outside the range recorded at begin throws
    // "请输入滑块范围内的有效数字" (the state is already ended).
    std::optional<NumericCommit> finish(double value);
};

struct NumericStep {
    enum Status : int { changes = 0, unchanged = 1, badText = 2, none = 3 };
    int status = none;
    int id = 0;
    std::string key;
    double min = 0;
    double max = 0;
    double value = 0;
    uint64_t revision = 0;
    std::string target;
};

// A step button's pending step between its press and its release.
struct NumericActivation {
    std::optional<NumericStep> step;
    void cancel() { step.reset(); }
};

// General notation with 17 significant digits, trailing zeros dropped, independent of the locale.
std::wstring formatNumeric(double value);
// The whole text must be one finite number within [min, max] (leading white space allowed);
// out receives whatever was converted, even on failure.
bool parseNumeric(const std::wstring& text, double min, double max, double& out);

// direction +1 or -1; anything else prepares no step.
NumericStep prepareNumericStep(const NumericBinding& binding, double current, const EditorEvent& event,
                               const NumericEditState& state, const std::wstring& text, int direction);
// Whether a prepared step still fits the box, the filter's revision and the selection.
bool numericStepCurrent(const NumericStep& step, const NumericBinding& binding, const EditorEvent& event, bool alive,
                        bool enabled);

Refresh refreshFor(const std::string& key, double before, double after);
// Controls the panel ignores while the A/B comparison is active.
bool editingControl(int id);

} // namespace orvane::panelui
