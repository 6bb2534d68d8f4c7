// The render notice and the render diagnostics object: their words for codes, the outputs' "live"
// rule, what a busy or removed session leaves out, and the exact text with its key order.

#include "diagnostics/render_binding.h"
#include "diagnostics/render_notice.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using orvane_diagnostic::RenderNotice;
using orvane_diagnostic::renderNoticeJson;

// A notice with differing codes, so two fields swapped in the output would show. The effect is
// left at its default, which prints as ok. Tests change single fields on a copy.
RenderNotice knownNotice() {
    RenderNotice n;
    n.known = true;
    n.layersOnSource = 2;
    n.faceState = 3;
    n.faceFallback = 4;
    n.bodyState = 1;
    n.streaming = 1;
    n.recording = 0;
    n.virtualCamera = 2;
    n.renderCallsPerSecond = 60;
    return n;
}

// No GPU provider exists on this platform to load: its absence is not shown as a fallback, while a
// provider that was found and failed still is.
TEST(RenderNotice, ThePanelShowsNoFallbackForAProviderThePlatformLacks) {
    // The worker's reason code and the word the panel must show for it.
    struct Case {
        uint32_t reason;
        const char* shown;
    };
    // Reason 1, a provider that is not there, is the one that panelNotice hides, so it reads the
    // same as 0. Codes 2 to 4 are real failures and keep their words.
    for (const Case c : {Case{0, "none"}, Case{1, "none"}, Case{2, "directml_api_missing"},
                         Case{3, "gpu_session_failed"}, Case{4, "gpu_runtime_error"}}) {
        RenderNotice n = knownNotice();
        n.faceState = 2;
        n.faceFallback = c.reason;
        n.bodyState = 3;
        n.bodyFallback = c.reason;
        // The panel's view is made by changing the notice first and then using the same text
        // builder as the diagnostics, so words and layout cannot drift apart between the two.
        const nlohmann::json shown = renderNoticeJson(orvane_diagnostic::panelNotice(n));
        EXPECT_EQ(shown["recognition"]["face"]["fallback"], c.shown) << c.reason;
        EXPECT_EQ(shown["recognition"]["body"]["fallback"], c.shown) << c.reason;
        EXPECT_EQ(shown["recognition"]["face"]["state"], "cpu");
        // The notice passed to panelNotice must stay as it was: built directly, it still names the
        // missing provider, which the diagnostics need.
        if (c.reason == 1) {
            EXPECT_EQ(renderNoticeJson(n)["recognition"]["face"]["fallback"], "directml_missing")
                << "diagnostics keep the worker's own reason";
        }
    }
}

// The layout is pinned with its indentation, and keys are sorted by name at each level. Streaming
// is active here, so live is true although recording is inactive and the virtual camera's state is
// unknown.
TEST(RenderNotice, TextOfAKnownNotice) {
    EXPECT_EQ(renderNoticeJson(knownNotice()).dump(2),
              R"({
  "effect": "ok",
  "known": true,
  "layers_on_source": 2,
  "outputs": {
    "live": true,
    "recording": "inactive",
    "streaming": "active",
    "virtual_camera": "unknown"
  },
  "recognition": {
    "body": {
      "fallback": "none",
      "state": "gpu"
    },
    "face": {
      "fallback": "gpu_runtime_error",
      "state": "cpu_after_gpu_error"
    }
  },
  "render_calls_per_second": 60
})");
}

// The known flag outranks the other fields: a notice that is filled in but not known prints the
// same single member as an empty one, so leftover codes are not shown as facts.
TEST(RenderNotice, AnUnknownNoticeSaysOnlyThat) {
    RenderNotice n = knownNotice();
    n.known = false;
    EXPECT_EQ(renderNoticeJson(n).dump(), R"({"known":false})");
    EXPECT_EQ(renderNoticeJson(RenderNotice{}).dump(), R"({"known":false})");
}

// Codes past the end of a table must not be used as an index. The upper-case UNKNOWN marks such a
// code and differs from the lower-case unknown, which output code 2 prints as a regular word.
TEST(RenderNotice, CodesOutsideTheirTablesAreUnknown) {
    RenderNotice n = knownNotice();
    n.effect = 3;
    // Directly after 4, a valid fallback, so a bound that is off by one shows here. The largest
    // unsigned value below catches a check that adds one or converts to a signed number.
    n.faceFallback = 5;
    n.bodyState = 4;
    n.streaming = 4;
    n.recording = 0xFFFFFFFFu;
    const nlohmann::json j = renderNoticeJson(n);
    EXPECT_EQ(j["effect"], "UNKNOWN");
    EXPECT_EQ(j["recognition"]["face"]["fallback"], "UNKNOWN");
    EXPECT_EQ(j["recognition"]["body"]["state"], "UNKNOWN");
    EXPECT_EQ(j["outputs"]["streaming"], "UNKNOWN");
    EXPECT_EQ(j["outputs"]["recording"], "UNKNOWN");
}

// Codes 1 and 3 make the outputs live, and one of the three outputs is enough. Codes 0 and 2 do
// not, and neither do codes outside the table: the row 4, 9, 2 is not live, so an unreadable state
// is not taken for a running output.
TEST(RenderNotice, OutputsAreLiveWhenAnyIsActiveOrTransitional) {
    struct Case {
        uint32_t streaming, recording, virtualCamera;
        bool live;
    };
    const Case cases[] = {{0, 2, 0, false}, {0, 3, 2, true},  {1, 0, 0, true},
                          {0, 0, 3, true},  {4, 9, 2, false}, {2, 2, 2, false}};
    for (const Case& c : cases) {
        RenderNotice n = knownNotice();
        n.streaming = c.streaming;
        n.recording = c.recording;
        n.virtualCamera = c.virtualCamera;
        EXPECT_EQ(renderNoticeJson(n)["outputs"]["live"], c.live) << c.streaming << c.recording << c.virtualCamera;
    }
}

