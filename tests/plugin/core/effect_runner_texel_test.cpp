// The effect runner's texel forms on the real OBS renderer: a picture drawn through OBS's
// pass-through effect comes back as the form stored it. A form that forgot to encode or to bind
// decoded would be off by far more than one 8-bit step in the darks, where the benchmark's picture
// of the filter's input would then be wrong.
#include "effect_runner.h"
#include "obs_host.h"

#include <gtest/gtest.h>
#include <obs.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>

namespace {

using orvane::test::EffectRunner;
using orvane::test::FloatImage;
using orvane::test::TexelForm;

// The renderer's filtering lands within a few millionths of the stored value; its sRGB decoding is
// an approximation, within about a third of a linear 8-bit step (0.0012 measured). A texel stored
// unencoded or bound without decoding is off by a tenth or more.
constexpr float kTolerance = 0.0002f;
constexpr float kDecodedTolerance = 0.002f;

float srgbDecoded(float v) {
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float srgbEncoded(float v) {
    return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

float byteStep(float v) {
    return std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f;
}

// Premultiplied linear colours over the whole range, darks included, with alpha below one.
FloatImage ramp() {
    FloatImage image = FloatImage::filled(64, 4, {});
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x) {
            float* t = image.at(x, y);
            const float alpha = 1.0f - 0.25f * static_cast<float>(y);
            const float v = static_cast<float>(x) / static_cast<float>(image.width - 1);
            t[0] = v * v * alpha;
            t[1] = 0.5f * v * alpha;
            t[2] = (1.0f - v) * alpha;
            t[3] = alpha;
        }
    return image;
}

struct FormCase {
    const char* name;
    TexelForm form;
    std::function<float(float value, bool alpha)> stored; // what a texel value comes back as
    float tolerance = kTolerance;
};

void PrintTo(const FormCase& c, std::ostream* os) {
    *os << c.name;
}

std::string formName(const ::testing::TestParamInfo<FormCase>& info) {
    return info.param.name;
}

class RunnerTexelForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(RunnerTexelForm, PassThroughReturnsTheStoredTexels) {
    orvane::test::ObsHost::instance();
    obs_enter_graphics();
    gs_effect_t* base = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    obs_leave_graphics();
    EffectRunner pass(base);
    pass.setTexelForm("image", GetParam().form);
    const FloatImage picture = ramp();
    pass.prepare(picture, {});
    const FloatImage drawn = pass.drawPrepared("Draw");
    ASSERT_EQ(drawn.rgba.size(), picture.rgba.size());
    float largest = 0.0f;
    size_t at = 0;
    for (size_t i = 0; i < picture.rgba.size(); ++i) {
        const float error = std::abs(drawn.rgba[i] - GetParam().stored(picture.rgba[i], i % 4 == 3));
        if (error > largest) {
            largest = error;
            at = i;
        }
    }
    EXPECT_LE(largest, GetParam().tolerance) << "texel value " << at << ": drawn " << drawn.rgba[at] << " from "
                                   << picture.rgba[at];
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RunnerTexelForm,
    ::testing::Values(FormCase{"Float", TexelForm::Float, [](float v, bool) { return v; }},
                      FormCase{"Bytes", TexelForm::Bytes, [](float v, bool) { return byteStep(v); }},
                      FormCase{"SrgbBytes", TexelForm::SrgbBytes,
                               [](float v, bool alpha) {
                                   return alpha ? byteStep(v) : srgbDecoded(byteStep(srgbEncoded(v)));
                               },
                               kDecodedTolerance}),
    formName);

} // namespace
