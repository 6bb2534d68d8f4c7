#pragma once
// The working records of one face's shaping and the stages that fill them, in the order the
// per-face computation runs them: refine brushes, contour-layer control points, feature blobs,
// brow blobs and profiles, colour shapes and feature protection. All in head-frame units.

#include "shaping/head_frame.h"
#include "shaping/plane_geometry.h"

#include <array>
#include <vector>

namespace face_shape::detail {

// One refine brush: centre (the dragged-to position), applied offset, radius and plateau share.
struct RFK {
    double x = 0.0, y = 0.0;
    double dx = 0.0, dy = 0.0;
    double r = 0.0;
    double r0 = 0.0;
};

struct Jacobian {
    double j00 = 0.0, j01 = 0.0, j10 = 0.0, j11 = 0.0;
};

std::vector<RFK> refineBrushes(const HeadFrame& f, const std::vector<RefineEntry>& entries);
// The brush field at p (a soft maximum of the brushes along their weighted mean direction).
Pt brushField(const std::vector<RFK>& brushes, const Pt& p);
Jacobian brushJacobian(const std::vector<RFK>& brushes, const Pt& p);
// The largest scale 0..1 of the brush field that keeps every sampled determinant at 0.25 or more.
double refineGuard(const std::vector<RFK>& brushes);

// One feature group's hull and the affine fit of its control-point displacements.
struct GroupFit {
    std::vector<Pt> hull;
    AffineFit fit;
    std::array<double, 4> bb{}; // hull box widened by 0.07 (set by the grid stage)
};

// The contour layer: control points with whole-face and per-side displacements.
struct Contour {
    std::vector<Pt> ring; // 72 points, always built
    bool anyA = false;
    bool anyL = false;
    bool anyR = false;
    std::vector<Pt> P, D, DL, DR;
    std::vector<GroupFit> groups;
};

Contour contourLayer(const HeadFrame& f);

// An elliptic region whose content is moved as a whole (Mi, cr, sr derived by `prepare`).
struct Blob {
    Pt c{};
    double ax = 0.0, ay = 0.0;
    double rot = 0.0;
    double r0 = 0.0;
    bool hasM = false;
    std::array<double, 4> M{1.0, 0.0, 0.0, 1.0}; // row-major 2 x 2
    Pt t{};
    Pt ct{};
    int own = 0;
    double side = 0.0;
    std::array<double, 4> Mi{1.0, 0.0, 0.0, 1.0};
    double cr = 1.0, sr = 0.0;

    void prepare();
    // Normalised radius of p in the ellipse (>= 1 outside) and the base weight inside it.
    double rho(const Pt& p) const;
    double weight(double rho) const;
    // The displacement of content at p for full weight: p minus its source point.
    Pt shift(const Pt& p) const;
};

struct BrowPt {
    Pt p{};
    Pt d{};
};

struct BrowShape {
    std::array<BrowPt, 9> pts{};
    double rx = 0.0, ry = 0.0;
    int own = 0;
    double side = 0.0;
};

void featureBlobs(const HeadFrame& f, std::vector<Blob>& blobs);
void browShapes(const HeadFrame& f, std::vector<Blob>& blobs, std::vector<BrowShape>& profiles);
// The raw brow-profile offset at p and whether p is within any of its points (f multiplies it).
bool browProfileAt(const BrowShape& shape, const Pt& p, Pt& offset);

void colourShapes(const HeadFrame& f, std::vector<ColorShape>& out);

// Keep-out data of the features a feature effect must not drag along.
struct Keep {
    std::vector<Pt> hull;
    std::array<double, 4> bb{}; // hull box widened by gap
    double gap = 0.0;
};

struct Protection {
    std::vector<Pt> ovalL;
    std::array<std::vector<Keep>, 7> keeps;

    double keepOut(int own, const Pt& p) const;
};

Protection featureProtection(const HeadFrame& f);
double sideMask(double side, double x, double band);
// Feature fade towards the outline (d: signed distance to it); brows above eye height fade only
// towards the ring (dr: signed distance to the ring).
double edgeFade(double d, int own, const Pt& p, double dr);

inline constexpr double kCell = 0.022;
inline constexpr double kSideA = 0.04;
inline constexpr double kSideB = 0.025;
inline constexpr double kRingFade = 0.12;
inline constexpr double kRadius = 0.3;

} // namespace face_shape::detail
