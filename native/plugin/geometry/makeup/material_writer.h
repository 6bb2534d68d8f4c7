#pragma once
// Writes a makeup material blob from its authored parts. The material generator uses it for the
// built-in material, and tests use it to make well-formed and deliberately broken materials.

#include <array>
#include <cstdint>
#include <vector>

namespace makeup {

struct PatchSource {
    std::uint16_t x = 0, y = 0, w = 0, h = 0;
    float scale = 0.0f;
    std::vector<std::int8_t> pixels; // 3 * w * h signed components, row by row
};

struct MaterialSource {
    int version = 2;
    std::vector<float> uv; // u, v per vertex
    std::vector<std::array<std::int16_t, 3>> triangles;
    std::array<PatchSource, 28> patches;              // channel * 4 + stage
    std::vector<std::uint8_t> maskMap;                // 256 x 256 x 2 bytes
    std::array<std::vector<std::uint8_t>, 12> tables; // 33^3 RGB triplets each
    std::array<float, 17> tuning{};
    std::vector<std::uint16_t> lipContour; // version 2
    float lipSoftness = 0.0f;              // version 2
};

// The blob in the material's byte layout, written exactly as given (no rule is checked here, so
// broken materials can be made on purpose).
std::vector<std::uint8_t> writeMaterial(const MaterialSource& source);

} // namespace makeup
