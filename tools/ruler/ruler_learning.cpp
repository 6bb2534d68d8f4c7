// Standardisation, block shares, within-face damping and the random sketch of a ruler.

#include "ruler_learning.h"

#include "profiles/recognition/ruler.h"
#include "symmetric_eigen.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <stdexcept>

namespace orvane::ruler {

namespace {

struct Standardised {
    std::vector<double> z; // n x D, each block times its share factor
    std::vector<double> mu, sd;
    std::vector<double> factor; // per dimension
};

Standardised standardise(const std::vector<BlockShare>& shares, const std::vector<std::vector<double>>& rows,
                         const std::vector<size_t>& lengths) {
    const size_t n = rows.size(), D = rows.front().size();
    Standardised s;
    s.mu.assign(D, 0.0);
    s.sd.assign(D, 0.0);
    for (const auto& row : rows)
        for (size_t j = 0; j < D; ++j)
            s.mu[j] += row[j] / static_cast<double>(n);
    for (const auto& row : rows)
        for (size_t j = 0; j < D; ++j)
            s.sd[j] += (row[j] - s.mu[j]) * (row[j] - s.mu[j]) / static_cast<double>(n);
    double shareSum = 0.0;
    for (const BlockShare& b : shares)
        shareSum += b.share;
    s.factor.assign(D, 0.0);
    size_t at = 0;
    for (size_t b = 0; b < shares.size(); ++b) {
        const size_t len = lengths[b];
        double mean = 0.0;
        for (size_t j = at; j < at + len; ++j) {
            s.sd[j] = std::sqrt(s.sd[j]);
            mean += s.sd[j] / static_cast<double>(std::max<size_t>(len, 1));
        }
        // A dimension that hardly moves is not blown up to the size of the others.
        const double floor = std::max(0.1 * mean, 1e-9);
        for (size_t j = at; j < at + len; ++j) {
            s.sd[j] = std::max(s.sd[j], floor);
            s.factor[j] = shareSum > 0 && len > 0 ? std::sqrt(shares[b].share / shareSum / static_cast<double>(len)) : 0;
        }
        at += len;
    }
    s.z.resize(n * D);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < D; ++j)
            s.z[i * D + j] = s.factor[j] * (rows[i][j] - s.mu[j]) / s.sd[j];
    return s;
}

// The samples' differences from the mean of their own face (faces with one sample give none),
// at most maxRows of them picked evenly.
std::vector<double> withinFace(const std::vector<double>& z, size_t D, const std::vector<int32_t>& faceOf,
                               size_t maxRows, size_t& rowsOut) {
    std::map<int32_t, std::vector<size_t>> members;
    for (size_t i = 0; i < faceOf.size(); ++i)
        members[faceOf[i]].push_back(i);
    std::vector<double> rows;
    for (const auto& [face, list] : members) {
        if (list.size() < 2)
            continue;
        std::vector<double> mean(D, 0.0);
        for (size_t i : list)
            for (size_t j = 0; j < D; ++j)
                mean[j] += z[i * D + j] / static_cast<double>(list.size());
        for (size_t i : list)
            for (size_t j = 0; j < D; ++j)
                rows.push_back(z[i * D + j] - mean[j]);
    }
    size_t count = rows.size() / D;
    if (count > maxRows) {
        std::vector<double> kept;
        kept.reserve(maxRows * D);
        for (size_t r = 0; r < maxRows; ++r) {
            const size_t from = r * count / maxRows;
            kept.insert(kept.end(), rows.begin() + static_cast<std::ptrdiff_t>(from * D),
                        rows.begin() + static_cast<std::ptrdiff_t>((from + 1) * D));
        }
        rows = std::move(kept);
        count = maxRows;
    }
    rowsOut = count;
    return rows;
}

} // namespace

std::vector<BlockShare> parseShares(const std::string& text) {
    std::vector<BlockShare> out;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find(',', start), text.size());
        const std::string token = text.substr(start, end - start);
        const size_t colon = token.find(':');
        BlockShare b;
        b.block = token.substr(0, colon);
        if (!rr::known_block(b.block))
            throw std::invalid_argument("unknown feature block \"" + b.block + "\" in \"" + text + "\"");
        if (colon != std::string::npos) {
            size_t used = 0;
            const std::string number = token.substr(colon + 1);
            try {
                b.share = std::stod(number, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used == 0 || used != number.size() || !(b.share >= 0.0) || !std::isfinite(b.share))
                throw std::invalid_argument("share of \"" + b.block + "\" is not a number of 0 or more: \"" + token + "\"");
        }
        out.push_back(b);
        start = end + 1;
    }
    return out;
}

