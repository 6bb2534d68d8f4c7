// The makeup control record and colour table: stage blends of the material's tuning numbers and
// colour tables for the current amounts.
#include "geometry/makeup/makeup_colour.h"

#include "geometry/makeup/material_format.h"

#include <algorithm>
#include <cmath>

namespace makeup {
namespace {

// The test is strictly above 0, so a negative or NaN amount counts as off.
bool anyOn(const Values& v) {
    const auto all = v.toArray();
    return std::any_of(all.begin(), all.end(), [](float a) { return a > 0.0f; });
}

float clampAmount(float a) {
    return a > 0.0f ? std::min(a, 100.0f) : 0.0f; // NaN acts as 0
}

// One 33^3 block: the stage blend of the material tables `first + k * step` for `amount`.
void writeBlock(const Data& material, float amount, std::size_t block, std::size_t first, std::size_t step,
                std::uint8_t* lut) {
    // A colour table exists per stage, so the amount becomes two neighbouring stages and a mix
    // between them.
    const StageWeights w = stageWeights(clampAmount(amount));
    // The exact table count is required because the indexing below has no bounds check of its own.
    const bool blend = w.on && material.ok && material.colourTables.size() == format::kTables;
    const float e = blend ? w.t : 0.0f;
    // Below the first stage there is no lower table; the null pointer makes the blend start from
    // the identity colour.
    const std::uint8_t* lower =
        blend && w.lower >= 0 ? material.colourTables[first + static_cast<std::size_t>(w.lower) * step] : nullptr;
    const std::uint8_t* upper =
        blend ? material.colourTables[first + static_cast<std::size_t>(w.upper) * step] : nullptr;
    constexpr std::size_t n = format::kGrid;
    for (std::size_t b = 0; b < n; ++b)
        for (std::size_t g = 0; g < n; ++g)
            for (std::size_t r = 0; r < n; ++r) {
                // Material tables run red fastest and blue slowest, three bytes per entry, while
                // the image puts the blue slices side by side. For block 1 and r, g, b = 4, 3, 2
                // the entry starts at byte 6843 and the texel is row 36, column 70.
                const std::size_t entry = ((b * n + g) * n + r) * 3;
                const std::size_t grid[3] = {r, g, b};
                std::uint8_t* texel = lut + ((block * n + g) * kLutWidth + b * n + r) * 4;
                for (std::size_t c = 0; c < 3; ++c) {
                    // Grid steps 0..32 spread over 0..255, so step 16 is 127.5 and rounds to 128
                    // in an identity table.
                    const float identity = static_cast<float>(grid[c]) * 255.0f / 32.0f;
                    const float lo = lower ? static_cast<float>(lower[entry + c]) : identity;
                    const float hi = upper ? static_cast<float>(upper[entry + c]) : identity;
                    const float out = std::round(lo + (hi - lo) * e);
                    texel[c] = static_cast<std::uint8_t>(std::clamp(out, 0.0f, 255.0f));
                }
            }
}

} // namespace

Control control(const Data& material, const Values& amounts) {
    Control c;
    if (!material.ok || !anyOn(amounts))
        return c;
    const auto& t = material.tuning;
    // Cream and filter have switches of their own, so they do not turn this one on.
    const bool items = amounts.lip > 0.0f || amounts.brow > 0.0f || amounts.lash > 0.0f || amounts.eye > 0.0f ||
                       amounts.base > 0.0f || amounts.blush > 0.0f || amounts.contour > 0.0f;
    c.values[0] = 1.0f;
    c.values[1] = amounts.cream > 0.0f ? 1.0f : 0.0f;
    c.values[2] = amounts.filter > 0.0f ? 1.0f : 0.0f;
    c.values[3] = items ? 1.0f : 0.0f;
    c.values[4] = blendStages({t[0], t[1], t[2], t[3]}, amounts.cream);
    // The first four tuning numbers are one strength per cream stage, 6 to 9 the same for base.
    // The single numbers between and after them are copied whatever the amounts, and not in tuning
    // order. Entries 10 and 11 stay 0 here.
    c.values[5] = t[4];
    c.values[6] = blendStages({t[6], t[7], t[8], t[9]}, clampAmount(amounts.base));
    c.values[7] = t[10];
    c.values[8] = t[5];
    c.values[9] = t[11];
    return c;
}

void buildLut(const Data& material, const Values& amounts, std::vector<std::uint8_t>& lut) {
    // The fill also sets alpha, which writeBlock leaves alone.
    lut.assign(kLutBytes, 255);
    // Tables 0 to 3 are the filter stages; from 4 on the two cream looks alternate, so block 0
    // reads 4, 6, 8, 10 and block 1 reads 5, 7, 9, 11.
    writeBlock(material, amounts.cream, 0, 4, 2, lut.data());
    writeBlock(material, amounts.cream, 1, 5, 2, lut.data());
    writeBlock(material, amounts.filter, 2, 0, 1, lut.data());
}

} // namespace makeup
