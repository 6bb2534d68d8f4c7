#pragma once
// The few dense matrix operations the labelled learning needs, done by the system's BLAS and
// LAPACK (row-major matrices of doubles throughout).

#include <cstddef>
#include <vector>

namespace orvane::ruler {

// C (m x n) = A (m x k) times B (k x n); transposeA reads A as stored k x m.
std::vector<double> multiply(const std::vector<double>& A, const std::vector<double>& B, size_t m, size_t k,
                             size_t n, bool transposeA = false);

// A^T A (n x n) of A (m x n).
std::vector<double> gram(const std::vector<double>& A, size_t m, size_t n);

struct TopEigen {
    std::vector<double> values;  // largest first
    std::vector<double> vectors; // n x count, column c belongs to values[c]
};

// The `count` largest eigenpairs of the symmetric n x n matrix S. Throws std::runtime_error when
// LAPACK fails.
TopEigen topEigen(const std::vector<double>& S, size_t n, size_t count);

} // namespace orvane::ruler
