// The rotation that fits the live head onto the reference shape: a Jacobi eigen-solver for 3 x 3
// symmetric matrices and the Kabsch fit built on it.

#include "profiles/recognition/features.h"

#include <algorithm>
#include <cmath>

namespace rr {
namespace {

// Computes the best-fitting rotation for a 3 x 3 correlation matrix without a linear algebra
// library. kabsch() forms H^T H, has jacobi_eig3() diagonalise it, and builds the rotation from
// the eigenvectors and their images under H. Matrices are row-major arrays of nine values. The
// product helper writes its output while still reading its inputs, so the output has to be a
// separate array.
void multiply(const double A[9], const double B[9], double out[9]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += A[r * 3 + k] * B[k * 3 + c];
            out[r * 3 + c] = sum;
        }
}

double determinant(const double M[9]) {
    return M[0] * (M[4] * M[8] - M[5] * M[7]) - M[1] * (M[3] * M[8] - M[5] * M[6]) + M[2] * (M[3] * M[7] - M[4] * M[6]);
}

} // namespace

// Each step rotates in one coordinate plane so that one off-diagonal element becomes zero. That
// can disturb the other two, hence the repeated sweeps, at most 60. The eigenvalues come out in
// diagonal order, not sorted.
void jacobi_eig3(double A[9], double V[9], double eigenvalues[3]) {
    std::fill(V, V + 9, 0.0);
    V[0] = V[4] = V[8] = 1.0;
    constexpr int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int sweep = 0; sweep < 60; ++sweep) {
        if (std::fabs(A[1]) + std::fabs(A[2]) + std::fabs(A[5]) < 1e-300)
            break;
        for (const auto& pair : pairs) {
            const int p = pair[0], q = pair[1];
            const double apq = A[p * 3 + q];
            if (std::fabs(apq) < 1e-300)
                continue;
            const double theta = (A[q * 3 + q] - A[p * 3 + p]) / (2.0 * apq);
            // Taking the sign of theta selects the smaller rotation, with |t| at most 1. For
            // diagonal values 2 and 2 with 1 beside them, theta is 0, t is 1, and the 45-degree
            // turn leaves 1 and 3 on the diagonal.
            const double s = theta >= 0.0 ? 1.0 : -1.0;
            const double t = s / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
            const double c = 1.0 / std::sqrt(t * t + 1.0);
            const double sn = t * c;
            double J[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            J[p * 3 + p] = c;
            J[q * 3 + q] = c;
            J[p * 3 + q] = sn;
            J[q * 3 + p] = -sn;
            double Jt[9], tmp[9];
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 3; ++k)
                    Jt[r * 3 + k] = J[k * 3 + r];
            multiply(A, J, tmp);
            multiply(Jt, tmp, A);
            // Rounding can leave a tiny remainder here; clearing it keeps the matrix symmetric in
            // this pair and lets the stopping test succeed.
            A[p * 3 + q] = A[q * 3 + p] = 0.0;
            // V collects the product of all rotations, so its column i belongs to diagonal element
            // i.
            multiply(V, J, tmp);
            std::copy(tmp, tmp + 9, V);
        }
    }
    eigenvalues[0] = A[0];
    eigenvalues[1] = A[4];
    eigenvalues[2] = A[8];
}

void kabsch(const double H[9], double R[9]) {
    double M[9];
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += H[k * 3 + a] * H[k * 3 + b];
            M[a * 3 + b] = sum;
        }
    double V[9], lambda[3];
    jacobi_eig3(M, V, lambda);
    int order[3] = {0, 1, 2};
    // The largest eigenvalues come first because the first two directions are divided by their
    // square roots below.
    std::stable_sort(order, order + 3, [&lambda](int x, int y) { return lambda[x] > lambda[y]; });

    double v[3][3], u[3][3];
    for (int i = 0; i < 3; ++i)
        for (int r = 0; r < 3; ++r)
            v[i][r] = V[r * 3 + order[i]];
    for (int i = 0; i < 2; ++i) {
        // The eigenvalues of H^T H are squared singular values of H. The floor keeps a zero or
        // slightly negative one from causing a division by zero or a NaN.
        const double norm = std::sqrt(std::max(lambda[order[i]], 1e-300));
        for (int r = 0; r < 3; ++r)
            u[i][r] = (H[r * 3] * v[i][0] + H[r * 3 + 1] * v[i][1] + H[r * 3 + 2] * v[i][2]) / norm;
    }
    // The cross product supplies the third direction without dividing by the smallest singular
    // value, which is near zero for almost flat point sets.
    u[2][0] = u[0][1] * u[1][2] - u[0][2] * u[1][1];
    u[2][1] = u[0][2] * u[1][0] - u[0][0] * u[1][2];
    u[2][2] = u[0][0] * u[1][1] - u[0][1] * u[1][0];
    const auto build = [&] {
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                R[a * 3 + b] = u[0][a] * v[0][b] + u[1][a] * v[1][b] + u[2][a] * v[2][b];
    };
    build();
    // Reordering the eigenvectors can leave them left-handed, which makes R a reflection. Flipping
    // the third direction, the one with the least weight, restores a determinant of +1.
    if (determinant(R) < 0.0) {
        for (double& x : u[2])
            x = -x;
        build();
    }
}

} // namespace rr
