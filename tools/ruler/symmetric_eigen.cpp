// Cyclic Jacobi: each sweep zeroes every off-diagonal pair in turn with one plane rotation.

#include "symmetric_eigen.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace orvane::ruler {

EigenPairs symmetricEigen(std::vector<double> a, size_t n) {
    std::vector<double> v(n * n, 0.0);
    for (size_t i = 0; i < n; ++i)
        v[i * n + i] = 1.0;
    double diagonal = 0.0;
    for (size_t i = 0; i < n; ++i)
        diagonal += a[i * n + i] * a[i * n + i];
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0.0;
        for (size_t p = 0; p < n; ++p)
            for (size_t q = p + 1; q < n; ++q)
                off += a[p * n + q] * a[p * n + q];
        if (off <= 1e-24 * diagonal || off == 0.0)
            break;
        for (size_t p = 0; p < n; ++p) {
            for (size_t q = p + 1; q < n; ++q) {
                const double apq = a[p * n + q];
                if (std::fabs(apq) < 1e-300)
                    continue;
                const double theta = (a[q * n + q] - a[p * n + p]) / (2.0 * apq);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (size_t k = 0; k < n; ++k) {
                    const double akp = a[k * n + p], akq = a[k * n + q];
                    a[k * n + p] = c * akp - s * akq;
                    a[k * n + q] = s * akp + c * akq;
                }
                for (size_t k = 0; k < n; ++k) {
                    const double apk = a[p * n + k], aqk = a[q * n + k];
                    a[p * n + k] = c * apk - s * aqk;
                    a[q * n + k] = s * apk + c * aqk;
                }
                for (size_t k = 0; k < n; ++k) {
                    const double vkp = v[k * n + p], vkq = v[k * n + q];
                    v[k * n + p] = c * vkp - s * vkq;
                    v[k * n + q] = s * vkp + c * vkq;
                }
            }
        }
    }
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) { return a[x * n + x] > a[y * n + y]; });
    EigenPairs out;
    out.values.resize(n);
    out.vectors.resize(n * n);
    for (size_t k = 0; k < n; ++k) {
        out.values[k] = a[order[k] * n + order[k]];
        for (size_t i = 0; i < n; ++i)
            out.vectors[i * n + k] = v[i * n + order[k]];
    }
    return out;
}

} // namespace orvane::ruler
