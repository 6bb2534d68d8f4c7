// The feature layer of one face: elliptic blobs that move an eye, the nose, the mouth, a mouth
// corner, a cheek or a brow as a whole, and the brow profiles that bend a brow along its length.
#include "shaping/shaping_stages.h"

namespace face_shape::detail {

namespace {

// Turns a face's item amounts into displacement primitives and evaluates them at a point.
// featureBlobs and browShapes measure the landmarks in the head frame and push blobs through a
// BlobSink, whose own and side must be set before each group because they are stamped on every
// blob appended. A blob needs prepare before rho or shift is used on it. rho then gives the
// elliptic distance, weight turns that into a falloff, and shift gives the displacement to be
// weighted. Brow profiles are kept apart from the blobs and are sampled by browProfileAt.
constexpr double kPi = 3.14159265358979323846;

using Mat = std::array<double, 4>;

Mat scale(double a) {
    return {a, 0.0, 0.0, a};
}
Mat diag(double a, double b) {
    return {a, 0.0, 0.0, b};
}
// With y pointing down, a positive angle turns +x towards +y: 90 degrees maps (1, 0) to (0, 1).
Mat rotation(double degrees) {
    const double a = degrees * kPi / 180.0;
    return {std::cos(a), -std::sin(a), std::sin(a), std::cos(a)};
}

// Appends blobs with the current owner and side.
struct BlobSink {
    std::vector<Blob>& blobs;
    int own = 0;
    double side = 0.0;

