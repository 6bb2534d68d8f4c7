#pragma once
// The template gallery of one ruler: one unit-length mean projection per enrolled person, and the
// scoring of query faces against it with acceptance thresholds.

#include "profiles/recognition/ruler.h"

#include <cstdint>
#include <vector>

namespace rr {

class Gallery {
public:
    struct Score {
        int32_t best = 0;
        bool accepted = false;
        double bestSim = -1e9;
        double secondSim = -1.0;
        std::vector<double> sims; // one per person, in index order
    };

    Gallery(const Ruler& ruler, double theta, double margin) : ruler_(&ruler), theta_(theta), margin_(margin) {}

    void fit(const std::vector<Feat>& features, const std::vector<int32_t>& persons);
    // Templates from sums and counts; a person whose mean has no length gets a zero template,
    // which scores 0 against every query.
    void norm();
    std::vector<Score> score(const std::vector<const Feat*>& queries) const;
    // Score of one already projected query.
    Score scoreProjected(const std::vector<double>& projected) const;
    double sim(int32_t person, const std::vector<double>& projected) const;

    int32_t persons() const { return count_; }
    const Ruler& ruler() const { return *ruler_; }
    double theta() const { return theta_; }
    double margin() const { return margin_; }

private:
    const Ruler* ruler_;
    double theta_;
    double margin_;
    int32_t count_ = 0;
    std::vector<std::vector<double>> sums_;
    std::vector<std::vector<double>> templates_;
    std::vector<double> counts_;
};

} // namespace rr
