// Row-major wrappers over the Fortran (column-major) BLAS and LAPACK routines: a row-major matrix
// is the column-major storage of its transpose.

#include "dense_algebra.h"

#include <algorithm>
#include <stdexcept>
#include <string>

extern "C" {
void dgemm_(const char* ta, const char* tb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc);
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha, const double* a,
            const int* lda, const double* beta, double* c, const int* ldc);
void dsyevr_(const char* jobz, const char* range, const char* uplo, const int* n, double* a, const int* lda,
             const double* vl, const double* vu, const int* il, const int* iu, const double* abstol, int* m,
             double* w, double* z, const int* ldz, int* isuppz, double* work, const int* lwork, int* iwork,
             const int* liwork, int* info);
}

namespace orvane::ruler {

std::vector<double> multiply(const std::vector<double>& A, const std::vector<double>& B, size_t m, size_t k,
                             size_t n, bool transposeA) {
    // Row-major C = op(A) B is column-major C^T = B^T op(A)^T.
    std::vector<double> C(m * n, 0.0);
    const int M = static_cast<int>(n), N = static_cast<int>(m), K = static_cast<int>(k);
    const int ldb = static_cast<int>(n), lda = static_cast<int>(transposeA ? m : k), ldc = static_cast<int>(n);
    const double one = 1.0, zero = 0.0;
    const char tb = 'N', ta = transposeA ? 'T' : 'N';
    if (m && n && k)
        dgemm_(&tb, &ta, &M, &N, &K, &one, B.data(), &ldb, A.data(), &lda, &zero, C.data(), &ldc);
    return C;
}

std::vector<double> gram(const std::vector<double>& A, size_t m, size_t n) {
    // Row-major A (m x n) is column-major A^T (n x m); A^T A = (A^T)(A^T)^T: "N" with k = m.
    std::vector<double> C(n * n, 0.0);
    const int N = static_cast<int>(n), K = static_cast<int>(m), lda = static_cast<int>(n);
    const double one = 1.0, zero = 0.0;
    const char uplo = 'U', trans = 'N';
    if (n && m)
        dsyrk_(&uplo, &trans, &N, &K, &one, A.data(), &lda, &zero, C.data(), &N);
    // Column-major upper is row-major lower: mirror it.
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j)
            C[i * n + j] = C[j * n + i];
    return C;
}

TopEigen topEigen(const std::vector<double>& S, size_t n, size_t count) {
    count = std::min(count, n);
    TopEigen out;
    if (count == 0)
        return out;
    std::vector<double> a = S; // symmetric: row- and column-major alike
    const int N = static_cast<int>(n), il = static_cast<int>(n - count + 1), iu = static_cast<int>(n);
    const double vl = 0.0, vu = 0.0, abstol = 0.0;
    int found = 0, info = 0;
    std::vector<double> w(n), z(n * count);
    std::vector<int> support(2 * count);
    const char jobz = 'V', range = 'I', uplo = 'U';
    double workSize = 0.0;
    int iworkSize = 0, query = -1;
    dsyevr_(&jobz, &range, &uplo, &N, a.data(), &N, &vl, &vu, &il, &iu, &abstol, &found, w.data(), z.data(), &N,
            support.data(), &workSize, &query, &iworkSize, &query, &info);
    if (info != 0)
        throw std::runtime_error("LAPACK dsyevr workspace query failed (" + std::to_string(info) + ")");
    const int lwork = static_cast<int>(workSize), liwork = iworkSize;
    std::vector<double> work(static_cast<size_t>(lwork));
    std::vector<int> iwork(static_cast<size_t>(liwork));
    dsyevr_(&jobz, &range, &uplo, &N, a.data(), &N, &vl, &vu, &il, &iu, &abstol, &found, w.data(), z.data(), &N,
            support.data(), work.data(), &lwork, iwork.data(), &liwork, &info);
    if (info != 0 || found != static_cast<int>(count))
        throw std::runtime_error("LAPACK dsyevr failed (" + std::to_string(info) + ")");
    // Ascending column-major eigenvectors: turn around, row-major, and fix each vector's sign
    // (largest entry positive) so the same matrix always gives the same vectors.
    out.values.resize(count);
    out.vectors.assign(n * count, 0.0);
    for (size_t c = 0; c < count; ++c) {
        const size_t from = count - 1 - c;
        out.values[c] = w[from];
        size_t biggest = 0;
        for (size_t i = 0; i < n; ++i)
            if (std::abs(z[from * n + i]) > std::abs(z[from * n + biggest]))
                biggest = i;
        const double sign = z[from * n + biggest] < 0 ? -1.0 : 1.0;
        for (size_t i = 0; i < n; ++i)
            out.vectors[i * count + c] = sign * z[from * n + i];
    }
    return out;
}

} // namespace orvane::ruler
