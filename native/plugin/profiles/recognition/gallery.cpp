// Fitting person templates and scoring queries against them.

#include "profiles/recognition/gallery.h"

#include <algorithm>
#include <cmath>

namespace rr {

// Turns labelled feature records into one template per person and compares queries with them.
// Fitting projects each record through the ruler, adds it to its person's sum and count, and
// finishes with norm(), which derives the templates. A query goes through the same projection, and
// since both sides have about unit length, the dot product in sim() acts as a cosine. The person
// number is the index into the sums, counts, templates and similarities alike. Fitting has to come
// before scoring; until then there are no persons and a default, unaccepted score comes back.
void Gallery::fit(const std::vector<Feat>& features, const std::vector<int32_t>& persons) {
    int32_t highest = -1;
    for (int32_t p : persons)
        highest = std::max(highest, p);
    // The highest label sets the size, so labels 0 and 3 create four persons, and 1 and 2 end up
    // with zero templates.
    count_ = highest + 1;
    const auto n = static_cast<size_t>(count_);
    sums_.assign(n, std::vector<double>(static_cast<size_t>(ruler_->K), 0.0));
    counts_.assign(n, 0.0);
    for (size_t i = 0; i < features.size() && i < persons.size(); ++i) {
        if (persons[i] < 0)
            continue;
        const std::vector<double> y = ruler_->project(features[i]);
        auto& sum = sums_[static_cast<size_t>(persons[i])];
        for (size_t k = 0; k < sum.size() && k < y.size(); ++k)
            sum[k] += y[k];
        counts_[static_cast<size_t>(persons[i])] += 1.0;
    }
    norm();
}

void Gallery::norm() {
    templates_.assign(sums_.size(), {});
    for (size_t p = 0; p < sums_.size(); ++p) {
        // Works on a copy, so the sums keep their raw totals and the templates can be derived
        // again from them.
        std::vector<double> t = sums_[p];
        double length = 0.0;
        for (double& v : t) {
            v /= counts_[p];
            length += v * v;
        }
        length = std::sqrt(length);
        // A person without samples divides 0 by 0 above, which makes the length NaN; the finite
        // check sends that case to the zero template too.
        if (std::isfinite(length) && length > 0.0) {
            for (double& v : t)
                v /= length;
        } else {
            std::fill(t.begin(), t.end(), 0.0);
        }
        templates_[p] = std::move(t);
    }
}

double Gallery::sim(int32_t person, const std::vector<double>& projected) const {
    if (person < 0 || person >= count_)
        return 0.0;
    const auto& t = templates_[static_cast<size_t>(person)];
    double dot = 0.0;
    for (size_t k = 0; k < t.size() && k < projected.size(); ++k)
        dot += t[k] * projected[k];
    return dot;
}

Gallery::Score Gallery::scoreProjected(const std::vector<double>& projected) const {
    Score s;
    if (count_ <= 0)
        return s;
    s.sims.reserve(static_cast<size_t>(count_));
    for (int32_t p = 0; p < count_; ++p)
        s.sims.push_back(sim(p, projected));
    double best = -1e9;
    // The strict comparison lets the lowest index win a tie.
    for (int32_t p = 0; p < count_; ++p)
        if (s.sims[static_cast<size_t>(p)] > best) {
            best = s.sims[static_cast<size_t>(p)];
            s.best = p;
        }
    s.bestSim = best;
    if (count_ == 1) {
        // With nobody to compare against, the runner-up is the lowest possible cosine: a best of
        // 0.6 has a lead of 1.6.
        s.secondSim = -1.0;
    } else {
        double second = -1e9;
        for (int32_t p = 0; p < count_; ++p)
            if (p != s.best)
                second = std::max(second, s.sims[static_cast<size_t>(p)]);
        s.secondSim = second;
    }
    s.accepted = s.bestSim >= theta_ && s.bestSim - s.secondSim >= margin_;
    return s;
}

std::vector<Gallery::Score> Gallery::score(const std::vector<const Feat*>& queries) const {
    std::vector<Score> out;
    out.reserve(queries.size());
    for (const Feat* q : queries)
        out.push_back(scoreProjected(ruler_->project(*q)));
    return out;
}

} // namespace rr