LearntRuler learnRuler(const std::vector<BlockShare>& shares, const std::vector<rr::Feat>& samples,
                       const std::vector<int32_t>& faceOf, const LearningSettings& settings) {
    if (samples.empty() || samples.size() != faceOf.size())
        throw std::invalid_argument("no samples to learn a ruler from");
    rr::Ruler layout;
    LearntRuler out;
    std::vector<size_t> lengths;
    for (const BlockShare& b : shares) {
        layout.blocks.push_back(b.block);
        layout.weights.push_back(1.0);
        lengths.push_back(samples.front().block(b.block).size());
        out.use += (out.use.empty() ? "" : ",") + b.block + ":1";
    }
    std::vector<std::vector<double>> rows;
    rows.reserve(samples.size());
    for (const rr::Feat& f : samples)
        rows.push_back(layout.cat(f));
    const size_t D = rows.front().size();
    if (D < 1 || D > size_t{rr::kMaxRulerInput})
        throw std::invalid_argument("the listed blocks give " + std::to_string(D) + " inputs (1 to 100000 allowed)");
    Standardised st = standardise(shares, rows, lengths);
    out.D = static_cast<int32_t>(D);
    out.mu = st.mu;
    out.sd = st.sd;

    std::vector<int32_t> faces = faceOf;
    std::sort(faces.begin(), faces.end());
    const auto faceCount = static_cast<int32_t>(std::unique(faces.begin(), faces.end()) - faces.begin());
    if (faceCount < settings.minFaces) {
        if (D > size_t{rr::kMaxRulerOutput})
            throw std::invalid_argument("too few faces to learn from, and the identity projection of " +
                                        std::to_string(D) + " inputs exceeds 4096 outputs: list fewer blocks");
        out.K = out.D;
        out.P.assign(D * D, 0.0f);
        for (size_t j = 0; j < D; ++j)
            out.P[j * D + j] = 1.0f;
        out.how = "identity projection (" + std::to_string(faceCount) + " faces, fewer than " +
                  std::to_string(settings.minFaces) + ")";
        return out;
    }

    // Within-face directions: eigenvectors of the difference rows' Gram matrix.
    size_t m = 0;
    const std::vector<double> W = withinFace(st.z, D, faceOf, settings.maxVariationRows, m);
    std::vector<double> U; // D x r
    std::vector<double> damp;
    double withinTotal = 0.0, dampedAway = 0.0;
    if (m > 0) {
        std::vector<double> G(m * m, 0.0);
        for (size_t a = 0; a < m; ++a)
            for (size_t b = a; b < m; ++b) {
                double dot = 0.0;
                for (size_t j = 0; j < D; ++j)
                    dot += W[a * D + j] * W[b * D + j];
                G[a * m + b] = G[b * m + a] = dot;
            }
        const EigenPairs e = symmetricEigen(G, m);
        const double epsilon = settings.damping / static_cast<double>(D);
        for (size_t k = 0; k < m; ++k) {
            const double gamma = e.values[k];
            if (!(gamma > 1e-12 * e.values[0]))
                break;
            const double lambda = gamma / static_cast<double>(m);
            withinTotal += lambda;
            std::vector<double> u(D, 0.0);
            for (size_t a = 0; a < m; ++a)
                for (size_t j = 0; j < D; ++j)
                    u[j] += W[a * D + j] * e.vectors[a * m + k];
            for (double& v : u)
                v /= std::sqrt(gamma);
            const double s = 1.0 / std::sqrt(1.0 + lambda / epsilon);
            dampedAway += lambda * (1.0 - s * s);
            U.insert(U.end(), u.begin(), u.end());
            damp.push_back(s - 1.0);
        }
    }
    const size_t r = damp.size();

    // The sketch: K columns of seeded normal values, or the identity when K reaches D.
    const size_t K = std::min<size_t>(static_cast<size_t>(std::max(settings.outputs, 1)), D);
    std::vector<double> R(D * K, 0.0);
    if (K == D) {
        for (size_t j = 0; j < D; ++j)
            R[j * K + j] = 1.0;
    } else {
        std::mt19937 random(settings.seed);
        std::normal_distribution<double> normal(0.0, 1.0 / std::sqrt(static_cast<double>(K)));
        for (double& v : R)
            v = normal(random);
    }
    // P = diag(factor) (R + U diag(damp) U^T R)
    std::vector<double> T(r * K, 0.0);
    for (size_t k = 0; k < r; ++k)
        for (size_t j = 0; j < D; ++j) {
            const double u = U[k * D + j];
            for (size_t c = 0; c < K; ++c)
                T[k * K + c] += u * R[j * K + c];
        }
    for (size_t k = 0; k < r; ++k)
        for (size_t c = 0; c < K; ++c)
            T[k * K + c] *= damp[k];
    out.K = static_cast<int32_t>(K);
    out.P.resize(D * K);
    for (size_t j = 0; j < D; ++j)
        for (size_t c = 0; c < K; ++c) {
            double v = R[j * K + c];
            for (size_t k = 0; k < r; ++k)
                v += U[k * D + j] * T[k * K + c];
            out.P[j * K + c] = static_cast<float>(st.factor[j] * v);
        }
    char text[200];
    std::snprintf(text, sizeof text,
                  "%d faces, %zu samples, %zu within-face differences in %zu directions, %.0f%% of their variance "
                  "damped, %zu outputs",
                  faceCount, samples.size(), m, r, withinTotal > 0 ? 100.0 * dampedAway / withinTotal : 0.0, K);
    out.how = text;
    return out;
}

} // namespace orvane::ruler
