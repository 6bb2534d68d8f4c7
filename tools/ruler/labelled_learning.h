#pragma once
// Learning one ruler from faces with identity labels. Every listed block is standardised (mean
// and spread per dimension over all samples) and given its share; principal components keep the
// strongest `components` directions, each scaled to unit variance; there the spread of each
// person's own faces (pose, light, expression, camera) is whitened away, and the `outputs`
// directions along which people differ most against that spread are kept (linear discriminant
// analysis), each weighted by how much of its variance is between people. All of it folds into
// one D x K projection, so the engine's cosine of two projected faces compares people.

#include "ruler_learning.h"

#include <cstdint>
#include <vector>

namespace orvane::ruler {

struct LabelledSettings {
    int32_t components = 400;   // principal components kept
    int32_t outputs = 200;      // K: discriminant directions kept
    size_t componentRows = 6000; // samples the principal components are computed from, picked evenly
    double spreadFloor = 0.1;   // least spread of a dimension, relative to its block's mean spread
    double withinFloor = 1e-3;  // added to the within-person variances before whitening, relative to their mean
    double weighting = 2.0;     // output weight (b / (1 + b)) ^ (weighting / 2); 0 weighs all alike
};

// samples: the feature records; personOf: each sample's person (persons with one sample still
// shape the components and the between-person spread). Throws std::invalid_argument when there
// are not enough samples or persons.
LearntRuler learnLabelledRuler(const std::vector<BlockShare>& shares, const std::vector<const rr::Feat*>& samples,
                               const std::vector<int32_t>& personOf, const LabelledSettings& settings);

} // namespace orvane::ruler
