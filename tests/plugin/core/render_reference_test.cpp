// Pictures drawn by the filter in the headless OBS match the CPU reference of the main effect for
// the values the filter published, with no analysis results: the whole road from settings through
// update, upload and draw.
#include "render_fixture.h"
#include "uniforms_reference.h"

#include "core/session/session.h"
#include "effect_reference/pixel_road.h"
#include "studio/settings/studio_extra.h"

#include <gtest/gtest.h>
#include <util/base.h>

#include <cstdlib>
#include <mutex>
#include <string>

using namespace orvane::test;

namespace {

orvane::StudioExtra extraBlock() {
    orvane::StudioExtra extra = orvane::studioDefaults();
    extra.contrast = 0.3;
    extra.saturation = 0.25;
    extra.temperature = 0.2;
    extra.hueShift = 12;
    extra.curves[0] = {{0, 0.05}, {0.5, 0.6}, {1, 1}};
    extra.curves[2] = {{0, 0}, {0.4, 0.5}, {1, 0.95}};
    return extra;
}

std::string extraText() {
    return orvane::serializeStudioExtra(extraBlock());
}

// The extra block with sharpening, with or without its basic adjustments (the pre-pass draws
// either form).
std::string sharpenedText(bool basic) {
    orvane::StudioExtra extra = basic ? extraBlock() : orvane::studioDefaults();
    extra.sharpness = 0.8;
    return orvane::serializeStudioExtra(extra);
}

struct Case {
    const char* name;
    SettingValues settings;
    std::string extra;
    // Largest byte difference allowed: one 8-bit step of rounding, two where a steep band edge
    // amplifies float differences, more at the edge of a picked colour's narrow mask, where the
    // renderer's fixed-point filter weights of the blurred selection key meet a steep smoothstep.
    int largest = 2;
};

// Channels that differ by more than two 8-bit steps.
size_t channelsBeyondTwoSteps(const Picture& a, const Picture& b) {
    size_t count = 0;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        count += std::abs(int(a.rgba[i]) - int(b.rgba[i])) > 2 ? 1u : 0u;
    return count;
}

std::shared_ptr<const orvane::Uniforms> published(orvane::Filter& filter) {
    return filter.session->renderInput.newest()->uniforms;
}

} // namespace

// A colour of the picture packed as the settings hold it: red in the low byte, alpha high.
double packedColour(const Picture& picture, uint32_t x, uint32_t y) {
    const uint8_t* px = picture.at(x, y);
    return static_cast<double>(uint32_t{px[0]} | uint32_t{px[1]} << 8 | uint32_t{px[2]} << 16 | 0xFF000000u);
}

TEST(RenderReference, GradedPicturesMatchTheCpuReference) {
    loadPluginWithProjectData();
    const Picture picture = sweepPicture(64, 40);
    const Case cases[] = {
        {"hue bands", {{"red_hue", 40}, {"red_saturation", 30}, {"blue_lightness", -25}, {"green_hue", -60}}, {}},
        {"extra block with curves", {}, extraText()},
        {"sharpening alone", {}, sharpenedText(false)},
        {"sharpening with the extra block and hue bands",
         {{"red_hue", 40}, {"blue_lightness", -25}},
         sharpenedText(true)},
        {"half master strength",
         {{"global_intensity", 50}, {"orange_saturation", 60}, {"cyan_lightness", 40}},
         extraText()},
        {"picked colour",
         {{"custom1_enabled", 1},
          {"custom1_color", packedColour(picture, 20, 20)},
          {"custom1_hue", 90},
          {"custom1_saturation", 40}},
         {},
         8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FilteredPicture f(picture, c.settings, c.extra);
        ASSERT_NE(f.filter, nullptr);
        const auto uniforms = published(f.object());
        ASSERT_TRUE(uniforms);
        ASSERT_FALSE(uniforms->neutral);

        ObsHost::instance().clearLog();
        const Picture drawn = f.render();
        // An unbound or unfit texture makes the OpenGL renderer log errors while it draws.
        for (const LogLine& line : ObsHost::instance().logLines())
            EXPECT_GT(line.level, LOG_ERROR) << line.text;
        ASSERT_EQ(f.object().session->render.state.load(), 2);
        const orvane::effect::Texture reference = orvane::effect::drawMainEffect(
            referenceValues(*uniforms, f.picture.width, f.picture.height), linearPicture(f.picture));
        const Picture expected = srgbPicture(reference);
        EXPECT_GT(largestByteDifference(expected, f.picture), 8) << "the settings change the picture";
        EXPECT_LE(largestByteDifference(drawn, expected), c.largest);
        EXPECT_LE(channelsBeyondTwoSteps(drawn, expected), drawn.rgba.size() / 100);
    }
}
