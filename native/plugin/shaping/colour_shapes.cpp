// The colour items of one face as mask shapes in frame pixels: eye whites and irises, teeth, nose
// highlight and shadows, the brow-root highlight and shadows, nasolabial brightening, the eye and
// lip exclusions that keep tone changes off them, and the hump flattening.
#include "shaping/shaping_stages.h"

namespace face_shape::detail {

namespace {

// Each point moved along its ray from m to the distance `to`(d) given its distance d.
template <typename To>
std::vector<Pt> alongRays(const std::vector<Pt>& pts, const Pt& m, To to) {
    std::vector<Pt> out;
    for (const Pt& q : pts) {
        double d = dist(q, m);
        // A point lying on m has no ray; the tiny distance avoids dividing by zero, and since q -
        // m is zero the point stays on m.
        if (d == 0.0)
            d = 1e-6;
        out.push_back(add(m, mul(sub(q, m), to(d) / d)));
    }
    return out;
}

// Towards m by `ins` (never past it), or away from it by `g`.
std::vector<Pt> inset(const std::vector<Pt>& pts, const Pt& m, double ins) {
    return alongRays(pts, m, [&](double d) { return std::max(0.0, d - ins); });
}
std::vector<Pt> outset(const std::vector<Pt>& pts, const Pt& m, double g) {
    return alongRays(pts, m, [&](double d) { return d + g; });
}

// colourShapes takes entry 0 as the iris centre and entries 1 to 4 as its rim.
std::vector<Pt> irisPoints(const HeadFrame& f, int row) {
    std::vector<Pt> pts;
    for (const std::int32_t i : kIris[row])
        pts.push_back(f.L[static_cast<std::size_t>(i)]);
    return pts;
}

// Builds shapes from head-frame geometry, converting to frame pixels.
struct ShapeSink {
    // Both references must outlive the sink. Shapes are appended, so earlier entries of out stay
    // in place.
    const HeadFrame& f;
    std::vector<ColorShape>& out;

