// Standardisation, principal components, within-person whitening and discriminant directions.

#include "labelled_learning.h"

#include "dense_algebra.h"
#include "profiles/recognition/ruler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace orvane::ruler {

namespace {

// Learns one projection in a chain of linear steps, each working on the output of the one before:
// standardised and weighted inputs Z, whitened components Y, then directions that separate people.
// The layout fixes the order of the blocks, and the same concatenation is used for the statistics
// and for Z, so column j means the same input throughout. The matrices are flat and row by row. At
// the end the steps are multiplied into one matrix, so only mu, sd and P are needed to apply the
// result.
struct Layout {
    rr::Ruler ruler;
    std::vector<size_t> lengths;
    std::string use;
};

// Block lengths are read from one sample and taken to hold for all. The blocks get weight 1
// because their shares are worked into the projection instead; the use string therefore reads like
// "tex:1,shape:1" whatever the shares are.
Layout layoutOf(const std::vector<BlockShare>& shares, const rr::Feat& any) {
    Layout l;
    for (const BlockShare& b : shares) {
        l.ruler.blocks.push_back(b.block);
        l.ruler.weights.push_back(1.0);
        l.lengths.push_back(any.block(b.block).size());
        l.use += (l.use.empty() ? "" : ",") + b.block + ":1";
    }
    return l;
}

} // namespace

