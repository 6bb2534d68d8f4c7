// Reading the makeup material: every rule of the format checked in order, bulk data referenced in
// place; the stage weights of an amount.
#include "geometry/makeup/material.h"

#include "geometry/makeup/material_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace makeup {
namespace {

// A bounds-checked little-endian reader over the blob. Every read checks that the bytes lie inside
// it; offsets never wrap because lengths are compared before they are added.
class Reader {
public:
    // Keeps only a pointer to the caller's bytes. The read methods and skip do no checking
    // themselves, so has must have succeeded for the bytes they consume.
    Reader(const std::uint8_t* bytes, std::uint64_t length) : bytes_(bytes), length_(length) {}

    // Compares with the bytes left instead of adding to the offset. The subtraction cannot wrap as
    // long as the offset never passes the length, which holds when each skip and read follows a
    // successful has.
    bool has(std::uint64_t count) const { return count <= length_ - at_; }
    std::uint64_t offset() const { return at_; }
    const std::uint8_t* here() const { return bytes_ + at_; }
    void skip(std::uint64_t count) { at_ += count; }

    std::uint16_t u16() {
        const auto v = static_cast<std::uint16_t>(bytes_[at_] | (bytes_[at_ + 1] << 8));
        at_ += 2;
        return v;
    }
    std::int16_t i16() { return static_cast<std::int16_t>(u16()); }
    // Starts at the highest byte and shifts down to the lowest, so bytes 78 56 34 12 give
    // 0x12345678 on any host.
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int k = 3; k >= 0; --k)
            v = (v << 8) | bytes_[at_ + static_cast<std::uint64_t>(k)];
        at_ += 4;
        return v;
    }
    // Copies the bit pattern, so the result can be NaN or infinite; a caller that needs a range
    // has to test it.
    float f32() {
        const std::uint32_t bits = u32();
        float v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

private:
    const std::uint8_t* bytes_;
    std::uint64_t length_;
    std::uint64_t at_ = 0;
};

bool readPatches(Reader& in, Data& out) {
    if (!in.has(2) || in.i16() != static_cast<std::int16_t>(format::kPatches))
        return false;
    for (Patch& patch : out.patches) {
        if (!in.has(format::kPatchHeaderBytes))
            return false;
        const std::uint32_t x = in.u16(), y = in.u16(), w = in.u16(), h = in.u16();
        const float scale = in.f32();
        // The sums are 32-bit, so two 16-bit values cannot wrap past the test. addPatch writes the
        // rectangle into the layer buffer without a bounds check and relies on this one. A zero
        // width or height passes and adds nothing there.
        if (x + w > static_cast<std::uint32_t>(format::kSide) || y + h > static_cast<std::uint32_t>(format::kSide))
            return false;
        const std::uint64_t pixelBytes = 3ull * w * h;
        if (!in.has(pixelBytes))
            return false;
        // The pixels stay in the blob, so the blob must outlive the Data. The pointer is taken
        // before the skip moves past them.
        patch = {static_cast<std::int32_t>(x),
                 static_cast<std::int32_t>(y),
                 static_cast<std::int32_t>(w),
                 static_cast<std::int32_t>(h),
                 scale,
                 in.here()};
        in.skip(pixelBytes);
    }
    return true;
}

bool readTablesAndTuning(Reader& in, Data& out) {
    if (!in.has(format::kMaskMapBytes))
        return false;
    out.maskMap = in.here();
    in.skip(format::kMaskMapBytes);
    if (!in.has(2) || in.i16() != static_cast<std::int16_t>(format::kTables))
        return false;
    for (std::size_t i = 0; i < format::kTables; ++i) {
        if (!in.has(format::kTableBytes))
            return false;
        out.colourTables.push_back(in.here());
        in.skip(format::kTableBytes);
    }
    if (!in.has(4 * format::kTrailerNumbers))
        return false;
    // Trailer numbers 4 to 7 are read but dropped, which shifts the later ones: tuning[4] is
    // trailer number 8.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < format::kTrailerNumbers; ++i) {
        const float v = in.f32();
        if (i < 4 || i >= 8)
            out.tuning[kept++] = v;
    }
    return true;
}

