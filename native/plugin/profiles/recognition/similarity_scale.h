#pragma once
// The similarity scale of a loaded ruler. The recognizer's fixed similarity constants (the
// session's strong and weak votes, the verifier, the name lease, the vouch check, the shot review,
// the person layer's confidence) are stated for the engine's default thresholds, "theta" 0.52 and
// "margin" 0.08. A ruler whose "conf" line sets other thresholds spreads faces on its own scale:
// there a similarity follows "theta" and a lead (best minus second) follows "margin", in
// proportion. With the default thresholds nothing changes; a threshold that is not positive leaves
// its scale as stated.

namespace rr {

inline constexpr double kDefaultTheta = 0.52;
inline constexpr double kDefaultMargin = 0.08;

struct SimilarityScale {
    double theta = kDefaultTheta;
    double margin = kDefaultMargin;

    // A similarity stated for the default "theta", on this ruler's scale.
    double similarity(double stated) const { return theta > 0.0 ? stated * theta / kDefaultTheta : stated; }
    // A similarity of this ruler, on the stated scale (the inverse of similarity()).
    double stated(double similarity) const { return theta > 0.0 ? similarity * kDefaultTheta / theta : similarity; }
    // A lead stated for the default "margin", on this ruler's scale.
    double lead(double stated) const { return margin > 0.0 ? stated * margin / kDefaultMargin : stated; }
};

} // namespace rr
