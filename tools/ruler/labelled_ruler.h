#pragma once
// A whole ruler folder learnt from the labelled set's people, and the engine's similarity of photo
// pairs under a ruler folder: what the ruler tool ships, calibrates and the benchmark measures.

#include "crop_variants.h"
#include "face_cache.h"
#include "labelled_learning.h"
#include "labelled_set.h"
#include "ruler_folder_writer.h"
#include "threshold_calibration.h"

#include "profiles/recognition/engine.h"
#include "profiles/recognition/gallery.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orvane::ruler {

struct LabelledRulerSettings {
    std::vector<BlockShare> fullShares, upperShares;
    LabelledSettings full, upper;
    bool mirrored = true;      // each face's crop mirrored as a second sample of its person
    int32_t cropVariants = 0;  // camera variants of each face's crop, each a further sample
    uint32_t variantSeed = 61; // the variants of the n-th usable face are drawn from seed + n
    std::string version = "orvane-ruler-2";
};

// Learns both rulers and the reference shape from every usable face of the photos (a person is a
// class; persons with one usable face still shape the components). conf is left empty.
RulerFolderContent learnLabelledFolder(const FaceCache& cache, const std::vector<PhotoRef>& photos,
                                       const LabelledRulerSettings& settings);

// The engine loaded from a folder written from the content (in a private folder under `scratch`,
// removed again). Throws std::runtime_error when the engine refuses it.
void loadEngine(rr::Engine& engine, const RulerFolderContent& content, const std::filesystem::path& scratch);

// The engine's similarity between photos: every usable photo (its cached as-is face) is enrolled as
// a person of its own in a gallery of each ruler, and a photo's face is scored against another's
// template (the cosine of their projections, as the engine scores a live face).
class PhotoSimilarities {
public:
    PhotoSimilarities(const rr::Engine& engine, const FaceCache& cache, const std::vector<PhotoRef>& photos);
    // The photo's index, or -1 when it has no usable face (or was not given).
    int32_t index(const PhotoRef& photo) const;
    // Similarity of photo b's face to photo a's template.
    double full(int32_t a, int32_t b) const { return full_.sim(a, fullProjected_[size_t(b)]); }
    double upper(int32_t a, int32_t b) const { return upper_.sim(a, upperProjected_[size_t(b)]); }

private:
    std::map<PhotoRef, int32_t> index_;
    rr::Gallery full_, upper_;
    std::vector<std::vector<double>> fullProjected_, upperProjected_;
};

enum class PairState { scored, photoAbsent, noFace };

struct PairScore {
    PairState state = PairState::scored;
    double full = 0.0, upper = 0.0; // the similarities of the full-face and the upper-face ruler
};

// Scores every pair with the engine; a pair with an absent photo or a photo without a usable face
// is marked so.
std::vector<PairScore> scorePairs(const rr::Engine& engine, const LabelledSet& set, const FaceCache& cache,
                                  const std::vector<PhotoPair>& pairs);

// Held-out similarities of the people of `photos` under the engine's rulers, from the first
// `perPerson` usable photos of each: every same-person pair, the first photos of every two people,
// and for each same-person pair the shown photo against the first photos of the next `others`
// people (triples).
struct HeldOutPair {
    HeldOutScores full, upper;
};
HeldOutPair heldOutScores(const rr::Engine& engine, const FaceCache& cache, const std::vector<PhotoRef>& photos,
                          size_t perPerson = 4, size_t others = 10);

// Thresholds for a ruler learnt from all the photos: the people are dealt into `groups` groups in
// turn; each group is held out once while a ruler is learnt from the others, and its people's
// similarities are pooled. Prints one line per group to stdout.
HeldOutPair crossValidatedScores(const FaceCache& cache, const std::vector<PhotoRef>& photos,
                                 const LabelledRulerSettings& settings, int32_t groups,
                                 const std::filesystem::path& scratch);

} // namespace orvane::ruler
