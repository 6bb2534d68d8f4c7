#pragma once
// Two numerical tools of the landmark smoothing: a One Euro low-pass filter over a vector whose
// values may share one speed by groups, and the closed-form least-squares similarity fit of two
// 3-D point lists by unit quaternions (Horn), with its 4 x 4 symmetric eigen solver.

#include <array>
#include <cstdint>
#include <vector>

namespace smooth_face {

struct OneEuro {
    OneEuro() = default;
    OneEuro(double minCut, double speedGain, double derivCut, std::uint64_t groupCount, std::uint64_t valuesPerGroup)
        : minCutoff(minCut), beta(speedGain), dCutoff(derivCut), groups(groupCount), groupSize(valuesPerGroup) {}

    // Back to "no previous sample", keeping the parameters.
    void restart() {
        ready = false;
        lastTime = 0.0;
        value.clear();
        deriv.clear();
    }

    double minCutoff = 1.0; // Hz
    double beta = 0.0;      // cutoff rise per unit of speed
    double dCutoff = 1.0;   // Hz, of the derivative
    std::uint64_t groups = 0;
    std::uint64_t groupSize = 0;
    bool ready = false;
    double lastTime = 0.0;
    std::vector<double> value;
    std::vector<double> deriv; // per second

    // Filters one sample taken at time t (seconds); the reference stays valid until the next call.
    // The first sample, and one of another length than the last, restarts the filter.
    const std::vector<double>& operator()(double t, const std::vector<double>& x);
};

struct Similarity {
    double scale = 0.0;
    std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1}; // row-major
    std::array<double, 3> translation{};
};

// s, R, T minimising sum |b_i - (s R a_i + T)|^2; a and b correspond point by point.
Similarity absoluteOrientation(const std::vector<std::array<double, 3>>& a,
                               const std::vector<std::array<double, 3>>& b);

// Unit eigenvector of the largest eigenvalue of a symmetric 4 x 4 matrix (cyclic Jacobi, at most
// 30 sweeps; ties keep the lower index).
std::array<double, 4> topEigen4(std::array<std::array<double, 4>, 4> m);

} // namespace smooth_face
