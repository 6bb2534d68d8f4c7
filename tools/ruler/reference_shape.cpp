// Procrustes mean: normalise, turn every shape onto the running mean with the engine's own
// rotation fit, average, normalise again; a few rounds settle it.

#include "reference_shape.h"

#include "profiles/recognition/features.h"

#include <cmath>
#include <stdexcept>

namespace orvane::ruler {

namespace {

// Centred on the mean of the points the engine centres on, eye corners one unit apart.
ReferenceShape normalised(const ReferenceShape& shape) {
    double c[3] = {0, 0, 0};
    for (int k : {33, 263, 1, 152, 168})
        for (size_t a = 0; a < 3; ++a)
            c[a] += shape[static_cast<size_t>(k) * 3 + a] / 5.0;
    double eye = 0.0;
    for (size_t a = 0; a < 3; ++a) {
        const double d = shape[263 * 3 + a] - shape[33 * 3 + a];
        eye += d * d;
    }
    const double unit = std::sqrt(eye) + 1e-6;
    ReferenceShape out;
    for (size_t k = 0; k < size_t{rr::kShapePoints}; ++k)
        for (size_t a = 0; a < 3; ++a)
            out[k * 3 + a] = (shape[k * 3 + a] - c[a]) / unit;
    return out;
}

// The shape turned (as a row vector times R) onto the target.
ReferenceShape turnedOnto(const ReferenceShape& shape, const ReferenceShape& target) {
    double H[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t k = 0; k < size_t{rr::kShapePoints}; ++k)
        for (size_t a = 0; a < 3; ++a)
            for (size_t b = 0; b < 3; ++b)
                H[a * 3 + b] += shape[k * 3 + a] * target[k * 3 + b];
    double R[9];
    rr::kabsch(H, R);
    ReferenceShape out;
    for (size_t k = 0; k < size_t{rr::kShapePoints}; ++k) {
        const double* p = &shape[k * 3];
        for (size_t b = 0; b < 3; ++b)
            out[k * 3 + b] = p[0] * R[0 * 3 + b] + p[1] * R[1 * 3 + b] + p[2] * R[2 * 3 + b];
    }
    return out;
}

} // namespace

ReferenceShape meanShape(const std::vector<const float*>& meshes) {
    std::vector<ReferenceShape> shapes;
    for (const float* mesh : meshes) {
        ReferenceShape s;
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<double>(mesh[i]);
        shapes.push_back(normalised(s));
    }
    if (shapes.empty())
        throw std::invalid_argument("no face meshes for the reference shape");
    ReferenceShape mean = shapes[0];
    for (int round = 0; round < 4; ++round) {
        ReferenceShape sum{};
        for (const ReferenceShape& s : shapes) {
            const ReferenceShape turned = turnedOnto(s, mean);
            for (size_t i = 0; i < sum.size(); ++i)
                sum[i] += turned[i] / static_cast<double>(shapes.size());
        }
        mean = normalised(sum);
    }
    return mean;
}

} // namespace orvane::ruler
