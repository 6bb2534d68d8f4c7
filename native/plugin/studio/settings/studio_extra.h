#pragma once
// The extra grade block: whole-picture adjustments kept beside the settings map (six basic
// adjustments, hue shift, sharpening, opacity, multiply and add colours, five tone curves), with
// its checks and its JSON text as stored in the filter setting "orvane_studio_extra_v1".
// Pure functions on values; no shared state.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

inline constexpr const char* kStudioExtraSettingKey = "orvane_studio_extra_v1";

struct CurvePoint {
    double x = 0; // input level 0..1
    double y = 0; // output level 0..1
};

using Curve = std::vector<CurvePoint>;

// Curve order: 0 "RGB" (all three channels), 1 "L" (luminance), 2 "R", 3 "G", 4 "B".
inline constexpr size_t kCurveCount = 5;
inline constexpr size_t kCurveMinPoints = 2;
inline constexpr size_t kCurveMaxPoints = 64;
using Curves = std::array<Curve, kCurveCount>;

// Colours are ABGR: red in the lowest byte, alpha in the highest (0xAABBGGRR).
struct StudioExtra {
    double gamma = 0;       // -1..1
    double contrast = 0;    // -1..1
    double brightness = 0;  // -1..1
    double saturation = 0;  // -1..1
    double temperature = 0; // -1..1
    double tint = 0;        // -1..1
    double hueShift = 0;    // degrees, -180..180
    double sharpness = 0;   // 0..1
    double opacity = 1;     // 0..1
    uint32_t multiplyColor = 0xFFFFFFFFu;
    uint32_t addColor = 0xFF000000u;
    Curves curves = identityCurves();

    static Curves identityCurves();
};

// The largest stored text the reader accepts, in bytes.
inline constexpr size_t kStudioExtraMaxText = 65536;

StudioExtra studioDefaults();

// True when the curve keeps every curve rule: 2..64 points, x of the first point exactly 0 and of
// the last exactly 1, every x and y finite and within 0..1, x strictly increasing.
bool validCurve(const Curve& curve);

// Fails with the block's "V4.4" message at the first broken rule.
void validateStudioExtra(const StudioExtra& extra);

// Exact equality of every field and every curve point (no tolerance; NaN never equal).
bool sameStudioExtra(const StudioExtra& a, const StudioExtra& b);

// True when the block changes nothing. Never throws; an invalid curve makes it false.
bool neutralStudioExtra(const StudioExtra& extra);

// Same point count and exactly equal x and y at every position.
bool sameCurve(const Curve& a, const Curve& b);

// A curve every point of which lies on the identity line (an empty curve counts).
bool identityCurve(const Curve& curve);

// Validates, then writes the compact JSON text with members in ascending key order.
std::string serializeStudioExtra(const StudioExtra& extra);

// The strict reader: an empty text gives the defaults; anything else must be the exact format.
StudioExtra decodeStudioExtra(std::string_view text);

} // namespace orvane
