/*
 * Builds a plain material source that a test can alter before it is serialised and parsed back, so
 * the tests work on a record read from real material bytes.
 */
#include "makeup_test_support.h"

namespace makeup::test {

MaterialSource smallSource(int version) {
    MaterialSource s;
    s.version = version;
    // Rows of 32 vertices, 8 units apart: vertex 33 lands at (8, 8), and the last, 513, at (8,
    // 128).
    for (int i = 0; i < 514; ++i) {
        s.uv.push_back(static_cast<float>(i % 32) * 8.0f);
        s.uv.push_back(static_cast<float>(i / 32) * 8.0f);
    }
    s.triangles = {{0, 1, 32}, {1, 33, 32}};
    for (std::size_t c = 0; c < 7; ++c)
        for (std::size_t st = 0; st < 4; ++st) {
            // Stages of one channel are adjacent: channel 1, stage 1 is patch 5 at (10, 10), its
            // first component 2 x 0.5 = 1. The spacing of 10 keeps the 2 x 2 patches apart.
            PatchSource& p = s.patches[c * 4 + st];
            p.x = static_cast<std::uint16_t>(10 * c);
            p.y = static_cast<std::uint16_t>(10 * st);
            p.w = p.h = 2;
            p.scale = 0.5f;
            for (int k = 0; k < 4; ++k) {
                p.pixels.push_back(static_cast<std::int8_t>(c + 1));
                p.pixels.push_back(static_cast<std::int8_t>(st + 1));
                p.pixels.push_back(static_cast<std::int8_t>(-static_cast<int>(c + 1)));
            }
        }
    s.maskMap.resize(256 * 256 * 2);
    for (std::size_t i = 0; i < s.maskMap.size(); i += 2) {
        s.maskMap[i] = 200;
        s.maskMap[i + 1] = 100;
    }
    for (std::size_t t = 0; t < 12; ++t)
        s.tables[t].assign(33 * 33 * 33 * 3, static_cast<std::uint8_t>(t));
    for (std::size_t i = 0; i < 17; ++i)
        s.tuning[i] = 0.01f * static_cast<float>(i + 1);
    if (version == 2) {
        s.lipContour = {78, 95, 88, 178, 87, 14, 317, 402, 318, 324, 308, 415, 310, 311, 312, 13, 82, 81, 80, 191};
        s.lipSoftness = 0.006f;
    }
    return s;
}

std::unique_ptr<Material> parsed(const MaterialSource& source) {
    auto m = std::make_unique<Material>();
    // Must be filled before parsing and left unchanged afterwards, since the record points into
    // this buffer. A failed parse is not reported here; callers check data.ok.
    m->bytes = writeMaterial(source);
    parse(m->bytes.data(), m->bytes.size(), m->data);
    return m;
}

} // namespace makeup::test
