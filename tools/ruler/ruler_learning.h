#pragma once
// Learning one ruler without identity labels. Every listed feature block is standardised (mean
// and spread per dimension over all samples) and given its share of the comparison; then the
// directions in which the samples of one face move (its picture variants) are learnt and damped,
// so differences of pose, light and framing count less than differences between faces. The damped
// space is finally sketched down to K outputs by a fixed random projection, which keeps angles
// between faces to within about 1 / sqrt(K). With fewer faces than it takes to tell variation
// within a face from variation between faces, the ruler is the plain identity projection.

#include "profiles/recognition/features.h"

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::ruler {

struct BlockShare {
    std::string block;
    double share = 1.0; // relative weight of the block's whole variance in the comparison
};

struct LearningSettings {
    int32_t outputs = 256;         // K; the identity projection when it reaches D
    double damping = 1.0;          // within-face variance (in average directions) that halves a direction
    int32_t minFaces = 3;          // fewer faces: identity projection
    size_t maxVariationRows = 1500; // within-face difference vectors used, picked evenly
    uint32_t seed = 54;
};

struct LearntRuler {
    std::string use; // the block list as meta.txt writes it
    int32_t D = 0;
    int32_t K = 0;
    std::vector<float> P; // D x K
    std::vector<double> mu, sd;
    std::string how; // one line on how it was learnt, for the log
};

// Parses "name:share,name:share"; throws std::invalid_argument naming a bad token or block.
std::vector<BlockShare> parseShares(const std::string& text);

// samples: the feature records; faceOf: for each, the face (picture face) it shows.
LearntRuler learnRuler(const std::vector<BlockShare>& shares, const std::vector<rr::Feat>& samples,
                       const std::vector<int32_t>& faceOf, const LearningSettings& settings);

} // namespace orvane::ruler
