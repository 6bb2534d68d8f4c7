#pragma once
// The faces of a labelled set's photos as the engine sees them, found once and kept in a cache
// file: finding 13,000 faces takes many minutes, learning from them seconds. Each photo is looked
// at as it is and mirrored (a second sample of the same person); the face taken is the scored face
// nearest the photo's centre (the set centres the labelled face), and when the photo is too small
// for the detector the photo is enlarged first. A cache record is keyed by the photo's path in
// the set and the variant; the file's first line names the version of the face-finding code, and
// a file of another version is started anew.

#include "face_finding.h"
#include "labelled_set.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orvane::ruler {

// Changes whenever what a record holds could change: detector use, enlargement, choice, alignment.
inline constexpr const char* kFaceCacheVersion = "orvane-face-cache-1 centre-face enlarge2 mirror";

enum class PhotoVariant : uint8_t { asIs = 0, mirrored = 1 };

struct CachedFace {
    bool found = false;
    double confidence = 0.0;
    double scale = 1.0;
    anchor::FaceSample sample;
};

struct FaceFindingSetup {
    std::filesystem::path faces;   // face model folder
    std::filesystem::path runtime; // ONNX Runtime library
    int32_t threads = 3;           // workers, one model thread each
};

class FaceCache {
public:
    // Reads the cache file when it exists and has this version (a cut-off last record, left by a run
    // that was stopped, is dropped and written again).
    explicit FaceCache(std::filesystem::path file);

    // Finds the faces of the photos and variants not yet cached and appends them to the file as
    // they come; prints progress to stdout every `report` photos (0: never). Throws PictureError
    // or std::runtime_error when the models or the file fail.
    void fill(const LabelledSet& set, const std::vector<PhotoRef>& photos, const std::vector<PhotoVariant>& variants,
              const FaceFindingSetup& setup, size_t report = 500);

    // The cached face; nullptr when the photo has no usable face or is not cached.
    const CachedFace* find(const PhotoRef& photo, PhotoVariant variant) const;
    size_t size() const { return faces_.size(); }

private:
    std::filesystem::path file_;
    std::map<std::string, CachedFace> faces_;
    std::uintmax_t whole_ = 0; // bytes of the file up to the end of its last whole record
};

// The face the engine would score nearest the picture's centre; found = false when there is none.
CachedFace centreFace(StillFaceDetector& detector, const RgbaPicture& picture);

} // namespace orvane::ruler
