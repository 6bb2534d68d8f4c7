// Number boxes and step buttons of the native panel: shown and typed numbers (under any locale),
// the typing state's commit, steps prepared on press and checked on release, refresh kinds and
// the controls the A/B comparison locks.
#include "native_panel/numeric_editing.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using namespace orvane::panelui;
using orvane::EditorEvent;

TEST(NumericText, ShowsSeventeenSignificantDigitsWithoutTrailingZeros) {
    const std::pair<double, const wchar_t*> cases[] = {
        {30, L"30"},
        {-180, L"-180"},
        {12.5, L"12.5"},
        {0.1, L"0.10000000000000001"},
        {100, L"100"},
        {-0.5, L"-0.5"},
        {1e-5, L"1.0000000000000001e-05"},
        {1e17, L"1e+17"},
        {0, L"0"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(formatNumeric(value), text) << value;
}

// Leading space and a plus sign pass, but anything after the number refuses the text, even one
// space. Both ends of the range are included: 0 and 100 pass, -1 and 101 do not.
TEST(NumericText, AcceptsOnlyOneWholeFiniteNumberWithinTheRange) {
    const std::pair<const wchar_t*, bool> cases[] = {
        {L" 42", true},  {L"1e2", true}, {L"42 ", false}, {L"", false},    {L"4x", false},
        {L"101", false}, {L"-1", false}, {L"inf", false}, {L"nan", false}, {L".", false},
        {L"+7.5", true}, {L"0", true},   {L"100", true},  {L"1,5", false},
    };
    for (const auto& [text, accepted] : cases) {
        double out = -99;
        EXPECT_EQ(parseNumeric(text, 0, 100, out), accepted) << std::wstring(text).size();
    }
    double out = 0;
    EXPECT_FALSE(parseNumeric(L"250", 0, 100, out));
    EXPECT_EQ(out, 250) << "the converted number is kept even when refused";
}

TEST(NumericText, IsTheSameUnderADecimalCommaLocale) {
    // The name is copied into a string because a later setlocale call may overwrite the buffer the
    // pointer refers to.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // A failed setlocale returns null and leaves the locale as it was, so skipping here needs no
    // restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "no decimal-comma locale on this machine";
    double out = 0;
    EXPECT_TRUE(parseNumeric(L"12.5", 0, 100, out));
    EXPECT_EQ(out, 12.5);
    EXPECT_EQ(formatNumeric(12.5), L"12.5");
    // The locale belongs to the whole process, so it must be put back before other tests run. The
    // checks above are EXPECTs, which do not leave the test early on failure.
    std::setlocale(LC_NUMERIC, before.c_str());
}

// Finish returns a commit only if something was typed and the value differs from the one given to
// begin. In every case it ends the state, so each attempt needs its own begin.
TEST(NumericEditState, CommitsOnlyATypedChangeWithinTheRangeSeenAtBegin) {
    NumericEditState state;
    state.begin("red_hue", -180, 180, 5, EditorEvent{7, "red"});
    state.typed = true;
    EXPECT_FALSE(state.finish(5)) << "typed back to the start";
    EXPECT_FALSE(state.active);

    state.begin("red_hue", -180, 180, 5, EditorEvent{7, "red"});
    EXPECT_FALSE(state.finish(60)) << "never typed";

    state.begin("red_hue", -180, 180, 5, EditorEvent{7, "red"});
    state.typed = true;
    // The commit carries the revision and target captured at begin, so its receiver can tell
    // whether the model has changed since the typing started.
    const auto commit = state.finish(60);
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->key, "red_hue");
    EXPECT_EQ(commit->value, 60);
    EXPECT_EQ(commit->revision, 7u);
    EXPECT_EQ(commit->target, "red");

    // 181 is one past the upper end. NaN needs its own case because every ordered comparison with
    // it is false, so a check written as "below min or above max" would let it through.
    for (const double bad : {181.0, std::numeric_limits<double>::quiet_NaN()}) {
        state.begin("red_hue", -180, 180, 5, EditorEvent{7, "red"});
        state.typed = true;
        try {
            state.finish(bad);
            // Reached only if finish did not throw.
            ADD_FAILURE() << "accepted " << bad;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "请输入滑块范围内的有效数字");
        }
        EXPECT_FALSE(state.active || state.typed) << "the state ends before the refusal";
    }
}