bool readLipContour(Reader& in, Data& out) {
    if (!in.has(2))
        return false;
    const std::uint16_t n = in.u16();
    // One check covers both the n two-byte indices and the four-byte softness after them, so the
    // reads below need none.
    if (n < format::kMinContour || n > format::kMaxContour || !in.has(2ull * n + 4))
        return false;
    for (std::uint16_t i = 0; i < n; ++i) {
        const std::uint16_t index = in.u16();
        // rasterTile looks up its vertices with these indices unchecked, so an index out of range
        // has to fail here.
        if (index > format::kMaxLandmark)
            return false;
        out.lipContour.push_back(index);
    }
    out.lipSoftness = in.f32();
    return out.lipSoftness >= 0.0f && out.lipSoftness < format::kMaxLipSoftness; // a NaN fails
}

// Reads the sections in blob order, each starting where the previous one stopped. A false return
// can leave out partly filled.
bool readAll(const std::uint8_t* bytes, std::uint64_t length, Data& out) {
    if (bytes == nullptr || length < format::kHeaderBytes)
        return false;
    const std::string_view magic(reinterpret_cast<const char*>(bytes), 8);
    if (magic == format::kMagicV1)
        out.version = 1;
    else if (magic == format::kMagicV2)
        out.version = 2;
    else
        return false;
    Reader in(bytes, length);
    in.skip(8);
    out.vertexCount = in.u16();
    const std::uint32_t triangleCount = in.u16();
    if (out.vertexCount < format::kMinVertices)
        return false;
    // Eight bytes per vertex for two floats and six per triangle for three 16-bit indices, tested
    // before anything is resized: 478 vertices and 900 triangles need 9224 bytes.
    if (!in.has(8ull * out.vertexCount + 6ull * triangleCount))
        return false;
    out.uv.resize(2ull * out.vertexCount);
    for (float& v : out.uv)
        v = in.f32();
    out.triangles.resize(triangleCount);
    for (auto& triangle : out.triangles)
        for (std::int32_t& index : triangle) {
            index = in.i16();
            if (index < 0 || static_cast<std::uint32_t>(index) >= out.vertexCount)
                return false;
        }
    if (!readPatches(in, out) || !readTablesAndTuning(in, out))
        return false;
    if (out.version == 2 && !readLipContour(in, out))
        return false;
    // The sections must use up the blob exactly; a single extra byte at the end fails it.
    return in.offset() == length;
}

} // namespace

// Throws std::out_of_range for an index above 8.
float Values::at(std::size_t i) const {
    return toArray().at(i);
}

Values Values::fromArray(const std::array<float, 9>& v) {
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
}

// The order is a contract: fromArray mirrors it, and combine reads material channel c at index 2 +
// c, so lip must stay third.
std::array<float, 9> Values::toArray() const {
    return {cream, filter, lip, brow, lash, eye, base, blush, contour};
}

// Clears out first, so nothing of an earlier material survives. After a failure some fields may
// still be filled, so readers must go by ok.
bool parse(const std::uint8_t* bytes, std::uint64_t length, Data& out) {
    out = Data{};
    out.ok = readAll(bytes, length, out);
    return out.ok;
}

// The comparison is negated so that NaN returns the default weights, like 0 or a negative amount.
// Amounts above the last level act as that level.
StageWeights stageWeights(float amount) {
    StageWeights w;
    if (!(amount > 0.0f))
        return w;
    const float x = std::min(amount, kLevelsAt[3]);
    w.on = true;
    int stage = 0;
    // An amount exactly on a level stays in the stage that ends there. With levels at 25, 50, 75
    // and 100, an amount of 60 gives lower 1, upper 2 and t 0.4.
    while (stage < 3 && x > kLevelsAt[static_cast<std::size_t>(stage)])
        ++stage;
    w.upper = stage;
    w.lower = stage - 1;
    const float from = stage == 0 ? 0.0f : kLevelsAt[static_cast<std::size_t>(stage - 1)];
    // The fixed divisor takes the levels to be 25 apart; other spacing would push t past 1 or stop
    // it short.
    w.t = (x - from) / 25.0f;
    return w;
}

// The first stage ramps up from 0. With the same levels, stages 1, 2, 3, 4 and amount 60 give 2 *
// 0.6 + 3 * 0.4 = 2.4.
float blendStages(const std::array<float, 4>& stages, float amount) {
    const StageWeights w = stageWeights(amount);
    if (!w.on)
        return 0.0f;
    const float lower = w.lower < 0 ? 0.0f : stages[static_cast<std::size_t>(w.lower)];
    return lower * (1.0f - w.t) + stages[static_cast<std::size_t>(w.upper)] * w.t;
}

} // namespace makeup
