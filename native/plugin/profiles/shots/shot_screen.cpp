// Screening a screenshot batch against the person's own samples and the other stored profiles.
#include "profiles/shots/shot_screen.h"

#include <algorithm>
#include <cmath>

namespace ov::line_a {

// Nothing is divided by the vector lengths, so the result is a cosine only for unit vectors. An
// empty vector gives 0.
double similarity(const std::vector<double>& a, const std::vector<double>& b) {
    const size_t n = std::min(a.size(), b.size());
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

// The sum of (1, 0) and (0, 1) is (1, 1) with length 1.414, so the result is about (0.707, 0.707).
std::vector<double> unitMean(const std::vector<const std::vector<double>*>& vectors) {
    std::vector<double> sum;
    for (const auto* v : vectors) {
        if (v->size() > sum.size())
            sum.resize(v->size(), 0.0);
        for (size_t i = 0; i < v->size(); ++i)
            sum[i] += (*v)[i];
    }
    double length = 0.0;
    for (double x : sum)
        length += x * x;
    // The small addition keeps the division defined when the vectors cancel out or are all zero.
    length = std::sqrt(length) + 1e-12;
    for (double& x : sum)
        x /= length;
    return sum;
}

ShotScreenResult screenShots(const ShotScreenInput& input) {
    ShotScreenResult result;
    size_t withEmbedding = 0;
    for (size_t i = 0; i < input.shots.size(); ++i) {
        const std::vector<double>& shot = input.shots[i];
        // A shot without an embedding is neither flagged nor counted, so it cannot stop
        // allUnlikeOwn from being set.
        if (shot.empty())
            continue;
        ++withEmbedding;
        const double threshold = input.scale.similarity(i < input.front.size() && input.front[i] ? 0.45 : 0.3);
        double own = 0.0;
        if (!input.own.empty()) {
            own = similarity(shot, input.own);
            if (own < threshold)
                result.unlikeOwn.push_back(static_cast<int32_t>(i));
        }
        // Lies below any dot product of two unit vectors, so the first profile with a mean takes
        // the lead.
        double best = -2.0;
        int32_t bestId = 0;
        for (const auto& other : input.others) {
            if (other.mean.empty())
                continue;
            const double s = similarity(shot, other.mean);
            if (s > best) {
                best = s;
                bestId = other.id;
            }
        }
        // With own samples the rival only has to beat the person's own score, however low both
        // are. Without them there is nothing to beat, so a stated similarity of 0.55 is required.
        if (bestId != 0 && (input.own.empty() ? best >= input.scale.similarity(0.55) : best > own)) {
            result.likeOther.push_back(static_cast<int32_t>(i));
            result.otherIds.push_back(bestId);
            result.otherSims.push_back(best);
        }
    }
    // Without own samples unlikeOwn stays empty, so this is false for a new profile.
    result.allUnlikeOwn = withEmbedding > 0 && withEmbedding == result.unlikeOwn.size();
    return result;
}

} // namespace ov::line_a
