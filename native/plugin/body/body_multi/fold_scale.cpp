// The fold scale of a composed field: Jacobian checks, dilated and blurred damping.

#include "body/body_multi/fold_scale.h"

#include "body/body_multi/soft_filters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>

namespace body_multi {

namespace {

// The Jacobian of the damped field, per cell.
struct Jacobian {
    // Row-major 2 x 2 entries of the mapping p + displacement: a and b are the x and y slopes of
    // its x part, c and d those of its y part.
    std::vector<double> a, b, c, d;
};

struct Field {
    int gw = 0;
    int gh = 0;
    // Kept undamped; jacobian applies the current scale to a copy, so the damping rounds need not
    // run combine again.
    std::vector<double> dx, dy; // the combined displacement per cell

    std::size_t size() const { return dx.size(); }

    Jacobian jacobian(const Grid& scale) const {
        std::vector<double> sx(size()), sy(size());
        for (std::size_t i = 0; i < size(); ++i) {
            // The scale is multiplied in before the slopes are taken, so a steep change of the
            // scale itself also counts as distortion.
            sx[i] = dx[i] * static_cast<double>(scale.data[i]);
            sy[i] = dy[i] * static_cast<double>(scale.data[i]);
        }
        Jacobian j;
        gradient(sx, gw, gh, 4.0, j.a, j.b);
        gradient(sy, gw, gh, 4.0, j.c, j.d);
        for (std::size_t i = 0; i < size(); ++i) {
            // Adding the identity turns the slopes of the displacement into those of the mapping;
            // without any displacement the determinant is 1.
            j.a[i] += 1.0;
            j.d[i] += 1.0;
        }
        return j;
    }
};

// The local change of area: 1 keeps it, values near 0 crush it, and negative ones mean the field
// has folded over.
double determinant(const Jacobian& j, std::size_t i) {
    return j.a[i] * j.d[i] - j.b[i] * j.c[i];
}

// The larger of the two ways the cell's neighbourhood departs from a rigid motion.
double distortion(const Jacobian& j, std::size_t i) {
    // q + r and |q - r| are the largest and smallest stretch of the 2 x 2 matrix. A pure rotation
    // gives q = 1, r = 0 and so 0; a = 1.2, d = 1 without shear gives q = 1.1, r = 0.1 and a
    // distortion of 0.2.
    const double e = (j.a[i] + j.d[i]) / 2.0;
    const double f = (j.a[i] - j.d[i]) / 2.0;
    const double g = (j.b[i] + j.c[i]) / 2.0;
    const double h = (j.c[i] - j.b[i]) / 2.0;
    const double q = std::sqrt(e * e + h * h);
    const double r = std::sqrt(f * f + g * g);
    return std::max(1.0 - std::abs(q - r), q + r - 1.0);
}

double minDeterminant(const Jacobian& j) {
    double low = INFINITY;
    // The running value is the first argument of std::min, so a NaN determinant is passed over.
    // maxDistortion does the same with std::max.
    for (std::size_t i = 0; i < j.a.size(); ++i)
        low = std::min(low, determinant(j, i));
    return low;
}

double maxDistortion(const Jacobian& j) {
    double high = 0.0;
    for (std::size_t i = 0; i < j.a.size(); ++i)
        high = std::max(high, distortion(j, i));
    return high;
}

// Maximum over the cells whose offsets (dx, dy) satisfy |dx| <= halfWidth[dy + r]. The row maxima
// grow one column per step, and each row offset takes them once its half width is reached.
Grid dilate(const Grid& g, const std::vector<int>& halfWidth) {
    // halfWidth holds an odd number of rows, 2r + 1, with the entry for dy = 0 in the middle.
    const int r = static_cast<int>(halfWidth.size() / 2);
    const int w = g.width;
    const int h = g.height;
    const auto at = [w](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
    };
    std::vector<int> offsets;
    for (int dy = -r; dy <= r; ++dy)
        if (dy > -h && dy < h)
            offsets.push_back(dy);
    // A half width past the row's length covers the whole row from every column.
    const auto widthOf = [&](int dy) { return std::min(halfWidth[static_cast<std::size_t>(dy + r)], w - 1); };
    // Ascending widths let `rows` only ever grow, so each column distance is scanned once for all
    // row offsets together.
    std::sort(offsets.begin(), offsets.end(), [&](int a, int b) { return widthOf(a) < widthOf(b); });

    Grid out{w, h, std::vector<float>(g.data.size(), -INFINITY)};
    Grid rows = g; // maxima over |dx| <= reached
    int reached = 0;
    for (const int dy : offsets) {
        for (const int target = widthOf(dy); reached < target;) {
            ++reached;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    float& m = rows.data[at(x, y)];
                    // Reads come from g, not from `rows`, which is being changed in place;
                    // otherwise maxima would spread further than `reached`.
                    if (x - reached >= 0)
                        m = std::max(m, g.data[at(x - reached, y)]);
                    if (x + reached < w)
                        m = std::max(m, g.data[at(x + reached, y)]);
                }
        }
        // The bounds keep y + dy inside 0 to h - 1, so the border needs no padding.
        for (int y = std::max(0, -dy); y < std::min(h, h - dy); ++y)
            for (int x = 0; x < w; ++x)
                out.data[at(x, y)] = std::max(out.data[at(x, y)], rows.data[at(x, y + dy)]);
    }
    return out;
}

std::vector<int> square3() {
    return {1, 1, 1};
}

std::vector<int> disc(int r) {
    std::vector<int> hw;
    // For r = 2 the rows are 0, 2, 2, 2, 0: at dy = 1 the half width is sqrt(3 / 4) * 2 = 1.73,
    // rounded to 2.
    for (int dy = -r; dy <= r; ++dy)
        hw.push_back(static_cast<int>(std::round(std::sqrt((r * r - dy * dy) * (1.0 / (r * r))) * r)));
    return hw;
}

// A blur deviation in cells; an absurd body size is held to a few grid sizes.
double sigmaCells(float fraction, double median, int gw, int gh) {
    // The factor 0.25 turns pixels into cells: fraction 0.4 of a 100-pixel median gives 10 cells.
    // It never drops below one cell.
    const double sigma = std::max(static_cast<double>(fraction) * median * 0.25, 1.0);
    const double most = 4.0 * std::max(gw, gh) + 1.0;
    return std::isfinite(sigma) ? std::min(sigma, most) : most;
}

int kernel(double sigma) {
    // An odd size with three deviations on either side of the centre: sigma 1.5 gives 2 * 5 + 1 =
    // 11.
    return 2 * static_cast<int>(std::ceil(3.0 * sigma)) + 1;
}

float nanAsZero(double v) {
    // std::clamp passes NaN on, and the blur would then spread it to the neighbours; as zero, such
    // a cell asks for no damping.
    return std::isnan(v) ? 0.0f : static_cast<float>(v);
}

} // namespace