TEST(NumericStep, IsPreparedFromTheModelOrTheTypedText) {
    const NumericBinding binding{2060, "red_strength", 0, 100};
    const EditorEvent event{3, "red"};
    NumericEditState idle;
    NumericEditState typing;
    // The typing state starts with a revision and target unlike those of the event, so the last
    // checks can tell which of the two the step took.
    typing.begin("red_strength", 0, 100, 30, EditorEvent{2, "green"});
    typing.typed = true;

    struct Case {
        const char* name;
        double model;
        const NumericEditState* state;
        const wchar_t* text;
        int direction;
        int status;
        double value;
    };
    // A step adds the direction to its starting value and keeps the result in range: typed 50
    // gives 51, while 100 + 1 is held at 100 and so reports unchanged. Unusable text reports
    // badText and keeps the model's 30.
    const Case cases[] = {
        {"up at the top", 100, &idle, L"", 1, NumericStep::unchanged, 100},
        {"down", 30, &idle, L"", -1, NumericStep::changes, 29},
        {"down at the bottom", 0, &idle, L"", -1, NumericStep::unchanged, 0},
        {"up from typed text", 30, &typing, L"50", 1, NumericStep::changes, 51},
        {"typed text out of range", 30, &typing, L"250", 1, NumericStep::badText, 30},
        {"typed text not a number", 30, &typing, L"5x", -1, NumericStep::badText, 30},
        {"no direction", 30, &idle, L"", 0, NumericStep::none, 30},
    };
    for (const Case& c : cases) {
        const NumericStep step = prepareNumericStep(binding, c.model, event, *c.state, c.text, c.direction);
        EXPECT_EQ(step.status, c.status) << c.name;
        EXPECT_EQ(step.value, c.value) << c.name;
        EXPECT_EQ(step.id, 2060) << c.name;
    }
    const NumericStep typed = prepareNumericStep(binding, 30, event, typing, L"50", 1);
    EXPECT_EQ(typed.revision, 2u) << "a typing state's revision and target win";
    EXPECT_EQ(typed.target, "green");
}

// The step goes from 30 to 31 on revision 3. Each refusal below changes one condition from the
// accepted call: revision, target, either flag, the range or the control id.
TEST(NumericStep, IsAppliedOnReleaseOnlyWhileEverythingStillFits) {
    const NumericBinding binding{2060, "red_strength", 0, 100};
    const EditorEvent event{3, "red"};
    const NumericStep step = prepareNumericStep(binding, 30, event, NumericEditState{}, L"", 1);
    EXPECT_TRUE(numericStepCurrent(step, binding, event, true, true));
    EXPECT_FALSE(numericStepCurrent(step, binding, EditorEvent{4, "red"}, true, true)) << "outside change";
    EXPECT_FALSE(numericStepCurrent(step, binding, EditorEvent{3, "green"}, true, true));
    EXPECT_FALSE(numericStepCurrent(step, binding, event, false, true));
    EXPECT_FALSE(numericStepCurrent(step, binding, event, true, false));
    // The prepared 31 would still fit 0 to 50, but a changed range alone makes the step stale.
    EXPECT_FALSE(numericStepCurrent(step, NumericBinding{2060, "red_strength", 0, 50}, event, true, true));
    EXPECT_FALSE(numericStepCurrent(step, NumericBinding{2061, "red_strength", 0, 100}, event, true, true));

    NumericActivation activation{step};
    activation.cancel();
    EXPECT_FALSE(activation.step);
}

// The old value matters as well as the key. Moving global_intensity from 50 to 60 redraws the
// value, but moving to or from 0 redraws the controls; red_strength from 0 to 5 has no such rule.
// Entering look_mode 2 from 0 needs a full redraw, from 1 only the style.
TEST(NumericRefresh, RedrawsAsMuchAsTheKeyNeeds) {
    struct Case {
        const char* key;
        double before, after;
        Refresh expected;
    };
    const Case cases[] = {
        {"enabled", 1, 0, Refresh::controls},
        {"look_mode", 0, 2, Refresh::full},
        {"look_mode", 1, 2, Refresh::style},
        {"red_hue", 0, 2, Refresh::value},
        {"degray_enabled", 0, 1, Refresh::controls},
        {"global_intensity", 50, 60, Refresh::value},
        {"global_intensity", 0, 60, Refresh::controls},
        {"global_intensity", 60, 0, Refresh::controls},
        {"red_strength", 0, 5, Refresh::value},
    };
    for (const Case& c : cases)
        EXPECT_EQ(refreshFor(c.key, c.before, c.after), c.expected) << c.key << " " << c.before << "->" << c.after;
}

TEST(NumericControls, TheComparisonLocksEditingControlsAndTheirBoxesAndButtons) {
    // Ids offset by thousands follow their base control: 2060, 3060 and 4060 are locked like 60,
    // and 1011 like 11.
    for (const int id : {10,  11,  20,  21,  51,  60,  65,  67,  70,  80,   89,   92,   100,
                         102, 111, 118, 200, 215, 300, 303, 400, 403, 2060, 3060, 4060, 1011})
        EXPECT_TRUE(editingControl(id)) << id;
    // Several of these sit just past a locked id, such as 119 after 118, 216 after 215 and 304
    // after 303. 2033 and 3033 stay free because 33 is.
    for (const int id : {33, 34, 66, 71, 90, 103, 119, 216, 304, 404, 2033, 3033})
        EXPECT_FALSE(editingControl(id)) << id;
}

} // namespace
