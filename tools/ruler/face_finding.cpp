// Decoding, detection, the pose gate and alignment of the faces a ruler is learnt from, through
// the engine's and the screenshot import's own code.

#include "face_finding.h"

#include "profiles/recognition/alignment.h"
#include "profiles/recognizer.h"
#include "shared/picture/shot_decoder.h"

#include <algorithm>
#include <cmath>

namespace orvane::ruler {

namespace {

// Turns picture files into face samples ready for learning. A decoded picture goes through the
// detector, then a pose gate and alignment that each drop a face they refuse, so a returned face
// has a filled mesh and crop. Boxes come from the extremes of the mesh points and serve to order
// faces by width and to judge how near a face lies to a centre. Variants send a cut-out region
// through the same detection path, so they meet the same gates as the first pass.
std::array<double, 4> boxOf(const float* mesh) {
    double minX = 1e18, minY = 1e18, maxX = -1e18, maxY = -1e18;
    for (size_t k = 0; k < size_t{rr::kMeshPoints}; ++k) {
        minX = std::min(minX, double(mesh[k * 3]));
        maxX = std::max(maxX, double(mesh[k * 3]));
        minY = std::min(minY, double(mesh[k * 3 + 1]));
        maxY = std::max(maxY, double(mesh[k * 3 + 1]));
    }
    return {(minX + maxX) / 2, (minY + maxY) / 2, maxX - minX, maxY - minY};
}

} // namespace

RgbaPicture readPicture(const std::filesystem::path& file) {
    orvane_picture::Picture decoded;
    const orvane_picture::DecodeCode code = orvane_picture::decodeShot(file, false, nullptr, decoded);
    if (code == orvane_picture::kTooLarge)
        throw PictureError(file.string() + ": the picture is too large (at most 40 MiB and 200 megapixels)");
    // A short pixel buffer is refused here, so the later steps can index width x height x 4 bytes.
    // The resize below only ever trims surplus bytes.
    if (code != orvane_picture::kDecoded || decoded.rgba.size() < size_t{decoded.width} * decoded.height * 4)
        throw PictureError(file.string() + ": cannot read it as a JPEG or PNG picture of at least 64 x 64 pixels");
    RgbaPicture picture;
    picture.width = decoded.width;
    picture.height = decoded.height;
    picture.rgba = std::move(decoded.rgba);
    picture.rgba.resize(size_t{picture.width} * picture.height * 4);
    return picture;
}

std::vector<FoundFace> scoredFaces(StillFaceDetector& detector, const RgbaPicture& picture) {
    std::vector<FoundFace> found;
    // Keeps the division below away from a zero side.
    if (picture.width < 2 || picture.height < 2)
        return found;
    // Brings the long side to 1600: an 800 x 600 picture gets 2.0. The mesh stays in picture
    // pixels, and the gate and the alignment are handed this factor beside it.
    const double scale = 1600.0 / std::max(picture.width, picture.height);
    for (const StillShotFace& face : detector.detect(picture.rgba.data(), picture.width, picture.height)) {
        FoundFace f;
        for (size_t k = 0; k < size_t{rr::kMeshPoints}; ++k)
            for (size_t axis = 0; axis < 3; ++axis)
                f.sample.mesh[k * 3 + axis] = face.landmarks[k][axis];
        f.confidence = face.meshScore;
        f.scale = scale;
        f.box = boxOf(f.sample.mesh.data());
        if (!rr::pose_ok(f.sample.mesh.data(), f.confidence, 1.0, scale))
            continue;
        if (!anchor::alignFromRgba(picture.rgba.data(), picture.width, picture.height, f.sample.mesh.data(), scale,
                                   f.sample.crop.data()))
            continue;
        found.push_back(f);
    }
    // Stable, so faces of equal width keep the detector's order and runs stay repeatable.
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundFace& a, const FoundFace& b) { return a.box[2] > b.box[2]; });
    return found;
}

std::vector<FoundFace> faceVariants(StillFaceDetector& detector, const RgbaPicture& picture, const FoundFace& face,
                                    const std::vector<Variant>& variants) {
    // A 100 x 120 face centred at (400, 300) gives a side of 360 and a cut starting at (220, 120),
    // which puts the face in the region's middle.
    const double side = 3.0 * std::max(face.box[2], face.box[3]);
    const RgbaPicture region = cutOut(picture, std::llround(face.box[0] - side / 2),
                                      std::llround(face.box[1] - side / 2), std::llround(side), std::llround(side));
    std::vector<FoundFace> out;
    for (const Variant& variant : variants) {
        const RgbaPicture varied = applyVariant(region, variant);
        const std::vector<FoundFace> faces = scoredFaces(detector, varied);
        const FoundFace* nearest = nullptr;
        double best = 1e18;
        for (const FoundFace& f : faces) {
            const double d = std::hypot(f.box[0] - varied.width / 2.0, f.box[1] - varied.height / 2.0);
            // The centre must lie within half the face's own width, 50 pixels for a face 100 wide,
            // so a neighbour caught in the region is not taken for the lost face.
            if (d < best && d < 0.5 * f.box[2]) {
                best = d;
                nearest = &f;
            }
        }
        // A variant that loses the face adds nothing, so the result can be shorter than the list
        // of variants and its positions do not tell which variant a face came from.
        if (nearest)
            out.push_back(*nearest);
    }
    return out;
}

} // namespace orvane::ruler
