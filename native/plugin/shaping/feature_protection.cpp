// Feature protection of one face: which features each feature effect must keep out of (with the
// gap it keeps), the one-sided mask at the midline and the fade towards the outline or ring.
#include "shaping/shaping_stages.h"

namespace face_shape::detail {

namespace {

// Works out where a feature effect may act, as factors that damp it near other features, across
// the midline and towards the face's edge. featureProtection first collects a hull and bounding
// box per feature, then stores for each owner index the hulls to avoid, each with its own gap.
// keepOut reads those lists for one point, while sideMask and edgeFade depend only on their
// arguments. Owner indices must agree with those set on the blobs: 0 and 1 eyes, 2 and 3 brows, 4
// nose, 5 mouth, 6 cheeks.
struct Feat {
    bool present = false;
    std::vector<Pt> hull;
    Pt lo{1e9, 1e9};
    Pt hi{-1e9, -1e9};
};

// Row = owner, entries = features it avoids. No row lists its own feature, and the cheek row also
// omits the mouth.
const std::array<std::vector<int>, 7>& protectTable() {
    static const std::array<std::vector<int>, 7> table{std::vector<int>{1, 2, 3, 4, 5}, std::vector<int>{0, 2, 3, 4, 5},
                                                       std::vector<int>{3, 0, 1, 4, 5}, std::vector<int>{2, 0, 1, 4, 5},
                                                       std::vector<int>{0, 1, 2, 3, 5}, std::vector<int>{0, 1, 2, 3, 4},
                                                       std::vector<int>{0, 1, 2, 3, 4}};
    return table;
}

void setFeature(Feat& feat, const std::vector<Pt>& pts) {
    feat.hull = hull(pts);
    feat.present = true;
    for (const Pt& p : feat.hull) {
        feat.lo = {std::min(feat.lo[0], p[0]), std::min(feat.lo[1], p[1])};
        feat.hi = {std::max(feat.hi[0], p[0]), std::max(feat.hi[1], p[1])};
    }
}

} // namespace

Protection featureProtection(const HeadFrame& f) {
    Protection pr;
    pr.ovalL = f.points(kOval);
    std::array<Feat, 7> feats;
    for (const auto* eye : {&kEyeA, &kEyeB}) {
        std::vector<Pt> pts = f.points(*eye);
        const Pt c = mean(pts);
        // The iris points join the lid points so that the protected hull also covers an iris
        // reaching past the lid landmarks.
        for (const std::int32_t i : kIris[nearerIris(f, c)])
            pts.push_back(f.L[static_cast<std::size_t>(i)]);
        setFeature(feats[f.xs(c) >= 0.0 ? 1 : 0], pts);
    }
    for (const auto* brow : {&kBrowA, &kBrowB}) {
        const std::vector<Pt> pts = f.points(*brow);
        setFeature(feats[f.xs(mean(pts)) >= 0.0 ? 3 : 2], pts);
    }
    setFeature(feats[4], f.points(kNose));
    setFeature(feats[5], f.points(kLips));

    for (int own = 0; own < 7; ++own) {
        for (const int n : protectTable()[static_cast<std::size_t>(own)]) {
            const Feat& other = feats[static_cast<std::size_t>(n)];
            if (!other.present)
                continue;
            double gap = 0.03;
            // Cheeks have no hull and keep the fixed 0.03. Other owners use their smallest
            // hull-to-hull distance, so the fade fits between the two features; an owner with an
            // empty hull ends at the upper limit, 0.05.
            if (own != 6) {
                gap = 1e9;
                for (const Pt& p : feats[static_cast<std::size_t>(own)].hull)
                    gap = std::min(gap, polyDist(other.hull, p[0], p[1], false));
            }
            gap = std::clamp(gap, 0.01, 0.05);
            // The box is grown by the gap, so keepOut can skip points outside it, where the factor
            // would be 1 anyway.
            pr.keeps[static_cast<std::size_t>(own)].push_back(
                {other.hull, {other.lo[0] - gap, other.lo[1] - gap, other.hi[0] + gap, other.hi[1] + gap}, gap});
        }
    }
    return pr;
}

double Protection::keepOut(int own, const Pt& p) const {
    double k = 1.0;
    for (const Keep& keep : keeps[static_cast<std::size_t>(own)]) {
        if (p[0] < keep.bb[0] || p[1] < keep.bb[1] || p[0] > keep.bb[2] || p[1] > keep.bb[3])
            continue;
        // Factors multiply, so several nearby features damp together. With a gap of 0.04, a
        // distance of 0.02 gives 0.5.
        k *= ss(0.0, keep.gap, polyDist(keep.hull, p[0], p[1], false));
        if (k == 0.0)
            break;
    }
    return k;
}

// Both sides reach 0 before the midline, at kCell from it, so left and right effects do not meet.
// band must be positive, since ss divides by it.
double sideMask(double side, double x, double band) {
    if (side < 0.0)
        return 1.0 - ss(-kCell - band, -kCell, x);
    if (side > 0.0)
        return ss(kCell, kCell + band, x);
    return 1.0;
}

double edgeFade(double d, int own, const Pt& p, double dr) {
    const double fo = 1.0 - ss(-0.052, -0.022, d);
    if (own != 2 && own != 3)
        return fo;
    // Brows above y = -0.07 fade by the ring distance dr, below -0.03 by the outline distance d;
    // at -0.05 the two count equally.
    const double t = ss(-0.07, -0.03, p[1]);
    if (t >= 1.0)
        return fo;
    return (1.0 - t) * (1.0 - ss(-kRingFade, 0.0, dr)) + t * fo;
}

} // namespace face_shape::detail