// Fields are set by position: the state, the source's width and height, whether the face rectangle
// is initialized, whether the LUT is ready, and the draw submissions. The texts below show these
// values, so reordering the struct's members would break them.
render_diagnostics::Binding binding(int32_t state) {
    return {state, 1920, 1080, true, false, 42};
}

// Follows a full report from inputs to text. Settings that are not controls are dropped, as
// not_a_control is, and the rest are printed as floating numbers. Uniform groups without a value
// are left out, so corrections stands alone. The intensity prints as 0.800000011920929 because the
// float 0.8 is widened to a double before printing.
TEST(RenderDiagnostics, TextWithControlsAndUniforms) {
    const std::map<std::string, double> settings = {
        {"hip_strength", 30}, {"enabled", 1}, {"global_intensity", 80}, {"not_a_control", 5}};
    StudioExtra extra = studioDefaults();
    extra.gamma = 0.25;
    // The default curves have two points, so this makes the third entry of curve_point_counts 3
    // and shows that the counts keep the curves' order.
    extra.curves[2].push_back({0.5, 0.6});
    render_diagnostics::UniformGroups uniforms;
    uniforms.neutral = false;
    uniforms.globalIntensity = 0.8f;
    uniforms.groups[1] = std::array<float, 4>{1, 0.5f, 0, 0}; // corrections
    // Holds pointers to the locals above, so they have to outlive the build call.
    const render_diagnostics::Controls controls{&settings, &extra, &uniforms};
    EXPECT_EQ(render_diagnostics::build(binding(2), render_diagnostics::ControlsState::Available, &controls).dump(2),
              R"({
  "controls": {
    "enabled": 1.0,
    "global_intensity": 80.0,
    "hip_strength": 30.0
  },
  "controls_state": "available",
  "curve_point_counts": [
    2,
    2,
    3,
    2,
    2
  ],
  "draw_submissions": 42,
  "face_rect_initialized": true,
  "global_base": {
    "add_color": 4278190080,
    "brightness": 0.0,
    "contrast": 0.0,
    "gamma": 0.25,
    "hue_shift": 0.0,
    "multiply_color": 4294967295,
    "opacity": 1.0,
    "saturation": 0.0,
    "sharpness": 0.0,
    "temperature": 0.0,
    "tint": 0.0
  },
  "lut_ready": false,
  "partial": false,
  "schema": 1,
  "scope": "submitted_controls_and_bindings_not_output_pixels",
  "source_height": 1080,
  "source_width": 1920,
  "state": "graded_submitted",
  "uniforms": {
    "corrections": [
      1.0,
      0.5,
      0.0,
      0.0
    ],
    "global_intensity": 0.800000011920929,
    "neutral": false
  }
})");
}

// Without access to the session the report is built from the binding alone, so null controls are
// accepted. Partial turns true and the controls, curves, base values and uniforms are left out.
// Busy and removed differ just in controls_state, which tells the reader whether exporting again
// can help.
TEST(RenderDiagnostics, BusyOrRemovedSessionsKeepOnlyTheUnlockedFacts) {
    // The shared tail can be joined on because controls_state sorts before the remaining keys.
    const std::string unlocked = R"("draw_submissions":42,"face_rect_initialized":true,"lut_ready":false,)"
                                 R"("partial":true,"schema":1,)"
                                 R"("scope":"submitted_controls_and_bindings_not_output_pixels",)"
                                 R"("source_height":1080,"source_width":1920,"state":"passthrough"})";
    EXPECT_EQ(render_diagnostics::build(binding(1), render_diagnostics::ControlsState::Busy, nullptr).dump(),
              R"({"controls_state":"busy_retry_export",)" + unlocked);
    EXPECT_EQ(render_diagnostics::build(binding(1), render_diagnostics::ControlsState::SessionRemoved, nullptr).dump(),
              R"({"controls_state":"session_removed",)" + unlocked);
}

// State numbers outside 0 to 6, negative ones included, read as not_observed, the same word as 0.
// States 1 and 2 are covered by the reports above.
TEST(RenderDiagnostics, StatesOutsideTheTableAreNotObserved) {
    const std::pair<int32_t, const char*> cases[] = {
        {0, "not_observed"},        {3, "input_begin_failed"}, {4, "lut_fallback"}, {5, "exception_fallback"},
        {6, "blocked_passthrough"}, {7, "not_observed"},       {9, "not_observed"}, {-1, "not_observed"}};
    for (const auto& [state, word] : cases)
        EXPECT_EQ(render_diagnostics::build(binding(state), render_diagnostics::ControlsState::Busy, nullptr)["state"],
                  word)
            << state;
}

// Empty and absent are kept apart. Settings without entries still print an empty controls object,
// and the five curves still print their counts, whereas a null uniforms pointer leaves the key
// out, so a reader can tell that nothing was published from a group of zeros.
TEST(RenderDiagnostics, EmptySettingsStillGiveTheirObjects) {
    const std::map<std::string, double> none;
    const StudioExtra extra = studioDefaults();
    const render_diagnostics::Controls controls{&none, &extra, nullptr};
    const nlohmann::json j =
        render_diagnostics::build(binding(2), render_diagnostics::ControlsState::Available, &controls);
    EXPECT_EQ(j["controls"].dump(), "{}");
    EXPECT_EQ(j["curve_point_counts"].size(), 5u);
    EXPECT_FALSE(j.contains("uniforms")) << "nothing published yet";
}

} // namespace
} // namespace orvane