    // The pivot ct starts at the ellipse centre. Without a matrix, shift reduces to the plain
    // offset t.
    void move(const Pt& c, double ax, double ay, double rot, double r0, const Pt& t) {
        Blob b;
        b.c = c;
        b.ax = ax;
        b.ay = ay;
        b.rot = rot;
        b.r0 = r0;
        b.t = t;
        b.ct = c;
        b.own = own;
        b.side = side;
        blobs.push_back(b);
    }
    void transform(const Pt& c, double ax, double ay, double rot, double r0, const Mat& m) {
        transform(c, ax, ay, rot, r0, m, c);
    }
    // move has to run first, because the matrix and pivot are written into the blob it has just
    // appended. The pivot may differ from the centre c, so a feature can turn about a point away
    // from the middle of its reach.
    void transform(const Pt& c, double ax, double ay, double rot, double r0, const Mat& m, const Pt& ct) {
        move(c, ax, ay, rot, r0, {0.0, 0.0});
        blobs.back().hasM = true;
        blobs.back().M = m;
        blobs.back().ct = ct;
    }
};

void eyeBlobs(const HeadFrame& f, BlobSink& sink) {
    struct EyeIdx {
        const std::vector<std::int32_t>* table;
        int inner, outer, lower, upper;
    };
    // The four indices are inner corner, outer corner, lower lid and upper lid; swapping the
    // corners would reverse the tilt and corner moves below.
    for (const EyeIdx& e : {EyeIdx{&kEyeA, 133, 33, 145, 159}, EyeIdx{&kEyeB, 362, 263, 374, 386}}) {
        const Pt c = mean(f.points(*e.table));
        const Pt inner = f.L[static_cast<std::size_t>(e.inner)], outer = f.L[static_cast<std::size_t>(e.outer)];
        const Pt lo = f.L[static_cast<std::size_t>(e.lower)];
        const double ew = dist(inner, outer) / 2.0;
        const double se = c[0] >= f.mid ? 1.0 : -1.0;
        // The floor keeps the lower-lid ellipse usable on a closed eye, since rho divides by this
        // radius.
        const double eh = std::max(0.02, dist(lo, f.L[static_cast<std::size_t>(e.upper)]));
        sink.own = se >= 0.0 ? 1 : 0;
        sink.side = se;
        // Zero amounts add no blob. The scale runs from 0.8 to 1.2 because vs clamps to -1..1, so
        // the matrix can be inverted.
        if (const double s = f.vs(kBigeye, se); s != 0.0)
            sink.transform(c, 2.3 * ew, 1.9 * ew, 0.0, 0.0, scale(1.0 + 0.2 * s));
        // se points away from the midline, so a positive amount moves either eye outwards, by
        // 0.022 face widths at s = 1.
        if (const double s = f.vs(kEyedist, se); s != 0.0)
            sink.move(c, 1.8 * ew, 1.4 * ew, 0.0, 0.45, {se * 0.022 * s, 0.0});
        if (const double s = f.vs(kEyeheight, se); s != 0.0)
            sink.move(c, 1.8 * ew, 1.4 * ew, 0.0, 0.45, {0.0, -0.022 * s});
        // The corners move in opposite directions, the outer one up (negative y) and the inner one
        // down, which tilts the eye instead of lifting it.
        if (const double s = f.vs(kEyetilt, se); s != 0.0) {
            sink.move(outer, 1.0 * ew, 0.9 * ew, 0.0, 0.2, {0.0, -0.016 * s});
            sink.move(inner, 0.9 * ew, 0.8 * ew, 0.0, 0.2, {0.0, 0.009 * s});
        }
        if (const double s = f.vs(kEyecorner, se); s != 0.0) {
            sink.move(inner, 0.75 * ew, 0.6 * ew, 0.0, 0.2, {-se * 0.016 * s, 0.0});
            sink.move(outer, 0.75 * ew, 0.6 * ew, 0.0, 0.2, {se * 0.006 * s, -0.002 * s});
        }
        if (const double s = f.vs(kLowerlid, se); s != 0.0)
            sink.move(lo, 1.1 * ew, eh, 0.0, 0.25, {0.0, 0.009 * s});
    }
}

void noseBlobs(const HeadFrame& f, BlobSink& sink) {
    const auto& L = f.L;
    sink.own = 4;
    sink.side = 0.0;
    // Both floors guard the ellipse radii: nl is a plain y difference and could shrink to zero or
    // turn negative on a strongly pitched head.
    const double nw = std::max(0.05, dist(L[98], L[327]) / 2.0);
    const double nl = std::max(0.1, L[2][1] - L[168][1]);
    const double nx = (L[1][0] + L[168][0]) / 2.0;
    if (const double s = f.v(kNosethin); s != 0.0)
        sink.transform({nx, (L[98][1] + L[327][1]) / 2.0 - 0.01}, 1.6 * nw, 1.0 * nw, 0.0, 0.5,
                       diag(1.0 - 0.22 * s, 1.0));
    if (const double s = f.v(kBridge); s != 0.0)
        sink.transform({nx, (L[6][1] + L[195][1]) / 2.0}, 0.9 * nw, 0.42 * nl, 0.0, 0.3, diag(1.0 - 0.22 * s, 1.0));
    if (const double s = f.v(kNoseheight); s != 0.0)
        sink.move({nx, (L[195][1] + L[2][1]) / 2.0}, 1.7 * nw, 0.6 * nl, 0.0, 0.35, {0.0, -0.027 * s});
    if (const double s = f.v(kNosesize); s != 0.0)
        sink.transform(mean({L[1], L[98], L[327]}), 1.75 * nw, 1.45 * nw, 0.0, 0.3, scale(1.0 + 0.16 * s));
    if (const double s = f.v(kTipup); s != 0.0) {
        // The scale is centred 0.018 above landmark 1, so for s > 0 the tip is drawn up towards
        // that point as it shrinks.
        sink.transform({L[1][0], L[1][1] - 0.018}, 0.072, 0.072, 0.0, 0.0, scale(1.0 - 0.15 * s));
        sink.move(L[1], 0.75 * nw, 0.65 * nw, 0.0, 0.2, {0.0, -0.012 * s});
    }
    if (const double s = f.v(kHump); s != 0.0)
        sink.transform({nx, L[197][1]}, 0.8 * nw, 0.3 * nl, 0.0, 0.3, diag(1.0 - 0.12 * s, 1.0));
    // The ellipse covers the whole nose but the pivot is landmark 168, so the root stays put and
    // the offset grows towards the base.
    if (const double s = f.v(kNoserot); s != 0.0)
        sink.transform({nx, (L[168][1] + L[2][1]) / 2.0}, 1.8 * nw, 0.62 * nl, 0.0, 0.45, rotation(-4.0 * s), L[168]);
}

void mouthBlobs(const HeadFrame& f, BlobSink& sink) {
    const auto& L = f.L;
    sink.own = 5;
    sink.side = 0.0;
    const Pt cm = mean(f.points(kLips));
    const double mw = dist(L[61], L[291]) / 2.0;
    const double mh = std::max(0.02, (L[17][1] - L[0][1]) / 2.0);
    const double mrot = std::atan2(L[291][1] - L[61][1], L[291][0] - L[61][0]);
    const double my = std::max(1.8 * mh, 0.75 * mw);
    if (const double s = f.v(kMouthsize); s != 0.0)
        sink.transform(cm, 1.4 * mw, my, mrot, 0.35, scale(1.0 + 0.15 * s));
    if (const double s = f.v(kMouthheight); s != 0.0)
        sink.move(cm, 1.4 * mw, my, mrot, 0.45, {0.0, -0.027 * s});
    if (const double s = f.v(kMouthtilt); s != 0.0)
        sink.transform(cm, 1.4 * mw, my, mrot, 0.45, rotation(-5.0 * s));
    // prepare does not combine rot with M: mrot turns only the ellipse, while this stretch stays
    // along the head frame's y axis.
    if (const double s = f.v(kLipsItem); s != 0.0)
        sink.transform(cm, 1.3 * mw, std::max(2.2 * mh, 0.7 * mw), mrot, 0.35, diag(1.0, 1.0 + 0.2 * s));
    // Two small lifts at 37 and 267 with a smaller drop between them at 0 deepen the dip of the
    // upper lip when s > 0.
    if (const double s = f.v(kMlip); s != 0.0) {
        sink.move(L[37], 0.24 * mw, 0.22 * mw, 0.0, 0.2, {0.0, -0.0045 * s});
        sink.move(L[267], 0.24 * mw, 0.22 * mw, 0.0, 0.2, {0.0, -0.0045 * s});
        sink.move(L[0], 0.16 * mw, 0.18 * mw, 0.0, 0.2, {0.0, 0.003 * s});
    }
    for (const int corner : {61, 291}) {
        const Pt p = L[static_cast<std::size_t>(corner)];
        // The comparisons differ so that a corner lying exactly on the midline still gets its own
        // side: -1 for 61, +1 for 291.
        const double se = corner == 61 ? (p[0] > f.mid ? 1.0 : -1.0) : (p[0] >= f.mid ? 1.0 : -1.0);
        sink.side = se;
        if (const double s = f.vs(kSmilelip, se); s != 0.0)
            sink.move(p, 0.45 * mw, 0.4 * mw, 0.0, 0.15, {se * 0.0045 * s, -0.016 * s});
        if (const double s = f.vs(kSmile, se); s != 0.0)
            sink.move(p, 0.55 * mw, 0.45 * mw, 0.0, 0.15, {se * 0.008 * s, -0.021 * s});
    }
    // Cheeks get their own owner index, whose protection row leaves out the mouth, so the cheek
    // lift can run on into the lip area.
    sink.own = 6;
    for (const int cheek : {205, 425}) {
        const Pt p = L[static_cast<std::size_t>(cheek)];
        sink.side = p[0] >= f.mid ? 1.0 : -1.0;
        if (const double s = f.vs(kSmile, sink.side); s != 0.0)
            sink.move(p, 0.13, 0.10, 0.0, 0.3, {0.0, -0.011 * s});
    }
}

} // namespace

// Caches the rotation terms and the inverse matrix for rho and shift. Must be repeated after rot
// or M changes, and M needs a non-zero determinant.
void Blob::prepare() {
    cr = std::cos(rot);
    sr = std::sin(rot);
    if (!hasM) {
        Mi = {1.0, 0.0, 0.0, 1.0};
        return;
    }
    const double det = M[0] * M[3] - M[1] * M[2];
    Mi = {M[3] / det, -M[1] / det, -M[2] / det, M[0] / det};
}

// Distance from the centre in units of the rotated ellipse: 0 at the centre, 1 on its rim. Both
// radii must be non-zero.
double Blob::rho(const Pt& p) const {
    const double rx = p[0] - c[0], ry = p[1] - c[1];
    const double ux = (rx * cr + ry * sr) / ax, uy = (-rx * sr + ry * cr) / ay;
    return std::sqrt(ux * ux + uy * uy);
}

// With r0 set, the weight stays 1 up to r0 and eases to 0 at the rim: r0 = 0.45 gives 0.5 at r =
// 0.725. Otherwise it is (1 - r^2)^2, which rises again past the rim (9 at r = 2), so callers must
// leave out r > 1.
double Blob::weight(double r) const {
    if (r0 > 0.0)
        return 1.0 - ss(r0, 1.0, r);
    const double a = 1.0 - r * r;
    return a * a;
}

// Maps p back through the inverse transform to its source point and returns p minus that source.
// With a scale of 1.2 about ct, a point 0.12 away comes from 0.10, so the shift is 0.02 outwards.
Pt Blob::shift(const Pt& p) const {
    const double qx = p[0] - ct[0] - t[0], qy = p[1] - ct[1] - t[1];
    const Pt src{ct[0] + Mi[0] * qx + Mi[1] * qy, ct[1] + Mi[2] * qx + Mi[3] * qy};
    return sub(p, src);
}

void featureBlobs(const HeadFrame& f, std::vector<Blob>& blobs) {
    BlobSink sink{blobs};
    eyeBlobs(f, sink);
    noseBlobs(f, sink);
    mouthBlobs(f, sink);
}

void browShapes(const HeadFrame& f, std::vector<Blob>& blobs, std::vector<BrowShape>& profiles) {
    BlobSink sink{blobs};
    for (const auto* table : {&kBrowA, &kBrowB}) {
        const std::vector<Pt> pts = f.points(*table);
        std::array<Pt, 5> line{};
        double thick = 0.0;
        for (std::size_t i = 0; i < 5; ++i) {
            // The brow tables hold two rows of five in matching order, so entries i and i + 5 face
            // each other and their midpoint lies on the centre line.
            line[i] = mid(pts[i], pts[i + 5]);
            thick += dist(pts[i], pts[i + 5]);
        }
        const double bl = dist(line[0], line[4]);
        const double bt = std::max(thick / 5.0, 0.01);
        const Pt c = mean(std::vector<Pt>(line.begin(), line.end()));
        const double se = c[0] >= f.mid ? 1.0 : -1.0;
        const double rot = std::atan2(line[0][1] - line[4][1], line[0][0] - line[4][0]);
        sink.own = se >= 0.0 ? 3 : 2;
        sink.side = se;
        const double ax = 0.75 * bl, ay = std::max(2.4 * bt, 0.3 * bl);
        const double ra = se > 0.0 ? rot : rot + kPi;
        if (const double s = f.vs(kBrowheight, se); s != 0.0)
            sink.move(c, ax, ay, ra, 0.4, {0.0, -0.023 * s});
        if (const double s = f.vs(kBrowdist, se); s != 0.0)
            sink.move(c, ax, ay, ra, 0.4, {se * 0.018 * s, 0.0});
        // Turning about line[4] keeps that end still. The sign of se makes a positive amount raise
        // the line[0] end on either side, as long as that end is the outer one.
        if (const double s = f.vs(kBrowtilt, se); s != 0.0)
            sink.transform(c, ax, ay, ra, 0.4, rotation(-se * 5.0 * s), line[4]);
        if (const double s = f.vs(kBrowthick, se); s != 0.0) {
            const double cr = std::cos(rot), sr = std::sin(rot);
            // Opposite amounts are reciprocal: s = 1 gives 1.35 and s = -1 gives 1 / 1.35, about
            // 0.74, so k stays positive.
            const double k = s >= 0.0 ? 1.0 + 0.35 * s : 1.0 / (1.0 - 0.35 * s);
            // This matrix keeps lengths along the brow line and scales by k across it, whatever
            // the brow's slope; its determinant is k.
            sink.transform(c, ax, std::max(1.6 * bt, 0.18 * bl), ra, 0.4,
                           {cr * cr + k * sr * sr, (1.0 - k) * cr * sr, (1.0 - k) * cr * sr, sr * sr + k * cr * cr});
        }
        if (const double s = f.vs(kBrowpeak, se); s != 0.0)
            sink.move(mid(line[1], line[2]), 0.32 * bl, std::max(1.9 * bt, 0.15 * bl), ra, 0.2, {0.0, -0.011 * s});

        const double sm = f.vs(kBrowsmooth, se);
        // These two styles work in one direction only, so negative amounts count as zero, while sm
        // keeps its sign.
        const double wl = std::max(0.0, f.vs(kWillow, se));
        const double sw = std::max(0.0, f.vs(kSword, se));
        if (std::fabs(sm) + wl + sw > 0.0001) {
            BrowShape shape;
            const auto bump = [](double t, double m, double w) { return wend(std::fabs(t - m) / w); };
            for (int k = 0; k <= 8; ++k) {
                // Nine knots run from line[4] at t = 0 to line[0] at t = 1. For sw = 1 alone, dy
                // goes from 0.003 (down) at the start to -0.012 (up) at the end.
                const double t = k / 8.0;
                const double dy = sm * (0.006 * bump(t, 0.6, 0.35) - 0.005 * ss(0.75, 1.0, t)) +
                                  wl * (-0.006 * bump(t, 0.5, 0.4) + 0.008 * ss(0.68, 1.0, t)) +
                                  sw * (-0.012 * t + 0.006 * bump(t, 0.6, 0.3) + 0.003 * (1.0 - t));
                shape.pts[static_cast<std::size_t>(k)] = {add(line[4], mul(sub(line[0], line[4]), t)), {0.0, dy}};
            }
            // Knots lie bl / 8 apart, so a reach of 0.2 bl makes neighbours overlap and leaves no
            // gaps along the brow.
            shape.rx = 0.2 * bl;
            shape.ry = std::max(2.6 * bt, 0.2 * bl);
            shape.own = sink.own;
            shape.side = se;
            profiles.push_back(shape);
        }
    }
}

// Blends the knot offsets by weighted average, then fades the result with distance. Returns false
// and leaves offset untouched when no knot reaches p.
bool browProfileAt(const BrowShape& shape, const Pt& p, Pt& offset) {
    // Written as negated comparisons so that NaN radii are rejected along with zero and negative
    // ones.
    if (!(shape.rx > 0.0) || !(shape.ry > 0.0))
        return false;
    double sw = 0.0, sx = 0.0, sy = 0.0, env = 1.0;
    for (const BrowPt& pt : shape.pts) {
        const double ux = (p[0] - pt.p[0]) / shape.rx, uy = (p[1] - pt.p[1]) / shape.ry;
        const double q = ux * ux + uy * uy;
        if (q >= 1.0)
            continue;
        const double w = (1.0 - q) * (1.0 - q);
        sw += w;
        sx += w * pt.d[0];
        sy += w * pt.d[1];
        // env is the product of 1 - w. On a knot w is 1, so the full average applies; one knot
        // with w = 0.25 gives a quarter of its offset, and two with w = 0.5 give 0.75 of their
        // average.
        env *= 1.0 - w;
    }
    if (!(sw > 0.0))
        return false;
    offset = {sx / sw * (1.0 - env), sy / sw * (1.0 - env)};
    return true;
}

} // namespace face_shape::detail
