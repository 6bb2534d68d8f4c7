#pragma once
// Eigenvalues and eigenvectors of a small dense symmetric matrix (cyclic Jacobi rotations).

#include <cstddef>
#include <vector>

namespace orvane::ruler {

struct EigenPairs {
    std::vector<double> values;  // largest first
    std::vector<double> vectors; // n x n, column k (vectors[i * n + k]) belongs to values[k]
};

// a: n x n row-major, symmetric. Rotations run until the off-diagonal mass is negligible against
// the diagonal or 100 sweeps have passed.
EigenPairs symmetricEigen(std::vector<double> a, size_t n);

} // namespace orvane::ruler
