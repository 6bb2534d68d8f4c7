#pragma once
// The built-in makeup material: its parsed record (a triangle mesh over the 478-point face mesh,
// colour stamps per channel at four amount stages, a face and skin mask map, twelve colour tables
// and tuning numbers), the reader that checks every rule of the format, the process-wide material,
// the nine makeup amounts and the stage weights that turn an amount of 0..100 into a blend of the
// four authored stages.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace makeup {

// The nine amounts, nominally 0..100; an amount not above 0 switches its item off, above 100 acts
// as 100.
struct Values {
    float cream = 0.0f;
    float filter = 0.0f;
    float lip = 0.0f;
    float brow = 0.0f;
    float lash = 0.0f;
    float eye = 0.0f;
    float base = 0.0f;
    float blush = 0.0f;
    float contour = 0.0f;

    // By index, in the order above (0 cream .. 8 contour).
    float at(std::size_t i) const;
    static Values fromArray(const std::array<float, 9>& values);
    std::array<float, 9> toArray() const;
};

inline constexpr std::array<float, 4> kLevelsAt = {25.0f, 50.0f, 75.0f, 100.0f};

// One colour stamp: a w x h block of signed byte triples at (x, y) in material space, each worth
// its value times `scale`.
struct Patch {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t w = 0;
    std::int32_t h = 0;
    float scale = 0.0f;
    const std::uint8_t* pixels = nullptr; // into the blob
};

// The parsed material. Patch pixels, the mask map and the colour tables point into the blob, which
// must outlive the record.
struct Data {
    bool ok = false;
    std::uint32_t vertexCount = 0;
    std::vector<float> uv; // u, v per vertex
    std::vector<std::array<std::int32_t, 3>> triangles;
    std::array<Patch, 28> patches{};       // channel * 4 + stage
    const std::uint8_t* maskMap = nullptr; // 256 x 256 x (face mask, skin mask)
    std::vector<const std::uint8_t*> colourTables;
    // Cream amounts 0..3, cream radius, cream epsilon, base amounts 6..9, base radius, base epsilon,
    // and one number kept but unused.
    std::array<float, 13> tuning{};
    std::int32_t version = 1;
    std::vector<std::int32_t> lipContour; // inner-lip face-mesh indices (version 2)
    float lipSoftness = 0.0f;
};

// Reads a material blob into `out` (reset first); true exactly when every rule holds and the blob
// ends where the format says. `out.ok` carries the same answer.
bool parse(const std::uint8_t* bytes, std::uint64_t length, Data& out);

// The material compiled into the plug-in (made by the build's material generator).
extern const std::uint8_t kData[];
extern const std::uint64_t kDataSize;

// The process-wide parsed material: parsed on first use from any thread, then read-only for the
// life of the process. A material that does not parse is logged once; callers test `ok`.
const Data& data();

// Which two stages an amount blends and how: `lower` is -1 for the neutral value (amounts up to
// 25), `upper` the stage it heads to, `t` the weight of `upper`. `on` is false for an amount not
// above 0 (or NaN): the neutral value applies.
struct StageWeights {
    bool on = false;
    int lower = -1;
    int upper = 0;
    float t = 0.0f;
};
StageWeights stageWeights(float amount);

// The stage blend of four numbers (neutral 0) for an amount.
float blendStages(const std::array<float, 4>& stages, float amount);

} // namespace makeup
