#pragma once
// Skin next to the face and the head above it: the neck and ear growth raises the face channel of
// the mask below and beside the face where the segmentation sees skin connected to the face, and
// the forehead zone marks the head above the oval in the regions image.

#include "face/face_records.h"
#include "face/mask_merge.h"
#include "face/row_bands.h"

#include <cstdint>
#include <vector>

namespace orvane::face_detail {

// One kept face as the zone stages read it.
struct ZoneFace {
    const Mesh* landmarks = nullptr; // measured, normalised
    std::uint8_t level = 1;          // face size level for mask channel 3
    Box4 crop{};                     // the face's atlas crop in frame pixels
    Box4 cell{};                     // its cell in the 256 x 256 atlas
};

// Value of an atlas plane (256 x 256) at frame position (X, Y) through the face's crop and cell,
// bilinear; false outside the cell.
bool atlasLookup(const std::vector<float>& plane, const Box4& crop, const Box4& cell, float X, float Y, float& value);

// Neck and ear growth for every face in order; adds the texels it raised to
// result.surroundingSkinPixels. With `bands`, each face's rows are shared out on them (the same
// images and count).
void growNeckAndEars(FaceResult& result, const SharedPlanes& planes, const std::vector<float>& anySkin,
                     const std::vector<ZoneFace>& faces, std::uint32_t W, std::uint32_t H, RowBands* bands = nullptr);

// The first step of one face's neck and ear growth: the zone below and beside the face it may grow
// in and each texel's weight there. It reads only the shared planes (final once the faces are
// merged) and the any-skin atlas, so it can be made beside the stages before the growth; the
// growth then reads the mask as those stages left it. Empty for a face without a usable mesh.
struct NeckZone {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // texels [x0, x1) x [y0, y1)
    float faceWidth = 0.0f;                      // the landmark box's width in texels
    std::vector<float> weight;                   // row by row over the zone; 0 where it cannot grow
};
NeckZone neckZone(std::uint32_t maskSize, const SharedPlanes& planes, const std::vector<float>& anySkin,
                  const ZoneFace& face, std::uint32_t W, std::uint32_t H, RowBands* bands = nullptr);
// neckZone for every face, in order.
std::vector<NeckZone> neckZones(std::uint32_t maskSize, const SharedPlanes& planes, const std::vector<float>& anySkin,
                                const std::vector<ZoneFace>& faces, std::uint32_t W, std::uint32_t H,
                                RowBands* bands = nullptr);
// The growth of every face from its zone made beforehand (zones[k] for faces[k]): the same images
// and count as above.
void growNeckAndEars(FaceResult& result, const SharedPlanes& planes, const std::vector<NeckZone>& zones,
                     const std::vector<ZoneFace>& faces, RowBands* bands = nullptr);

// One face's forehead and hairline zone: its values over a rectangle of mask texels, row by row,
// 0 where it leaves a texel alone. Made from the shared planes alone, so it can be made beside the
// neck and ear growth, which writes only the result.
struct ForeheadPatch {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // texels [x0, x1) x [y0, y1)
    std::vector<std::uint8_t> values;
    std::uint8_t level = 1; // the face's size level for mask channel 3
    // The non-zero values as runs along rows, in row order: the only texels the patch writes (most
    // of its rectangle is 0, around the oval and over the protected face).
    struct Run {
        std::int32_t y, from, to; // texels [from, to) of row y
    };
    std::vector<Run> runs;
};

// The first step of a forehead patch, from the mesh alone: the face oval pushed out (most above the
// eyes), filled and box-blurred over its rectangle of mask texels. Empty for a mesh too small or
// degenerate.
struct ForeheadOval {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0; // texels [x0, x1) x [y0, y1)
    std::vector<float> blurred;                  // row by row over the rectangle
};
ForeheadOval foreheadOval(std::uint32_t maskSize, const Mesh& mesh, std::uint32_t width, std::uint32_t height);

std::vector<ForeheadPatch> foreheadPatches(std::uint32_t maskSize, const SharedPlanes& planes,
                                           const std::vector<float>& head, const std::vector<ZoneFace>& faces,
                                           std::uint32_t W, std::uint32_t H);
// Writes the patches in order into regions channel 0 (and the level into mask channel 3); adds the
// new texels outside the face skin to result.zoneSkinPixels.
void applyForeheadPatches(FaceResult& result, const std::vector<ForeheadPatch>& patches);

// Both of the above at once.
void addForeheadZones(FaceResult& result, const SharedPlanes& planes, const std::vector<float>& head,
                      const std::vector<ZoneFace>& faces, std::uint32_t W, std::uint32_t H);

} // namespace orvane::face_detail
