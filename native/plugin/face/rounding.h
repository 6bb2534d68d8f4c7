#pragma once
// Rounding of non-negative floats as std::lround does it (half away from zero), without the
// library call, for the per-texel loops of the mask stages.

#include <cstdint>

namespace orvane::face_detail {

// std::lround(v) for a finite v in 0..2^31.
inline std::uint32_t roundNonNegative(float v) {
    auto whole = static_cast<std::uint32_t>(v);
    // Exact: v - whole is representable (the same binade, or whole is 0).
    if (v - static_cast<float>(whole) >= 0.5f)
        ++whole;
    return whole;
}

// std::lround(255 v) limited to 0..255, for v in 0..1 (anything else is clamped first).
inline std::uint8_t unitToByte(float v) {
    const float scaled = 255.0f * v;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<std::uint8_t>(roundNonNegative(scaled));
}

} // namespace orvane::face_detail
