#pragma once
// The built-in map from Douyin's beauty and body sliders to the filter's own settings.

#include <cstdint>
#include <string_view>
#include <vector>

namespace ov::line_a::douyin {

// How a row's setting keys are formed. Body and Beauty rows are handled alike.
enum class MapFamily : int32_t { FaceShape = 0, Body = 1, Look = 2, Beauty = 3 };

struct MapRow {
    const char* key;   // the slider key in the export
    const char* label; // Chinese label for notes and the unsupported list
    MapFamily family;
    const char* target;  // the filter's name for it; null when the filter has none
    bool twoSided;       // a face shape with "_l" and "_r" keys and no plain key
    bool allowsNegative; // may go down to -100; otherwise 0 is the floor
    char side;           // 'l' or 'r' for a one-sided slider, else 0
    int32_t sign;        // +1 or -1, applied after the calibration curve
};

// Every row, in the map's order.
const std::vector<MapRow>& mapRows();

// The row whose key equals sliderKey byte for byte, or null.
const MapRow* findRow(std::string_view sliderKey);

} // namespace ov::line_a::douyin