    std::vector<Pt> frame(const std::vector<Pt>& pts) const {
        std::vector<Pt> converted;
        for (const Pt& p : pts)
            converted.push_back(f.toI(p));
        return converted;
    }
    // Only the points go through toI. Blur, width and radii are stored as given, so callers
    // multiply them by fw first. The other shape methods call this one and then change out.back().
    void polygon(char channel, const std::vector<Pt>& pts, double blur, double amount) {
        ColorShape s;
        s.channel = channel;
        s.kind = Polygon;
        s.pts = frame(pts);
        s.blur = blur;
        s.amount = amount;
        out.push_back(std::move(s));
    }
    void polyline(char channel, const std::vector<Pt>& pts, double width, double blur, double amount) {
        polygon(channel, pts, blur, amount);
        out.back().kind = Polyline;
        out.back().width = width;
    }
    void circle(char channel, const Pt& c, double radius, double blur, double amount) {
        polygon(channel, {c}, blur, amount);
        out.back().kind = Circle;
        out.back().radius = radius;
    }
    void ellipse(char channel, const Pt& c, double rx, double ry, double blur, double amount) {
        polygon(channel, {c}, blur, amount);
        out.back().kind = Ellipse;
        out.back().rx = rx;
        out.back().ry = ry;
        // The head's angle goes along so that the ellipse's axes can follow a tilted face.
        out.back().angle = f.angle;
    }
};

} // namespace

void colourShapes(const HeadFrame& f, std::vector<ColorShape>& out) {
    const auto& L = f.L;
    const double fw = f.fw;
    // Head-frame margin of at least 1.5 pixels, one unit being fw pixels: fw 100 gives 0.015,
    // while fw 500 would give 0.003 and is held at 0.006.
    const double ins = std::max(0.006, 1.5 / fw);
    ShapeSink sink{f, out};

    if (const double s = f.v(kBrighteye); s > 0.0) {
        for (const auto* eye : {&kEyeA, &kEyeB}) {
            const std::vector<Pt> pts = f.points(*eye);
            const Pt ec = mean(pts);
            const std::vector<Pt> iris = irisPoints(f, nearerIris(f, ec));
            // Mean distance from the centre to the four rim points. The circle below uses no less
            // than 0.012 and adds 5 percent.
            double rr = 0.0;
            for (std::size_t i = 1; i < 5; ++i)
                rr += dist(iris[0], iris[i]) / 4.0;
            sink.polygon('E', inset(pts, ec, ins), 0.004 * fw, s);
            sink.circle('I', iris[0], std::max(rr, 0.012) * fw * 1.05, 0.003 * fw, s);
        }
    }
    if (const double s = f.v(kTeeth); s > 0.0) {
        const std::vector<Pt> pts = f.points(kInner);
        sink.polygon('T', inset(pts, mean(pts), ins), 0.004 * fw, s);
    }
    // Landmarks 98 and 327 are matched to the eye corners by distance: corner 133 gets the nearer
    // one and 362 the other, so the shadow lines do not cross over the nose.
    const bool nearA = dist(L[98], L[133]) < dist(L[327], L[133]);
    const int sideA = nearA ? 98 : 327, sideB = nearA ? 327 : 98;
    if (const double s = f.v(kNose3d); s > 0.0) {
        sink.polyline('H', {L[168], L[6], L[197], L[195], L[5], L[4]}, 0.028 * fw, 0.012 * fw, 0.9 * s);
        for (const auto& [corner, side] : {std::pair{133, sideA}, std::pair{362, sideB}}) {
            const Pt a0 = add(L[168], mul(sub(L[static_cast<std::size_t>(corner)], L[168]), 0.2));
            Pt a1 = add(L[4], mul(sub(L[static_cast<std::size_t>(side)], L[4]), 0.8));
            // The lower end stops a fifth short of the side landmark and is then shifted 0.025
            // towards smaller y.
            a1[1] -= 0.025;
            sink.polyline('S', {a0, mid(a0, a1), a1}, 0.035 * fw, 0.02 * fw, 0.75 * s);
        }
    }
    if (const double s = f.v(kRoot); s > 0.0) {
        sink.ellipse('H', L[168], 0.03 * fw, 0.05 * fw, 0.012 * fw, 0.9 * s);
        for (const int corner : {133, 362})
            sink.ellipse('S', add(L[168], mul(sub(L[static_cast<std::size_t>(corner)], L[168]), 0.36)), 0.018 * fw,
                         0.028 * fw, 0.012 * fw, 0.6 * s);
    }
    if (const double s = f.v(kNasolabial); s > 0.0) {
        for (const double se : {-1.0, 1.0}) {
            // The side turned away is weakened by far, and below 0.02 its line is dropped.
            const double k = se == f.farSign ? f.far : 1.0;
            if (k < 0.02)
                continue;
            // Picks by the sign of xs and not by landmark number; when neither point lies on side
            // se, the first one is used.
            const auto pick = [&](int a, int b) {
                for (const int i : {a, b})
                    if ((f.xs(L[static_cast<std::size_t>(i)]) >= 0.0 ? 1.0 : -1.0) == se)
                        return L[static_cast<std::size_t>(i)];
                return L[static_cast<std::size_t>(a)];
            };
            const Pt ala = pick(98, 327), cor = pick(61, 291);
            const Pt a0{ala[0] + se * 0.04, ala[1] + 0.028};
            const Pt a2{cor[0] + se * 0.03, cor[1] + 0.004};
            // Pushing the midpoint 0.01 outwards bows the line between nose and mouth corner.
            const Pt a1{(a0[0] + a2[0]) / 2.0 + se * 0.01, (a0[1] + a2[1]) / 2.0};
            sink.polyline('H', {a0, mid(a0, a1), a1, mid(a1, a2), a2}, 0.024 * fw, 0.012 * fw, 0.8 * s * k);
        }
    }
    // Has to come after the steps that add H or S shapes, because it looks at what out holds,
    // including entries from before the call.
    const bool tone =
        std::any_of(out.begin(), out.end(), [](const ColorShape& c) { return c.channel == 'H' || c.channel == 'S'; });
    if (tone || f.v(kHump) > 0.0) {
        for (const auto* eye : {&kEyeA, &kEyeB}) {
            std::vector<Pt> pts = f.points(*eye);
            // Iris points join the eye points before the hull so that the exclusion also covers an
            // iris reaching past the eye outline.
            const std::vector<Pt> iris = irisPoints(f, nearerIris(f, mean(pts)));
            pts.insert(pts.end(), iris.begin(), iris.end());
            const std::vector<Pt> h = hull(pts);
            sink.polygon('X', outset(h, mean(h), ins), 0.0, 1.0);
        }
    }
    if (f.v(kNasolabial) > 0.0) {
        const std::vector<Pt> h = hull(f.points(kLips));
        sink.polygon('X', outset(h, mean(h), 0.012), 0.0, 1.0);
    }
    if (const double s = f.v(kHump); s > 0.0)
        sink.ellipse('F', mid(L[197], L[195]), 0.035 * fw, 0.06 * fw, 0.012 * fw, s);
}

} // namespace face_shape::detail
