#pragma once
// Faces of the pictures a ruler is learnt from or measured on, as the engine sees them: each
// picture decoded like a screenshot, every face found by the project's still-picture detector and
// face mesh, kept when the engine would score it (confident, large and frontal enough), and
// aligned to the 64 x 64 recognition crop the way the live recognizer aligns a video frame.

#include "face/still_face_detector.h"
#include "picture_variants.h"
#include "profiles/profile.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::ruler {

// A picture that cannot be used; the message names the file and says why.
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct FoundFace {
    anchor::FaceSample sample; // aligned crop and mesh in the picture's pixels
    double confidence = 0.0;   // the face mesh's score
    double scale = 1.0;        // the live road's frame-size normalisation for this picture
    std::array<double, 4> box{}; // centre x, centre y, width, height of the mesh
};

// Decodes a JPEG or PNG file as the screenshot import does (long side at most 1600, upright).
// Throws PictureError when the file cannot be read, is not a picture or is too large.
RgbaPicture readPicture(const std::filesystem::path& file);

// The faces of a picture the engine would score, widest first (pose gate with the loosest yaw
// limit callers use, 1.0). Detector failures propagate.
std::vector<FoundFace> scoredFaces(StillFaceDetector& detector, const RgbaPicture& picture);

// The face of `face`'s picture again on each variant of the region around it (the picture cut to
// three face sizes around the face, then varied): the scored face nearest the region's centre, or
// none when the detector loses it on that variant.
std::vector<FoundFace> faceVariants(StillFaceDetector& detector, const RgbaPicture& picture, const FoundFace& face,
                                    const std::vector<Variant>& variants);

} // namespace orvane::ruler
