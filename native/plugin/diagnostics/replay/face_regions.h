#pragma once
// Which pixels of a face crop are cheek, face skin, or the thin band just outside the eyes, brows,
// nose and lips: a face mesh mapped into crop pixels, rasterised into one mask byte per pixel.

#include "diagnostics/replay/crop.h"
#include "face/face_records.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orvane::replay {

struct Point {
    float x = 0;
    float y = 0;
};

inline constexpr std::array<int32_t, 36> ovalIds = {10,  338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288,
                                                    397, 365, 379, 378, 400, 377, 152, 148, 176, 149, 150, 136,
                                                    172, 58,  132, 93,  234, 127, 162, 21,  54,  103, 67,  109};
inline constexpr std::array<int32_t, 6> bridgeIds = {168, 6, 197, 195, 5, 4};
inline constexpr std::array<int32_t, 16> leftEyeIds = {263, 249, 390, 373, 374, 380, 381, 382,
                                                       362, 398, 384, 385, 386, 387, 388, 466};
inline constexpr std::array<int32_t, 16> rightEyeIds = {33,  7,   163, 144, 145, 153, 154, 155,
                                                        133, 173, 157, 158, 159, 160, 161, 246};
inline constexpr std::array<int32_t, 20> lipIds = {61,  146, 91,  181, 84,  17, 314, 405, 321, 375,
                                                   291, 409, 270, 269, 267, 0,  37,  39,  40,  185};
inline constexpr std::array<int32_t, 10> brow1Ids = {46, 53, 52, 65, 55, 107, 66, 105, 63, 70};
inline constexpr std::array<int32_t, 10> brow2Ids = {276, 283, 282, 295, 285, 336, 296, 334, 293, 300};
inline constexpr std::array<int32_t, 16> noseIds = {98,  97,  2, 326, 327, 294, 278, 344,
                                                    440, 275, 4, 45,  220, 115, 48,  64};

// A face mesh in crop pixel coordinates (the centre of crop pixel (j, i) is (j + 0.5, i + 0.5)).
struct FaceGeometry {
    std::vector<Point> oval;                    // closed polygon
    std::vector<Point> bridge;                  // open polyline
    std::array<std::vector<Point>, 6> features; // left eye, right eye, lips, brow 1, brow 2, nose
    Point eyeCentre;
    Point mouthCentre;
    float faceWidth = 0;
};

// Mask bits.
inline constexpr uint8_t kRingBit = 1;
inline constexpr uint8_t kCheekBit = 2;
inline constexpr uint8_t kSkinBit = 4;

struct Regions {
    uint32_t width = 0;
    uint32_t height = 0;
    float faceWidth = 0;
    std::vector<uint8_t> mask; // width * height, row-major
    uint64_t ringPixels = 0;
    uint64_t cheekPixels = 0;
    uint64_t skinPixels = 0;
};

// Maps the mesh (normalised to a frame of frameWidth x frameHeight) into the crop.
FaceGeometry geometry(const Mesh& mesh, const Crop& crop, uint32_t frameWidth, uint32_t frameHeight);
// Rasterises the geometry into a width x height mask; all zero for a degenerate face.
Regions regions(const FaceGeometry& geometry, uint32_t width, uint32_t height);

// Signed distance of p to a closed polygon: positive inside, negative outside; -1e6 for no points.
float polygonDistance(const std::vector<Point>& polygon, Point p);
// Distance of p to an open polyline; 1e6 for fewer than two points.
float polylineDistance(const std::vector<Point>& line, Point p);

// One face track of a run: its latest ground-truth mesh and the mask cached for one crop.
struct Track {
    Mesh mesh{};
    bool hasMesh = false;
    int64_t meshTime = 0; // steady-clock nanoseconds
    uint64_t meshFrame = 0;
    uint32_t frameWidth = 0;
    uint32_t frameHeight = 0;
    Crop crop;
    bool regionsValid = false;
    Regions cachedRegions;

    // The mask of the track's mesh for this crop and frame size, recomputed only when they changed.
    const Regions& regionsFor(const Crop& crop, uint32_t frameWidth, uint32_t frameHeight);
};

} // namespace orvane::replay
