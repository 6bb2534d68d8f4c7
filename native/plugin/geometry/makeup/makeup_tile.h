#pragma once
// Makeup per face: the material's stage patches blended for the current amounts into a layer
// buffer in material space, and that buffer with the material's mask map drawn onto one face as a
// square tile through the material's triangle mesh, whose vertices follow the face landmarks.

#include "geometry/makeup/material.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace makeup {

inline constexpr std::size_t kLayerComponents = 6;                      // Lab delta, lip log gains
inline constexpr std::size_t kLayerSize = 256 * 256 * kLayerComponents; // floats
inline constexpr int kTileSide = 256;                                   // texels per tile side
inline constexpr std::size_t kTileBytes = 256 * 512 * 4;                // two stacked RGBA planes

// The face outline, in order around the face; the material's vertices 478.. are this outline
// widened about its centre.
inline constexpr std::array<std::int32_t, 36> kOval = {10,  338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288,
                                                       397, 365, 379, 378, 400, 377, 152, 148, 176, 149, 150, 136,
                                                       172, 58,  132, 93,  234, 127, 162, 21,  54,  103, 67,  109};
inline constexpr float kOvalWidening = 1.3f;

// One face's tile: its square in picture pixels and 256 x 512 RGBA texels. The top half holds
// 128 + the Lab change (x 127/24) and the in-face mask in alpha; the bottom half the skin mask in
// red and 128 + the lip log gains (x 127/0.6) in green, blue and alpha.
struct Tile {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float side = 0.0f;
    float faceWidth = 0.0f; // distance of landmarks 234 and 454
    std::vector<std::uint8_t> rgba;
};

// The layer buffer (resized to kLayerSize zeros) with every channel's stage patches added for its
// amount; all zero when the material is not ok.
void combine(const Data& material, const Values& amounts, std::vector<float>& layers);

// Draws the tile of the face with 478 landmarks (x, y pairs in picture pixels). Where the mesh
// overlaps itself on the picture (a turned face folding its far side behind the cheek), each
// texel shows the layer facing the camera nearest the nose tip, and makeup and masks fade toward
// the silhouette of a face turned away. False, with the tile untouched, for a material that is not ok, a layer buffer of the wrong size, a landmark that
// is not finite or a face whose tile would be 8 pixels or less.
bool rasterTile(const Data& material, const std::vector<float>& layers, const float* landmarks, Tile& tile);

} // namespace makeup
