#pragma once
// One trained linear projection of feature blocks (a ruler): which blocks it reads with which
// weights, the standardisation (mean and spread) and the D x K projection matrix.

#include "profiles/recognition/features.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rr {

inline constexpr int32_t kMaxRulerInput = 100000;
inline constexpr int32_t kMaxRulerOutput = 4096;

struct Ruler {
    std::vector<std::string> blocks;
    std::vector<double> weights;
    std::vector<double> mu;
    std::vector<double> sd;
    std::vector<float> P; // D rows of K weights
    int32_t D = 0;
    int32_t K = 0;

    // The weighted concatenation of the listed blocks.
    std::vector<double> cat(const Feat& f) const;
    // K values of unit length (all zero when the standardised input projects to zero).
    std::vector<double> project(const Feat& f) const;
};

} // namespace rr
