// Concatenation and projection of a feature record through one ruler.

#include "profiles/recognition/ruler.h"

#include <algorithm>
#include <cmath>

namespace rr {

// Turns a feature record into a ruler's output: cat() joins the weighted blocks in list order, and
// project() standardises that vector, multiplies it by the matrix and scales the result to unit
// length.
std::vector<double> Ruler::cat(const Feat& f) const {
    std::vector<double> x;
    x.reserve(static_cast<size_t>(D > 0 ? D : 0));
    for (size_t i = 0; i < blocks.size(); ++i) {
        const double w = i < weights.size() ? weights[i] : 0.0;
        for (double v : f.block(blocks[i]))
            x.push_back(v * w);
    }
    return x;
}

std::vector<double> Ruler::project(const Feat& f) const {
    const std::vector<double> x = cat(f);
    const auto k = static_cast<size_t>(K);
    std::vector<double> y(k, 0.0);
    // The shortest operand limits the loop, so a length mismatch never reads past an array; K = 0
    // is handled before the division.
    const size_t d = std::min({x.size(), mu.size(), sd.size(), k == 0 ? size_t{0} : P.size() / k});
    for (size_t j = 0; j < d; ++j) {
        const double z = (x[j] - mu[j]) / sd[j];
        const float* row = P.data() + j * k;
        for (size_t i = 0; i < k; ++i)
            y[i] += static_cast<double>(row[i]) * z;
    }
    double n = 0.0;
    for (double v : y)
        n += v * v;
    // The small addend keeps an all-zero projection at zero instead of NaN.
    n = std::sqrt(n) + 1e-9;
    for (double& v : y)
        v /= n;
    return y;
}

} // namespace rr
