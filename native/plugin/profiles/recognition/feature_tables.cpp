// The lookup tables of the face features, each built once per process on first use.

#include "profiles/recognition/feature_tables.h"

#include <bit>
#include <cmath>

namespace rr {

// Builds four constant lookup tables, each inside a function-local static, so the first call to an
// accessor runs its lambda once, even with concurrent callers. Later calls return a reference to
// the same array, which callers can keep for the life of the process. No table reads another, so
// the accessors can be called in any order.
const std::array<int32_t, kSubsetSize>& sub_idx() {
    static const std::array<int32_t, kSubsetSize> table = [] {
        std::array<int32_t, kSubsetSize> out{};
        // The last stepped index is 3 * 155 = 465, which stays below kShapePoints, and slots 156
        // to 159 remain for the four fixed points.
        for (int i = 0; i < 156; ++i)
            out[static_cast<size_t>(i)] = 3 * i;
        out[156] = 1;
        out[157] = 152;
        out[158] = 234;
        out[159] = 454;
        return out;
    }();
    return table;
}

const std::array<uint8_t, 256>& umap() {
    static const std::array<uint8_t, 256> table = [] {
        std::array<uint8_t, 256> out{};
        uint8_t next = 0;
        for (unsigned code = 0; code < 256; ++code) {
            // Rotating by one bit and XOR-ing marks each place where circular neighbours differ.
            // Code 00000111 rotates to 10000011, the XOR is 10000100, and its two set bits make
            // the code uniform.
            const auto rotated = static_cast<uint8_t>((code >> 1) | ((code & 1u) << 7));
            const int changes = std::popcount(static_cast<unsigned>(static_cast<uint8_t>(code) ^ rotated));
            out[code] = changes <= 2 ? next++ : uint8_t{58};
        }
        return out;
    }();
    return table;
}

const std::array<double, 256>& lin_tab() {
    static const std::array<double, 256> table = [] {
        std::array<double, 256> out{};
        for (size_t i = 0; i < 256; ++i) {
            const double v = static_cast<double>(i) / 255.0;
            out[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
        return out;
    }();
    return table;
}

const std::array<uint8_t, kCropPixels>& lab_mask() {
    static const std::array<uint8_t, kCropPixels> table = [] {
        std::array<uint8_t, kCropPixels> out{};
        // Marking stores 1 instead of adding, so overlaps are harmless: the left cheek patch and
        // the left cheek region share 10 x 10 pixels.
        const auto mark = [&out](const Patch& p) {
            for (int r = p.rowBegin; r < p.rowEnd; ++r)
                for (int c = p.colBegin; c < p.colEnd; ++c)
                    out[static_cast<size_t>(r * kCropSide + c)] = 1;
        };
        for (const Patch& p : PATCH)
            mark(p);
        for (const Patch& p : kCheekRegions)
            mark(p);
        mark(kLowerFace);
        return out;
    }();
    return table;
}

} // namespace rr
