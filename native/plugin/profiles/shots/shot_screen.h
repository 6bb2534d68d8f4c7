#pragma once
// The comparison of a screenshot batch with stored profiles: which shots are unlike the person's
// own enrolled faces, and which look more like another profile.

#include "profiles/recognition/similarity_scale.h"

#include <cstdint>
#include <vector>

namespace ov::line_a {

struct ShotScreenInput {
    struct Other {
        int32_t id = 0;
        std::vector<double> mean; // unit mean of that profile's sample embeddings
    };
    std::vector<std::vector<double>> shots; // accepted shots' embeddings, batch order
    std::vector<bool> front;                // per entry of shots: in the front bucket
    std::vector<double> own;                // unit mean of the profile's own samples; empty when none
    std::vector<Other> others;
    rr::SimilarityScale scale; // the ruler's, for the stated similarities (0.45, 0.3, 0.55)
};

struct ShotScreenResult {
    std::vector<int32_t> unlikeOwn;
    std::vector<int32_t> likeOther;
    std::vector<int32_t> otherIds;
    std::vector<double> otherSims;
    bool allUnlikeOwn = false;
};

ShotScreenResult screenShots(const ShotScreenInput& input);

// Dot product over the shorter length.
double similarity(const std::vector<double>& a, const std::vector<double>& b);
// Element-wise sum divided by (its length + 1e-12); empty for no vectors.
std::vector<double> unitMean(const std::vector<const std::vector<double>*>& vectors);

} // namespace ov::line_a
