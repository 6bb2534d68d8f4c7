#pragma once
// Mask assembly of an analysis pass: every tracked face merged into its own images and the shared
// planes, cut by the segmentation of its atlas crop, protected around the features and united into
// the frame's mask and regions images; then the body skin channel from the whole-frame map.

#include "face/face_records.h"
#include "face/mask_merge.h"
#include "face/row_bands.h"
#include "face/segmentation_maps.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace orvane::face_detail {

// The images of one pass, per face i in track order.
struct FaceMaskPass {
    SharedPlanes planes;
    std::vector<std::vector<std::uint8_t>> faceMasks;   // scratch mask of face i (side^2 RGBA8)
    std::vector<std::vector<std::uint8_t>> faceRegions; // scratch regions of face i
    std::vector<std::vector<std::uint8_t>> facePlanes;  // soft face-area weight of face i
    std::vector<TexelRect> rects;
    std::vector<std::uint8_t> levels;
};

// Per-face images kept between passes, so a pass with many faces neither allocates nor touches
// fresh memory for each face: a buffer is all zero when taken and is zeroed again, within the
// rectangle its face could write, when given back.
class FaceImagePool {
public:
    std::vector<std::uint8_t> take(std::size_t bytes);
    // `texelBytes` per texel over side x side texels; only `rect` may hold non-zero bytes.
    void give(std::vector<std::uint8_t> buffer, const TexelRect& rect, std::size_t side, std::size_t texelBytes);

private:
    std::vector<std::vector<std::uint8_t>> free_;
};

// Face size level: the landmark box width as a share of the frame's longer side, 1..255.
std::uint8_t faceSizeLevel(const Mesh& measured, std::uint32_t W, std::uint32_t H);

// The result's mask and regions images, all zero, made ahead of a pass (beside the models).
struct BlankImages {
    std::vector<std::uint8_t> mask;
    std::vector<std::uint8_t> regions;
};
BlankImages blankImages(std::size_t side);

// Gives result.mask and result.regions their blank images (`blank` when made for this mask size,
// else new ones), stamps maskFrame and merges every face (tracks[i] smoothed, measured[i] this
// frame's landmarks; speeds by track id), in bands of rows when given.
FaceMaskPass mergeFaces(FaceResult& result, const std::vector<FaceTrack>& tracks,
                        const std::vector<FaceTrack>& measured,
                        const std::vector<std::pair<std::uint64_t, float>>& speeds, std::uint64_t frameNumber,
                        std::uint32_t W, std::uint32_t H, FaceImagePool& pool, RowBands* bands = nullptr,
                        BlankImages blank = {});
// Gives the pass's per-face images and shared planes back to the pool.
void recycleFaces(FaceMaskPass& pass, std::size_t side, FaceImagePool& pool);

// Cuts every face's scratch mask by the face-skin plane at its atlas crop (crop and cell of the
// candidate each face came from) and counts the texels removed; in bands of rows when given (the
// same images and count).
void intersectFaces(FaceMaskPass& pass, const std::vector<float>& faceSkin, const AtlasLayout& layout,
                    const std::vector<std::size_t>& candidateOf, std::uint32_t W, std::uint32_t H, FaceResult& result,
                    RowBands* bands = nullptr);

// Caps every face's skin by the protect plane, rejects faces left without skin and unites the
// kept ones into the result's images; in bands of rows when given (the same images). Returns the
// kept indices.
std::vector<std::size_t> protectFaces(FaceMaskPass& pass, const std::vector<FaceTrack>& tracks, FaceResult& result,
                                      RowBands* bands = nullptr);

// Body skin channel: the whole-frame any-skin map (null: none yet, which sets backgroundPending),
// the kept faces' interiors, dilated by a radius from the largest kept face. Counts body texels.
void addBodyChannel(FaceResult& result, const FaceMaskPass& pass, const std::vector<float>* frameMap,
                    const std::vector<const Mesh*>& keptMeshes);
// The same from the map already sampled by sampleBodyChannel (empty: no map yet), in bands of rows
// on `bands` when given (the same channel).
void addBodyChannel(FaceResult& result, const FaceMaskPass& pass, std::vector<std::uint8_t> sampled,
                    const std::vector<const Mesh*>& keptMeshes, RowBands* bands = nullptr);
// The body channel in two steps, the same channel as addBodyChannel: made from the sampled map, the
// kept faces' interiors and the pass's shared planes alone (so it can be made beside the neck and
// forehead stages, with no bands when they run meanwhile), then counted against the finished face
// channel and written into the result's mask.
struct BodyChannel {
    std::size_t side = 0;
    std::vector<std::uint8_t> undilated; // the map with the faces' interiors: the texels that count
    std::vector<std::uint8_t> dilated;   // empty when nothing was dilated (undilated is drawn)
    std::array<std::size_t, 4> box{};    // x0, y0, x1, y1 of the non-zero texels before the dilation
    bool pending = false;                // no whole-frame map yet
};
BodyChannel makeBodyChannel(const FaceMaskPass& pass, std::size_t side, std::vector<std::uint8_t> sampled,
                            const std::vector<const Mesh*>& keptMeshes, RowBands* bands = nullptr);
// Writes the body channel into the mask and returns the mask's face texels (faceMaskTexels, counted
// on the same pass over the mask). Throws std::invalid_argument "body_channel_size" when the channel
// was made for another mask size.
std::uint64_t finishBodyChannel(FaceResult& result, const BodyChannel& channel, RowBands* bands = nullptr);
// The whole-frame any-skin map (256 x 256) sampled bilinearly at every texel of a side x side mask:
// the body channel before the faces. It needs no face, so the pass makes it beside the mesh stage.
std::vector<std::uint8_t> sampleBodyChannel(const std::vector<float>& frameMap, std::size_t side);

// Texels whose face channel is non-zero, counted in bands of rows when given.
std::uint64_t faceMaskTexels(const FaceResult& result, RowBands* bands = nullptr);

} // namespace orvane::face_detail
