#pragma once
// Six-class selfie segmentation turned into face-skin, any-skin and head maps, the atlas of face
// tiles the per-frame segmentation runs on, and the cut of a face mask by the face-skin map.

#include "face/face_records.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane::face_detail {

inline constexpr std::uint32_t kSegmentSide = 256;
inline constexpr std::size_t kSegmentPixels = 256u * 256u;
inline constexpr std::size_t kSegmentClasses = 6; // background, hair, body skin, face skin, clothes, other

// Three 256 x 256 maps (row-major, row 0 at the top) in 0..1.
struct SkinMaps {
    std::vector<float> skin;    // face skin, eroded
    std::vector<float> anySkin; // face or body skin, eroded
    std::vector<float> head;    // hair or face skin
};

// Per-pixel class shares of six logits; 0 when any logit is not finite.
float semanticHead(const float* logits);
float semanticSkin(const float* logits);
float semanticAnySkin(const float* logits);

using SemanticFunction = float (*)(const float*);
// `function` per pixel of 256 x 256 x 6 logits, then the minimum over each 3 x 3 neighbourhood
// (outside the grid counts as 0).
std::vector<float> conservativeMap(const float* logits, SemanticFunction function);

// Cuts a face mask (n x n RGBA8 over the whole W x H frame) by the map inside the face's tile;
// returns the number of pixels whose red the cut mostly removed. Throws std::invalid_argument
// "face_semantic_crop" on inconsistent sizes or boxes.
// `rows` and `columns` (end-exclusive texel ranges) may narrow the scan to where the mask can be
// non-zero; the answer is the same.
std::uint64_t intersectSemanticAtlas(std::vector<std::uint8_t>& mask, std::uint32_t n, const std::vector<float>& map,
                                     const Box4& frameBox, std::uint32_t W, std::uint32_t H, const Box4& tileBox,
                                     std::array<std::uint32_t, 2> rows = {0, 0xffffffffu},
                                     std::array<std::uint32_t, 2> columns = {0, 0xffffffffu});

// Where each face of a frame goes in the 256 x 256 atlas, and the square it is cut from.
struct AtlasLayout {
    std::vector<Box4> sourceBoxes; // frame pixels
    std::vector<Box4> tileBoxes;   // atlas pixels
};
// Layout for face boxes given as (cx, cy, w, h) in frame pixels (at most 10 faces).
AtlasLayout atlasLayout(std::span<const Box4> centreBoxes, std::uint32_t frameWidth, std::uint32_t frameHeight);

// Fills the channels-last 1 x 256 x 256 x 3 tensor (RGB 0..1, zero outside the tiles) from the
// frame: tile i receives source box i.
void fillSegmentInput(std::span<float> tensor, const FaceInput& input, std::span<const Box4> sourceBoxes,
                      std::span<const Box4> tileBoxes);

// Decodes the model's [1, 256, 256, 6] output; throws std::runtime_error "face_semantic_shape"
// for any other shape or element count.
SkinMaps decodeSkinMaps(std::span<const std::int64_t> shape, std::span<const float> logits);

} // namespace orvane::face_detail