LearntRuler learnLabelledRuler(const std::vector<BlockShare>& shares, const std::vector<const rr::Feat*>& samples,
                               const std::vector<int32_t>& personOf, const LabelledSettings& settings) {
    if (samples.size() < 3 || samples.size() != personOf.size())
        throw std::invalid_argument("too few labelled samples to learn a ruler from");
    const Layout layout = layoutOf(shares, *samples.front());
    const size_t n = samples.size();
    const size_t D = layout.ruler.cat(*samples.front()).size();
    if (D < 1 || D > size_t{rr::kMaxRulerInput})
        throw std::invalid_argument("the listed blocks give " + std::to_string(D) + " inputs (1 to 100000 allowed)");

    // Mean and spread per dimension; a dimension that hardly moves keeps a share of its block's
    // average spread (spreadFloor), so it is not blown up to the size of the others.
    LearntRuler out;
    out.use = layout.use;
    out.D = static_cast<int32_t>(D);
    out.mu.assign(D, 0.0);
    out.sd.assign(D, 0.0);
    std::vector<double> factor(D, 0.0);
    {
        std::vector<double> sum(D, 0.0), squares(D, 0.0);
        for (const rr::Feat* f : samples) {
            const std::vector<double> x = layout.ruler.cat(*f);
            for (size_t j = 0; j < D; ++j) {
                sum[j] += x[j];
                squares[j] += x[j] * x[j];
            }
        }
        double shareSum = 0.0;
        for (const BlockShare& b : shares)
            shareSum += b.share;
        size_t at = 0;
        for (size_t b = 0; b < shares.size(); ++b) {
            const size_t len = layout.lengths[b];
            double mean = 0.0;
            for (size_t j = at; j < at + len; ++j) {
                out.mu[j] = sum[j] / double(n);
                // Mean of squares less square of mean; rounding can push it just below zero for a
                // constant input, hence the clamp before the root.
                out.sd[j] = std::sqrt(std::max(squares[j] / double(n) - out.mu[j] * out.mu[j], 0.0));
                mean += out.sd[j] / double(std::max<size_t>(len, 1));
            }
            // The 1e-9 keeps the later division by sd defined even when a whole block is constant.
            const double floor = std::max(settings.spreadFloor * mean, 1e-9);
            for (size_t j = at; j < at + len; ++j) {
                out.sd[j] = std::max(out.sd[j], floor);
                // Variance adds up over a block's inputs, so dividing by the length stops long
                // blocks from dominating. With shares 1, 1, 0.5, 0.5 and 2 the first block gets
                // 1/5 of the total; over 100 inputs that is sqrt(0.2 / 100), about 0.045 per
                // input.
                factor[j] = shareSum > 0 ? std::sqrt(shares[b].share / shareSum / double(len)) : 0.0;
            }
            at += len;
        }
    }
    std::vector<double> Z(n * D);
    for (size_t i = 0; i < n; ++i) {
        const std::vector<double> x = layout.ruler.cat(*samples[i]);
        for (size_t j = 0; j < D; ++j)
            Z[i * D + j] = factor[j] * (x[j] - out.mu[j]) / out.sd[j];
    }

    // Principal components from evenly picked samples, scaled to unit variance.
    const size_t m = std::min(n, settings.componentRows);
    std::vector<double> picked(m * D);
    for (size_t r = 0; r < m; ++r) {
        // Spreads the picks over the whole list: 4 out of 10 samples are numbers 0, 2, 5 and 7.
        const size_t from = r * n / m;
        std::copy_n(Z.begin() + std::ptrdiff_t(from * D), D, picked.begin() + std::ptrdiff_t(r * D));
    }
    std::vector<double> C = gram(picked, m, D);
    for (double& v : C)
        v /= double(m);
    picked.clear();
    // Centred samples span at most one direction fewer than their number, so m - 1 bounds the
    // useful components.
    const size_t p = std::min({size_t(std::max(settings.components, 1)), D, m - 1});
    const TopEigen pca = topEigen(C, D, p);
    C.clear();
    size_t kept = 0;
    // Directions with next to no variance are cut off, since dividing by their root below would
    // blow up noise. This relies on the eigenvalues coming largest first.
    while (kept < p && pca.values[kept] > 1e-9 * pca.values[0])
        ++kept;
    std::vector<double> V(D * kept); // D x kept, whitening included
    for (size_t j = 0; j < D; ++j)
        for (size_t c = 0; c < kept; ++c)
            V[j * kept + c] = pca.vectors[j * p + c] / std::sqrt(pca.values[c]);
    const std::vector<double> Y = multiply(Z, V, n, D, kept); // n x kept
    Z.clear();

    // Within-person scatter (persons with two or more samples) and the persons' means.
    std::map<int32_t, std::vector<size_t>> members;
    for (size_t i = 0; i < n; ++i)
        members[personOf[i]].push_back(i);
    std::vector<double> residual, means;
    size_t rows = 0, persons = 0;
    std::vector<double> meanAll(kept, 0.0);
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < kept; ++c)
            meanAll[c] += Y[i * kept + c] / double(n);
    for (const auto& [person, list] : members) {
        std::vector<double> mean(kept, 0.0);
        for (size_t i : list)
            for (size_t c = 0; c < kept; ++c)
                mean[c] += Y[i * kept + c] / double(list.size());
        // A person with one sample has no spread of its own and adds no row to either matrix. It
        // still counts in the components and in meanAll.
        if (list.size() < 2)
            continue;
        ++persons;
        // One row per person whatever the number of samples, so a much photographed person weighs
        // no more in the between-person spread than one with two photos.
        for (size_t c = 0; c < kept; ++c)
            means.push_back(mean[c] - meanAll[c]);
        for (size_t i : list) {
            for (size_t c = 0; c < kept; ++c)
                residual.push_back(Y[i * kept + c] - mean[c]);
            ++rows;
        }
    }
    if (persons < 2)
        throw std::invalid_argument("fewer than two persons with two or more usable faces");
    std::vector<double> Sw = gram(residual, rows, kept);
    double trace = 0.0;
    // Divides by rows here because Sw itself is only scaled in the next loop.
    for (size_t c = 0; c < kept; ++c)
        trace += Sw[c * kept + c] / double(rows);
    for (double& v : Sw)
        v /= double(rows);
    // Lifts the diagonal by a part of the mean variance: with a mean of 0.4 and a floor of 0.1,
    // each entry gains 0.04. Without it, directions in which the few residuals hardly vary would
    // get huge factors in W.
    for (size_t c = 0; c < kept; ++c)
        Sw[c * kept + c] += settings.withinFloor * trace / double(kept);
    const TopEigen within = topEigen(Sw, kept, kept);
    std::vector<double> W(kept * kept); // whitening of the within-person spread
    for (size_t a = 0; a < kept; ++a)
        for (size_t c = 0; c < kept; ++c)
            W[a * kept + c] = within.vectors[a * kept + c] / std::sqrt(within.values[c]);
    // The person means must pass through the same whitening first; only then do the eigenvalues of
    // Sb read as between-person variance in units of within-person variance.
    const std::vector<double> M = multiply(means, W, persons, kept, kept); // persons x kept
    std::vector<double> Sb = gram(M, persons, kept);
    for (double& v : Sb)
        v /= double(persons);
    const size_t K = std::min(size_t(std::max(settings.outputs, 1)), kept);
    const TopEigen between = topEigen(Sb, kept, K);
    std::vector<double> F(kept * K);
    for (size_t a = 0; a < kept; ++a)
        for (size_t k = 0; k < K; ++k) {
            // Rounding can leave a tiny negative eigenvalue, which pow could not raise to a
            // fractional power. With weighting 2, b = 3 gives 0.75 and b = 1 gives 0.5, while a
            // direction without between-person variance fades to 0.
            const double b = std::max(between.values[k], 0.0);
            F[a * K + k] = between.vectors[a * K + k] * std::pow(b / (1.0 + b), settings.weighting / 2.0);
        }
    const std::vector<double> WF = multiply(W, F, kept, kept, K);
    const std::vector<double> A = multiply(V, WF, D, kept, K);
    out.K = static_cast<int32_t>(K);
    out.P.resize(D * K);
    for (size_t j = 0; j < D; ++j)
        for (size_t k = 0; k < K; ++k)
            out.P[j * K + k] = static_cast<float>(factor[j] * A[j * K + k]);
    char text[240];
    std::snprintf(text, sizeof text,
                  "%zu samples of %zu persons (%zu with two or more), %zu principal components, %zu "
                  "discriminant outputs",
                  n, members.size(), persons, kept, K);
    out.how = text;
    return out;
}

} // namespace orvane::ruler
