/*
 * Bakes the settings-only part of the grade into a table of rows that the effect looks up per
 * pixel. gradeTableInputs gathers the values the bake depends on, bakeGradeTable fills the finish,
 * band and picked-colour rows and the colour cube from them, and GradeTableCache repeats that only
 * when the inputs differ. The finish row and the cube share the work: with the luminance curve on,
 * the row stops before linear light and the cube completes it.
 */
#include "core/render/uploads/grade_table.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// The shader's intrinsics, in 32-bit float as the renderer computes them.
float saturate(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

float lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// The edges must differ, since equal ones divide by zero; callers floor their tolerances for this
// reason.
float smoothstep(float e0, float e1, float x) {
    const float t = saturate((x - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

float toLinear(float v) {
    const float c = saturate(v);
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// A curve table as the effect samples "studio_lut": linear filtering between entries i / 1023.
float sampleCurve(const CurveLut& table, float v) {
    // With 1024 entries, v = 0.5 gives position 511.5, halfway between entries 511 and 512. At v =
    // 1 both indices are 1023, so the read stays inside the table.
    const float position = saturate(v) * static_cast<float>(kLutSize - 1);
    const auto low = std::min(static_cast<size_t>(position), kLutSize - 1);
    const size_t high = std::min(low + 1, kLutSize - 1);
    return lerp(table[low], table[high], position - static_cast<float>(low));
}

float at(const Param4& p, size_t channel) {
    return channel == 0 ? p.x : channel == 1 ? p.y : p.z;
}

struct Texel {
    float* data;
    void set(size_t channel, float value) { data[channel] = value; }
};

// Points into texels, which must already have its full size and not be resized while the Texel is
// in use. Row 1, texel 2 starts at float (4096 + 2) * 4 = 16392.
Texel texel(GradeTable& table, uint32_t row, uint32_t i) {
    return {table.texels.data() + (size_t{row} * kGradeTableWidth + i) * 4};
}

float nodeX(uint32_t i) {
    return static_cast<float>(i) / static_cast<float>(kGradeTableWidth - 1);
}

void bakeFinish(GradeTable& table) {
    const GradeTableInputs& in = table.inputs;
    const bool master = in.curves.x > 0.0f && in.luts;
    const bool channels = in.curves.z > 0.0f && in.luts;
    const bool luminance = in.curves.y > 0.0f;
    constexpr size_t kChannelCurve[3] = {2, 3, 4}; // "R", "G", "B"
    for (uint32_t i = 0; i < kGradeTableWidth; ++i) {
        Texel out = texel(table, 0, i);
        for (size_t c = 0; c < 3; ++c) {
            // Clamped before the curves, which cover 0 to 1 only. With multiply 1.2 and add 0.1, x
            // = 0.5 gives 0.7.
            float v = saturate(nodeX(i) * at(in.multiply, c) + at(in.add, c));
            if (master)
                v = sampleCurve(in.luts->tables[0], v);
            if (channels)
                v = sampleCurve(in.luts->tables[kChannelCurve[c]], v);
            // The luminance curve mixes channels, so it can't live in this row; the cube applies
            // it and the transfer. Converting here as well would apply the transfer twice.
            out.set(c, luminance ? v : toLinear(v));
        }
    }
}

// Band centres in degrees, red again at 360.
constexpr float kCentres[UniformParams::kBands + 1] = {0,   15,  30,  45,  60,  90,  120, 150, 180,
                                                       210, 240, 255, 270, 285, 300, 330, 360};

void bakeBands(GradeTable& table) {
    const auto& bands = table.inputs.bands;
    for (uint32_t i = 0; i < kGradeTableWidth; ++i) {
        const float hue = nodeX(i);
        const float degrees = hue * 360.0f;
        size_t segment = 0;
        // Stops at the last segment, so hue 1 (360 degrees) ends there with t = 1.
        while (segment + 1 < UniformParams::kBands && degrees >= kCentres[segment + 1])
            ++segment;
        const Param4& a = bands[segment];
        // The modulo closes the circle: 345 degrees lies midway between the last centre, 330, and
        // 360, so it blends the last band and the first equally.
        const Param4& b = bands[(segment + 1) % UniformParams::kBands];
        const float t = smoothstep(kCentres[segment] / 360.0f, kCentres[segment + 1] / 360.0f, hue);
        Texel out = texel(table, 1, i);
        // Each band is scaled by its own w before blending, so a band with w = 0 adds no shift yet
        // still takes its share of the blend.
        out.set(0, lerp(a.x * a.w, b.x * b.w, t));
        out.set(1, lerp(a.y * a.w, b.y * b.w, t));
        out.set(2, lerp(a.z * a.w, b.z * b.w, t));
    }
}

// A picked colour's selection weights as the effect computed them per pixel: by the hue distance
// to its target (a plain step without softness), by the saturation and by the lightness distance
// (a zero tolerance selects exactly).
void bakePicked(GradeTable& table) {
    const GradeTableInputs& in = table.inputs;
    for (uint32_t i = 0; i < kGradeTableWidth; ++i) {
        const float x = nodeX(i);
        Texel hue = texel(table, 2, i);
        Texel saturation = texel(table, 3, i);
        Texel lightness = texel(table, 4, i);
        for (size_t slot = 0; slot < UniformParams::kCustomSlots; ++slot) {
            const Param4& target = in.pickedTargets[slot];
            const Param4& mask = in.pickedMasks[slot];
            float hueWeight = 1.0f;
            // A target w of 0.5 or more skips the hue test and leaves the weight at 1.
            if (target.w < 0.5f) {
                // Distance around the hue circle, at most 0.5: x = 0.98 and target 0.02 give
                // shifted 1.46, fraction 0.46 and distance 0.04, not 0.96.
                const float shifted = x - target.x + 0.5f;
                const float dist = std::abs(shifted - std::floor(shifted) - 0.5f);
                const float halfWidth = std::max(mask.x, 1.0f / 360.0f);
                // Full weight inside core, fading to zero at halfWidth. A half width of 0.1 with
                // softness 0.5 puts core at 0.05, and a distance of 0.075 weighs 0.5. Without
                // softness the two edges meet, hence the separate step.
                const float core = halfWidth * (1.0f - mask.y);
                hueWeight = mask.y <= 0.000001f ? (dist <= halfWidth ? 1.0f : 0.0f)
                                                : 1.0f - smoothstep(core, halfWidth, dist);
            }
            hue.set(slot, hueWeight);
            saturation.set(slot, 1.0f - smoothstep(0.0f, std::max(mask.z, 0.000001f), std::abs(x - target.y)));
            // The strength goes into this row alone, so the product of the three weights contains
            // it once.
            lightness.set(slot, (1.0f - smoothstep(0.0f, std::max(mask.w, 0.000001f), std::abs(x - target.z))) *
                                    in.pickedStrengths[slot]);
        }
    }
}

} // namespace

GradeTableInputs gradeTableInputs(const Uniforms& uniforms) {
    const UniformParams& p = uniforms.params;
    GradeTableInputs inputs;
    for (size_t b = 0; b < UniformParams::kBands; ++b)
        inputs.bands[b] = p.value(UniformParams::bandValues(b));
    for (size_t slot = 0; slot < UniformParams::kCustomSlots; ++slot) {
        inputs.pickedTargets[slot] = p.value(UniformParams::customTarget(slot + 1));
        inputs.pickedMasks[slot] = p.value(UniformParams::customMask(slot + 1));
        // Only w enters the tables; leaving the other components out means changing them doesn't
        // force a new bake.
        inputs.pickedStrengths[slot] = p.value(UniformParams::customValues(slot + 1)).w;
    }
    inputs.multiply = p.value(UniformParams::kStudioMultiply);
    inputs.add = p.value(UniformParams::kStudioAdd);
    inputs.curves = p.value(UniformParams::kStudioCurves);
    inputs.luts = uniforms.luts;
    return inputs;
}

std::shared_ptr<const GradeTable> bakeGradeTable(GradeTableInputs inputs) {
    auto table = std::make_shared<GradeTable>();
    // Stored first because the bake steps read their settings from the table itself.
    table->inputs = std::move(inputs);
    table->texels.assign(size_t{kGradeTableWidth} * kGradeTableRows * 4, 0.0f);
    bakeFinish(*table);
    bakeBands(*table);
    bakePicked(*table);
    table->cube = bakeGradeCube(table->inputs.curves.y > 0.0f, table->inputs.luts.get());
    return table;
}

std::shared_ptr<const GradeTable> GradeTableCache::get(const GradeTableInputs& inputs) {
    // The curve tables compare by pointer, so a new StudioLuts object triggers a bake even with
    // equal contents. A bake replaces the table rather than editing it, so holders of the previous
    // one keep it intact.
    if (!table_ || !(table_->inputs == inputs))
        table_ = bakeGradeTable(inputs);
    return table_;
}

} // namespace orvane
