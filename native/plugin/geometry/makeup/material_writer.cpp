// Serialises the authored parts of a makeup material into its little-endian byte layout.
#include "geometry/makeup/material_writer.h"

#include "geometry/makeup/material_format.h"

#include <cstring>

namespace makeup {
namespace {

class Writer {
public:
    // Picks the bytes by value, so the low byte comes first on any host: 258 is written as 2, 1.
    void u16(std::uint16_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v & 0xff));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void i16(std::int16_t v) { u16(static_cast<std::uint16_t>(v)); }
    // Takes the bit pattern unchanged and emits it low byte first: 1.0 is 0x3f800000 and becomes
    // 00 00 80 3f.
    void f32(float v) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        for (int k = 0; k < 4; ++k)
            bytes.push_back(static_cast<std::uint8_t>((bits >> (8 * k)) & 0xff));
    }
    // Writes no length of its own; a signed element keeps its two's complement byte, so -1 becomes
    // 255.
    template <typename Range>
    void raw(const Range& range) {
        for (const auto v : range)
            bytes.push_back(static_cast<std::uint8_t>(v));
    }

    std::vector<std::uint8_t> bytes;
};

} // namespace

std::vector<std::uint8_t> writeMaterial(const MaterialSource& source) {
    Writer out;
    out.raw(source.version == 1 ? format::kMagicV1 : format::kMagicV2);
    // Two floats make a vertex, so 1028 values give 514. The casts keep 16 bits: a count above
    // 65535 would wrap while the data still followed in full.
    out.u16(static_cast<std::uint16_t>(source.uv.size() / 2));
    out.u16(static_cast<std::uint16_t>(source.triangles.size()));
    for (const float v : source.uv)
        out.f32(v);
    for (const auto& triangle : source.triangles)
        for (const std::int16_t index : triangle)
            out.i16(index);
    out.i16(static_cast<std::int16_t>(source.patches.size()));
    for (const PatchSource& patch : source.patches) {
        out.u16(patch.x);
        out.u16(patch.y);
        out.u16(patch.w);
        out.u16(patch.h);
        out.f32(patch.scale);
        out.raw(patch.pixels);
    }
    out.raw(source.maskMap);
    out.i16(static_cast<std::int16_t>(source.tables.size()));
    for (const auto& table : source.tables)
        out.raw(table);
    for (const float v : source.tuning)
        out.f32(v);
    // Must test the version as the magic does, so that the second magic and this lip block appear
    // together.
    if (source.version != 1) {
        out.u16(static_cast<std::uint16_t>(source.lipContour.size()));
        for (const std::uint16_t index : source.lipContour)
            out.u16(index);
        out.f32(source.lipSoftness);
    }
    // A member of a local is not moved implicitly; without std::move the blob would be copied.
    return std::move(out.bytes);
}

} // namespace makeup
