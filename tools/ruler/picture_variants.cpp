// Mirror, turn, scale, shift and lighting of an RGBA picture, by one inverse mapping per output
// pixel with bilinear sampling.

#include "picture_variants.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace orvane::ruler {

std::vector<Variant> variantList(int count, uint32_t seed) {
    std::vector<Variant> list;
    if (count < 1)
        return list;
    list.emplace_back();
    std::mt19937 random(seed);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    for (int i = 1; i < count; ++i) {
        Variant v;
        v.mirror = i % 2 == 1;
        v.degrees = uniform(-8.0, 8.0);
        v.scale = uniform(0.85, 1.15);
        v.shiftX = uniform(-0.04, 0.04);
        v.shiftY = uniform(-0.04, 0.04);
        v.gain = uniform(0.75, 1.25);
        v.lift = uniform(-15.0, 15.0);
        v.gamma = uniform(0.8, 1.25);
        list.push_back(v);
    }
    return list;
}

RgbaPicture applyVariant(const RgbaPicture& picture, const Variant& variant) {
    RgbaPicture out;
    out.width = picture.width;
    out.height = picture.height;
    out.rgba.assign(picture.rgba.size(), 255);
    if (picture.width < 2 || picture.height < 2)
        return out;
    std::array<uint8_t, 256> tone{};
    for (int i = 0; i < 256; ++i) {
        const double lit = 255.0 * std::pow(i / 255.0, variant.gamma) * variant.gain + variant.lift;
        tone[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(std::clamp(lit, 0.0, 255.0)));
    }
    const double w = picture.width, h = picture.height;
    const double cx = (w - 1) / 2, cy = (h - 1) / 2;
    const double theta = variant.degrees * M_PI / 180.0;
    const double c = std::cos(theta) / variant.scale, s = std::sin(theta) / variant.scale;
    const double tx = variant.shiftX * w, ty = variant.shiftY * h;
    for (uint32_t y = 0; y < picture.height; ++y) {
        for (uint32_t x = 0; x < picture.width; ++x) {
            // Output pixel back to the source: undo the shift, the turn and scale, then the mirror.
            const double ox = x - cx - tx, oy = y - cy - ty;
            double sx = c * ox + s * oy + cx;
            const double sy = -s * ox + c * oy + cy;
            if (variant.mirror)
                sx = w - 1 - sx;
            const double fx = std::clamp(sx, 0.0, w - 1.001), fy = std::clamp(sy, 0.0, h - 1.001);
            const auto x0 = static_cast<size_t>(fx), y0 = static_cast<size_t>(fy);
            const double ax = fx - static_cast<double>(x0), ay = fy - static_cast<double>(y0);
            const uint8_t* p = picture.rgba.data() + (y0 * picture.width + x0) * 4;
            const uint8_t* q = p + size_t{picture.width} * 4;
            uint8_t* o = out.rgba.data() + (size_t{y} * picture.width + x) * 4;
            for (size_t k = 0; k < 3; ++k) {
                const double top = p[k] + (p[k + 4] - p[k]) * ax;
                const double bottom = q[k] + (q[k + 4] - q[k]) * ax;
                const auto value = static_cast<size_t>(std::lround(std::clamp(top + (bottom - top) * ay, 0.0, 255.0)));
                o[k] = tone[value];
            }
        }
    }
    return out;
}

RgbaPicture cutOut(const RgbaPicture& picture, int64_t x0, int64_t y0, int64_t w, int64_t h) {
    RgbaPicture out;
    if (picture.width == 0 || picture.height == 0 || w < 1 || h < 1)
        return out;
    out.width = static_cast<uint32_t>(w);
    out.height = static_cast<uint32_t>(h);
    out.rgba.resize(size_t{out.width} * out.height * 4);
    for (int64_t y = 0; y < h; ++y) {
        const auto sy = static_cast<size_t>(std::clamp<int64_t>(y0 + y, 0, picture.height - 1));
        for (int64_t x = 0; x < w; ++x) {
            const auto sx = static_cast<size_t>(std::clamp<int64_t>(x0 + x, 0, picture.width - 1));
            std::copy_n(picture.rgba.data() + (sy * picture.width + sx) * 4, 4,
                        out.rgba.data() + (static_cast<size_t>(y) * out.width + static_cast<size_t>(x)) * 4);
        }
    }
    return out;
}

} // namespace orvane::ruler
