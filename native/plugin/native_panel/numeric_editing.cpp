// Number boxes and step buttons of the native panel: showing, reading, typing state and steps.
#include "native_panel/numeric_editing.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cwchar>
#include <locale.h>
#include <stdexcept>
#include <utility>

namespace orvane::panelui {

namespace {

// The "C" numeric conventions, whatever the process locale is: a panel that reads "12.5" must
// not read it as 12 under a decimal-comma locale.
locale_t cLocale() {
    // Created once on first use and kept for the life of the process, so callers never free it.
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", locale_t(nullptr));
    return locale;
}

} // namespace

std::wstring formatNumeric(double value) {
    char buffer[64];
    // Seventeen significant digits let any finite double be read back exactly, at the price of
    // showing 0.1 as 0.10000000000000001. The longest such text is about 24 characters, well
    // within the buffer.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    return std::wstring(buffer, written.ptr);
}

bool parseNumeric(const std::wstring& text, double min, double max, double& out) {
    const wchar_t* begin = text.c_str();
    wchar_t* end = nullptr;
    out = wcstod_l(begin, &end, cLocale());
    // The conversion must use up the whole text: "12,5" stops at the comma and "12.5 " at the
    // trailing space, so both are refused.
    if (text.empty() || end == begin || end != begin + text.size())
        return false;
    // The conversion also accepts words such as "inf" and "nan", which the finite test turns away.
    return std::isfinite(out) && out >= min && out <= max;
}

// Freezes the range, revision and target as they are now, so that a later commit or step describes
// the box as it was when editing began.
void NumericEditState::begin(std::string newKey, double newMin, double newMax, double value, EditorEvent event) {
    key = std::move(newKey);
    min = newMin;
    max = newMax;
    start = value;
    revision = event.revision;
    target = std::move(event.target);
    active = true;
    typed = false;
}

std::optional<NumericCommit> NumericEditState::finish(double value) {
    // Read before the flags are cleared, and cleared before the range check can throw, so an error
    // never leaves the state active.
    const bool wasTyped = active && typed;
    active = false;
    typed = false;
    if (!wasTyped)
        return std::nullopt;
    if (!std::isfinite(value) || value < min || value > max)
        throw std::runtime_error("请输入滑块范围内的有效数字");
    if (value == start)
        return std::nullopt;
    return NumericCommit{key, value, revision, target};
}

NumericStep prepareNumericStep(const NumericBinding& binding, double current, const EditorEvent& event,
                               const NumericEditState& state, const std::wstring& text, int direction) {
    // The initialisers follow the declaration order of the struct's fields; a field added in
    // between would shift them.
    NumericStep step{NumericStep::none, binding.id, binding.key,    binding.min,
                     binding.max,       current,    event.revision, event.target};
    double from = current;
    // Text in an active box belongs to the key and range recorded when editing began, so these
    // replace the binding's. If the two differ by then, numericStepCurrent refuses the step.
    if (state.active) {
        step.key = state.key;
        step.min = state.min;
        step.max = state.max;
        step.revision = state.revision;
        step.target = state.target;
        // Unsent typing is the starting point: with 12.5 typed, a step up gives 13.5 whatever the
        // current value is.
        if (state.typed) {
            double typed = 0;
            if (!parseNumeric(text, step.min, step.max, typed)) {
                step.status = NumericStep::badText;
                return step;
            }
            from = typed;
        }
    }
    if (direction == 1 || direction == -1) {
        // A step past the range stops at its end: 99.6 plus 1 with a maximum of 100 gives 100.
        double next = from + direction;
        if (next < step.min)
            next = step.min;
        else if (next > step.max)
            next = step.max;
        step.value = next;
        // Compared with the current value, not the typed one: typing 5 over a current 6 and
        // stepping up gives 6, which counts as unchanged.
        step.status = next == current ? NumericStep::unchanged : NumericStep::changes;
    }
    return step;
}

// The bounds must match as well, because the prepared value was limited to them.
bool numericStepCurrent(const NumericStep& step, const NumericBinding& binding, const EditorEvent& event, bool alive,
                        bool enabled) {
    return alive && enabled && step.id == binding.id && step.key == binding.key && step.min == binding.min &&
           step.max == binding.max && step.revision == event.revision && step.target == event.target;
}

Refresh refreshFor(const std::string& key, double before, double after) {
    // True when exactly one side is zero: for "look_mode", going from 0 to 2 needs a full refresh,
    // going from 2 to 3 only the style.
    const bool crossesZero = (before == 0) != (after == 0);
    if (key == "enabled")
        return Refresh::controls;
    if (key == "look_mode")
        return crossesZero ? Refresh::full : Refresh::style;
    // Shorter keys cannot contain the eight characters of "_enabled", so the search is skipped for
    // them.
    if (key.size() < 8)
        return Refresh::value;
    if (key.find("_enabled") != std::string::npos)
        return Refresh::controls;
    if (key == "global_intensity")
        return crossesZero ? Refresh::controls : Refresh::value;
    return Refresh::value;
}

// Reduces an id to its base by taking off the thousands, then looks the base up: 3205 becomes 205,
// which is in the list. The 4000 and 3000 ranges must be tested before the open-ended 2000 case,
// which would turn 4010 into 2010 and miss it.
bool editingControl(int id) {
    int base = id;
    if (id >= 4000 && id <= 4999)
        base = id - 4000;
    else if (id >= 3000 && id <= 3999)
        base = id - 3000;
    else if (id >= 2000)
        base = id - 2000;
    else if (id >= 1000)
        base = id - 1000;
    const auto within = [base](int low, int high) { return base >= low && base <= high; };
    return base == 10 || base == 11 || base == 20 || base == 21 || base == 51 || within(60, 65) || within(67, 70) ||
           within(80, 89) || base == 92 || within(100, 102) || within(111, 118) || within(200, 215) ||
           within(300, 303) || within(400, 403);
}

} // namespace orvane::panelui