// Uses central differences inside and one-sided ones on the border; a dimension of one cell has
// slope 0. gx and gy must not be v itself, since they are cleared first.
void gradient(const std::vector<double>& v, int w, int h, double step, std::vector<double>& gx,
              std::vector<double>& gy) {
    gx.assign(v.size(), 0.0);
    gy.assign(v.size(), 0.0);
    if (w <= 0)
        return;
    if (h <= 0 || v.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
        throw std::invalid_argument("gradient_size");
    const auto W = static_cast<std::size_t>(w);
    const auto H = static_cast<std::size_t>(h);
    if (w > 1)
        for (std::size_t y = 0; y < H; ++y) {
            const std::size_t row = y * W;
            gx[row] = (v[row + 1] - v[row]) / step;
            gx[row + W - 1] = (v[row + W - 1] - v[row + W - 2]) / step;
            for (std::size_t x = 1; x + 1 < W; ++x)
                gx[row + x] = (v[row + x + 1] - v[row + x - 1]) / (2.0 * step);
        }
    if (h > 1)
        for (std::size_t x = 0; x < W; ++x) {
            gy[x] = (v[W + x] - v[x]) / step;
            gy[(H - 1) * W + x] = (v[(H - 1) * W + x] - v[(H - 2) * W + x]) / step;
            for (std::size_t y = 1; y + 1 < H; ++y)
                gy[y * W + x] = (v[(y + 1) * W + x] - v[(y - 1) * W + x]) / (2.0 * step);
        }
}

Grid foldScale(std::span<const Person> persons, int W, int H, FoldInfo* info) {
    Field field;
    field.gw = std::max(0, (W + 3) / 4);
    field.gh = std::max(0, (H + 3) / 4);
    const std::size_t cells = static_cast<std::size_t>(field.gw) * static_cast<std::size_t>(field.gh);
    // Starts undamped. Both phases only multiply by factors from 0 to 1, so the scale never rises
    // again.
    Grid scale{field.gw, field.gh, std::vector<float>(cells, 1.0f)};
    // Also keeps std::min_element at the end from being dereferenced on an empty grid; `info`
    // stays as it was.
    if (cells == 0)
        return scale;
    field.dx.resize(cells);
    field.dy.resize(cells);
    for (int j = 0; j < field.gh; ++j)
        for (int i = 0; i < field.gw; ++i) {
            const body_shape::V2 p{static_cast<float>((i + 0.5) * 4.0), static_cast<float>((j + 0.5) * 4.0)};
            const body_shape::V2 d = combine(p, persons, nullptr);
            const std::size_t at =
                static_cast<std::size_t>(j) * static_cast<std::size_t>(field.gw) + static_cast<std::size_t>(i);
            field.dx[at] = static_cast<double>(d.x);
            field.dy[at] = static_cast<double>(d.y);
        }

    const double median = medianS(persons);
    const double sigmaA = sigmaCells(0.06f, median, field.gw, field.gh);
    const double sigmaB = sigmaCells(0.4f, median, field.gw, field.gh);
    const double k03 = static_cast<double>(0.3f);

    // Fold phase: damp around folds until none is left, at most six times.
    for (int round = 0; round < 6; ++round) {
        const Jacobian jac = field.jacobian(scale);
        if (info != nullptr && round == 0)
            info->minJFirst = minDeterminant(jac);
        Grid fold{field.gw, field.gh, std::vector<float>(cells)};
        float worst = 0.0f;
        for (std::size_t i = 0; i < cells; ++i) {
            // Damping starts before a real fold: a determinant of 0.3 or more gives 0, 0.15 gives
            // 0.5, and 0 or less gives 1.
            fold.data[i] = nanAsZero(std::clamp((k03 - determinant(jac, i)) / k03, 0.0, 1.0));
            worst = std::max(worst, fold.data[i]);
        }
        if (worst <= 0.0f)
            break;
        // Widening by one cell before the blur makes the damping cover the fold's direct
        // neighbours, whose values enter its slopes.
        const Grid spread = gaussianBlur(dilate(fold, square3()), kernel(sigmaA), sigmaA);
        float peak = 0.0f;
        for (const float v : spread.data)
            peak = std::max(peak, v);
        for (std::size_t i = 0; i < cells; ++i)
            scale.data[i] *= std::clamp(1.0f - 0.7f * worst * spread.data[i] / std::max(peak, 1e-6f), 0.0f, 1.0f);
        if (info != nullptr)
            info->foldRounds = round + 1;
    }
    if (info != nullptr)
        info->minJLast = minDeterminant(field.jacobian(scale));

    // Distortion phase: damp where the field stretches or squeezes by more than 12 %.
    const int radius = std::max(1, static_cast<int>(std::nearbyint(sigmaB)));
    const std::vector<int> round = disc(radius);
    const double limit = static_cast<double>(0.12f);
    for (int pass = 0; pass < 3; ++pass) {
        const Jacobian jac = field.jacobian(scale);
        if (info != nullptr && pass == 0)
            info->maxDistBefore = maxDistortion(jac);
        Grid excess{field.gw, field.gh, std::vector<float>(cells)};
        // The factor left over is limit / distortion: 0.24 gives an excess of 0.5, and halving the
        // displacement there brings the distortion to about 0.12. At or below the limit the excess
        // is 0.
        for (std::size_t i = 0; i < cells; ++i)
            excess.data[i] = nanAsZero(std::clamp(1.0 - limit / std::max(distortion(jac, i), 1e-6), 0.0, 1.0));
        const Grid spread = gaussianBlur(dilate(excess, round), kernel(sigmaB), sigmaB);
        for (std::size_t i = 0; i < cells; ++i)
            scale.data[i] *= std::clamp(1.0f - spread.data[i], 0.0f, 1.0f);
    }
    if (info != nullptr) {
        info->maxDistAfter = maxDistortion(field.jacobian(scale));
        info->minScale = static_cast<double>(*std::min_element(scale.data.begin(), scale.data.end()));
    }
    return scale;
}

} // namespace body_multi
