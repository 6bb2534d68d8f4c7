#pragma once
// The faces of a labelled set's photos as the engine sees them, found once and kept in a cache
// file: finding 13,000 faces takes many minutes, learning from them seconds. The face taken is the
// scored face nearest the photo's centre (the set centres the labelled face); when the photo shows
// none, it is looked at again enlarged twice. A cache record is keyed by the photo's place in the
// set; the file's first line names the version of the face-finding code, and a file of another
// version is started anew.

#include "face_finding.h"
#include "labelled_set.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orvane::ruler {

// Changes whenever what a record holds could change: detector use, enlargement, choice, alignment.
inline constexpr const char* kFaceCacheVersion = "orvane-face-cache-1 centre-face enlarge2";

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

    // Finds the faces of the photos not yet cached and appends them to the file as they come;
    // prints progress to stdout every `report` photos (0: never). Throws std::runtime_error when
    // the models or the file fail; a photo that cannot be read is kept as one without a face.
    void fill(const LabelledSet& set, const std::vector<PhotoRef>& photos, const FaceFindingSetup& setup,
              size_t report = 500);

    // The cached face; nullptr when the photo has no usable face or is not cached.
    const CachedFace* find(const PhotoRef& photo) const;
    size_t size() const { return faces_.size(); }

private:
    std::filesystem::path file_;
    std::map<std::string, CachedFace> faces_;
    std::uintmax_t whole_ = 0; // bytes of the file up to the end of its last whole record
};

// The face the engine would score nearest the picture's centre; found = false when there is none.
CachedFace centreFace(StillFaceDetector& detector, const RgbaPicture& picture);

} // namespace orvane::ruler
