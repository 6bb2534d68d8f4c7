// libFuzzer target: the makeup material reader, on any bytes and on the built-in material with
// bytes overwritten and its end cut at places the input chooses (so the fuzzer reaches the later
// blocks of a 2.6 MB format). The reader must return, never read outside the blob; a material it
// accepts must combine and draw a tile on a face without undefined behaviour.
#include "geometry/makeup/makeup_tile.h"
#include "geometry/makeup/material.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

std::uint32_t u32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A face-like set of landmarks: a ring of points 200 pixels wide.
const std::vector<float>& face() {
    static const std::vector<float> points = [] {
        std::vector<float> p;
        for (int i = 0; i < 478; ++i) {
            const double a = i * 2.399963, r = 100.0 * std::sqrt((i + 0.5) / 478.0);
            p.push_back(static_cast<float>(300.0 + r * std::cos(a)));
            p.push_back(static_cast<float>(300.0 + 1.3 * r * std::sin(a)));
        }
        return p;
    }();
    return points;
}

void check(const std::vector<std::uint8_t>& blob) {
    makeup::Data material;
    if (!makeup::parse(blob.data(), blob.size(), material))
        return;
    std::vector<float> layers;
    makeup::combine(material, makeup::Values::fromArray({50, 50, 60, 70, 80, 90, 100, 40, 30}), layers);
    makeup::Tile tile;
    makeup::rasterTile(material, layers, face().data(), tile);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check(std::vector<std::uint8_t>(data, data + size));
    if (size < 8)
        return 0;
    // Built-in material, cut to the chosen length (when shorter) and overwritten at the chosen offset.
    std::vector<std::uint8_t> blob(makeup::kData, makeup::kData + makeup::kDataSize);
    const std::uint32_t cut = u32(data), at = u32(data + 4);
    if (cut % 4 == 0)
        blob.resize(cut % (blob.size() + 1));
    if (!blob.empty()) {
        const std::size_t from = at % blob.size();
        for (std::size_t i = 8; i < size && from + i - 8 < blob.size(); ++i)
            blob[from + i - 8] = data[i];
    }
    check(blob);
    return 0;
}
