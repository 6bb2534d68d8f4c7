#pragma once
// Label-free variants of one face picture for learning a ruler: the same face mirrored, turned a
// little, scaled, shifted and lit brighter or darker. The face detector runs again on every
// variant, so the variants also carry the mesh's own wobble; together they show which feature
// directions move while the person stays the same.

#include <cstdint>
#include <vector>

namespace orvane::ruler {

struct RgbaPicture {
    std::vector<uint8_t> rgba; // width x height x 4, top row first
    uint32_t width = 0;
    uint32_t height = 0;
};

struct Variant {
    bool mirror = false;
    double degrees = 0.0; // turn about the picture centre, clockwise on screen
    double scale = 1.0;   // > 1 enlarges
    double shiftX = 0.0;  // fractions of the picture's width and height
    double shiftY = 0.0;
    double gain = 1.0;    // brightness: each channel times gain, plus lift
    double lift = 0.0;
    double gamma = 1.0;
};

// The unchanged picture first, then count - 1 variants drawn from a fixed seed (the same list on
// every run).
std::vector<Variant> variantList(int count, uint32_t seed);

// The variant of a picture, the same size; pixels that come from outside repeat the border.
RgbaPicture applyVariant(const RgbaPicture& picture, const Variant& variant);

// The part x0..x0+w-1, y0..y0+h-1 as a picture of its own; outside the picture the border
// pixels repeat, so the part keeps its size and centre.
RgbaPicture cutOut(const RgbaPicture& picture, int64_t x0, int64_t y0, int64_t w, int64_t h);

} // namespace orvane::ruler
