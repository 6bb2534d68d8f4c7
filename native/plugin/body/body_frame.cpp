// The body frame, wall search and hand exclusion of the body geometry.
#include "body/body_frame.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace body_shape {

Frame bodyFrame(const Points& p, const Visibilities& vis) {
    Frame f;
    f.neck = mid(p[11], p[12]);
    f.shoulderL = p[11];
    f.shoulderR = p[12];
    f.hipVis = std::min(vis[23], vis[24]);

    const V2 d = p[11] - p[12];
    const float span = length(d);
    const V2 e = d / std::max(span, 1e-6f);
    const V2 head = (p[0] + p[7] + p[8]) / 3.0f;
    const V2 n{-e.y, e.x};
    f.down = dot(head - f.neck, n) <= 0 ? n : V2{-n.x, -n.y};

    const V2 t = mid(p[23], p[24]) - f.neck;
    const float tl = length(t);
    const float b = tl <= 0.001f ? 0.0f : ramp(0.35f, 0.75f, f.hipVis);
    if (b > 0 && dot(t, f.down) > 0) {
        const V2 mixed = (1 - 0.7f * b) * f.down + (0.7f * b / tl) * t;
        const float ml = length(mixed);
        if (ml >= 1e-6f)
            f.down = mixed / ml;
    }
    f.across = {f.down.y, -f.down.x};
    f.scale = std::max({1.55f * length(p[7] - p[8]), std::max(0.62f * tl * b, span), 0.001f});
    f.frontal = std::clamp(span / f.scale, 0.0f, 1.0f);
    f.torso = (1 - b) * 1.3f + b * std::clamp(dot(t, f.down) / f.scale, 0.9f, 1.8f);
    return f;
}

namespace {

// Rows [from, to) of a band, rounded half to even and clamped to the picture.
std::pair<int, int> band(float from, float to, int h) {
    const auto row = [h](float y) { return std::clamp(static_cast<int>(std::nearbyint(y)), 0, h); };
    return {row(from), row(to)};
}

// A bar's columns differ from its first by at most this (luma levels, all rows), and so do their
// own rows: flat colour, allowing for a codec's noise on a burnt-in bar.
constexpr float kBorderSpread = 4.0f;

// A bar's picture begins at its inner edge over nearly all of the height: the rows in which the first
// columns past the edge differ from the bar's colour. A dark or plain room beside a person is flat
// too, but the first column that is not is only where the person's outline reaches.
constexpr float kPictureBesideBar = 0.95f;
constexpr int kPictureColumns = 3;

// The picture as lines, columns or rows: line i's k-th pixel, along the part of each line from
// `from` to `to` (the whole line when to is 0).
struct Lines {
    const std::vector<float>& luma;
    int w = 0;
    int h = 0;
    bool rows = false;
    int from = 0;
    int to = 0;

    int count() const { return rows ? h : w; }
    int length() const { return (to > from ? to : (rows ? w : h)) - from; }
    float at(int line, int k) const {
        const int x = rows ? from + k : line, y = rows ? line : from + k;
        return luma[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
    }
};

// How many lines from `first` on (stepping by `step`) are one flat colour, when the lines after
// them are real picture (they vary along their length by more than a bar may, and differ from the
// bar over nearly all of it); 0 otherwise.
int borderLines(const Lines& lines, int first, int step) {
    const int count = lines.count(), length = lines.length();
    const float colour = lines.at(first, 0);
    const auto pictureBeside = [&](int edge) {
        int differing = 0;
        for (int k = 0; k < length; ++k) {
            bool differs = false;
            for (int j = 0, i = edge; j < kPictureColumns && i >= 0 && i < count; ++j, i += step)
                differs = differs || std::abs(lines.at(i, k) - colour) > kBorderSpread;
            differing += differs ? 1 : 0;
        }
        return static_cast<float>(differing) >= kPictureBesideBar * static_cast<float>(length);
    };
    int n = 0;
    for (int i = first; i >= 0 && i < count; i += step, ++n) {
        float lo = lines.at(i, 0), hi = lo;
        for (int k = 1; k < length; ++k) {
            lo = std::min(lo, lines.at(i, k));
            hi = std::max(hi, lines.at(i, k));
        }
        const bool flat = hi - lo <= kBorderSpread && std::abs(hi - colour) <= kBorderSpread &&
                          std::abs(lo - colour) <= kBorderSpread;
        if (!flat)
            return hi - lo > kBorderSpread && pictureBeside(i) ? n : 0;
    }
    return 0; // flat throughout: no picture beside it
}

// The inner edges of bars at both ends of the lines: the first line of picture after the bar at
// the start, the first line of the bar at the end; NaN for an end without a bar of at least a
// hundredth of the lines (and two).
std::pair<float, float> barEdges(const Lines& lines) {
    const float none = std::numeric_limits<float>::quiet_NaN();
    const int count = lines.count();
    const int least = std::max(2, count / 100);
    const int start = borderLines(lines, 0, 1);
    const int end = borderLines(lines, count - 1, -1);
    return {start >= least ? static_cast<float>(start) : none, end >= least ? static_cast<float>(count - end) : none};
}

bool searchable(const std::vector<float>& luma, int w, int h) {
    return w > 7 && h > 7 && luma.size() >= static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
}

// When the four corners hold one colour: the first column, first row, the column after the last and
// the row after the last holding any other (a bar's spread allowed); none otherwise, or when the
// box left is too small to search.
std::optional<std::array<int, 4>> besideCornerColour(const std::vector<float>& luma, int w, int h) {
    const auto at = [&](int x, int y) {
        return luma[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
    };
    const float colour = at(0, 0);
    for (const float corner : {at(w - 1, 0), at(0, h - 1), at(w - 1, h - 1)})
        if (std::abs(corner - colour) > kBorderSpread)
            return std::nullopt;
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (std::abs(at(x, y) - colour) > kBorderSpread) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    if (x1 - x0 < 7 || y1 - y0 < 7)
        return std::nullopt;
    return std::array<int, 4>{x0, y0, x1 + 1, y1 + 1};
}

// Long vertical edges beside the body.
std::pair<float, float> wallsBeside(const std::vector<float>& luma, int w, int h, const Frame& f) {
    const float none = std::numeric_limits<float>::quiet_NaN();
    if (!(f.down.y >= 0.9f) || w <= 7 || h <= 7 || !(f.scale >= 4) ||
        luma.size() < static_cast<std::size_t>(w) * static_cast<std::size_t>(h) || !std::isfinite(f.neck.x) ||
        !std::isfinite(f.neck.y))
        return {none, none};
    const float s = f.scale;
    const float y0 = f.neck.y;
    const auto [a0, a1] = band(y0 - 1.2f * s, y0 - 0.2f * s, h);
    const auto [b0, b1] = band(y0 + 0.1f * s, y0 + 1.3f * s, h);
    const int rowsA = a1 - a0;
    const int rowsB = b1 - b0;
    if (rowsA <= 5 || rowsB <= 5)
        return {none, none};

    std::vector<int> total(static_cast<std::size_t>(w), 0), countA(total), countB(total);
    std::vector<char> edge(static_cast<std::size_t>(w), 0);
    for (int y = 0; y < h; ++y) {
        const float* row = luma.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        for (int x = 1; x <= w - 2; ++x)
            edge[static_cast<std::size_t>(x)] = std::fabs(row[x + 1] - row[x - 1]) > 12 ? 1 : 0;
        const bool inA = y >= a0 && y < a1;
        const bool inB = y >= b0 && y < b1;
        for (int x = 0; x < w; ++x) {
            const bool d = edge[static_cast<std::size_t>(x)] || (x > 0 && edge[static_cast<std::size_t>(x - 1)]) ||
                           (x + 1 < w && edge[static_cast<std::size_t>(x + 1)]);
            if (!d)
                continue;
            ++total[static_cast<std::size_t>(x)];
            countA[static_cast<std::size_t>(x)] += inA ? 1 : 0;
            countB[static_cast<std::size_t>(x)] += inB ? 1 : 0;
        }
    }

    float left = none;
    float right = none;
    for (int x = 2; x <= w - 3; ++x) {
        const std::size_t i = static_cast<std::size_t>(x);
        const bool qualifies = static_cast<float>(total[i]) + 0.001f >= 0.7f * static_cast<float>(h) &&
                               static_cast<float>(countA[i]) + 0.001f >= 0.7f * static_cast<float>(rowsA) &&
                               static_cast<float>(countB[i]) + 0.001f >= 0.6f * static_cast<float>(rowsB);
        if (!qualifies)
            continue;
        const float xc = static_cast<float>(x) + 0.5f;
        const float r = (xc - f.neck.x) / s;
        if (r >= -2.5f && r <= -0.45f)
            left = xc;
        else if (r >= 0.45f && r <= 2.5f && std::isnan(right))
            right = xc;
    }
    return {left, right};
}

} // namespace

std::pair<float, float> findBorders(const std::vector<float>& luma, int w, int h) {
    const float none = std::numeric_limits<float>::quiet_NaN();
    if (!searchable(luma, w, h))
        return {none, none};
    return barEdges(Lines{luma, w, h, false});
}

std::pair<float, float> findBarRows(const std::vector<float>& luma, int w, int h) {
    const float none = std::numeric_limits<float>::quiet_NaN();
    if (!searchable(luma, w, h))
        return {none, none};
    return barEdges(Lines{luma, w, h, true});
}

Borders findAllBorders(const std::vector<float>& luma, int w, int h) {
    const float none = std::numeric_limits<float>::quiet_NaN();
    if (!searchable(luma, w, h))
        return {none, none, none, none};
    auto [left, right] = barEdges(Lines{luma, w, h, false});
    auto [top, bottom] = barEdges(Lines{luma, w, h, true});
    // Bars on all four sides: every column crosses the top and bottom bars and every row the side
    // bars, so the picture beside a bar fills too little of its lines. Each search runs again
    // between the bars the other found, and a side either finds is a bar.
    const auto inner = [](float lo, float hi, int size) {
        const int a = std::isnan(lo) ? 0 : static_cast<int>(lo), b = std::isnan(hi) ? size : static_cast<int>(hi);
        return std::pair{a, b};
    };
    const auto keep = [](float& found, float again) { found = std::isnan(found) ? again : found; };
    if (std::isnan(left) && std::isnan(right) && std::isnan(top) && std::isnan(bottom)) {
        // Neither found any: bars of one colour in all four corners may frame the picture on every
        // side. Between the first and last lines holding anything else each search runs again, and
        // only bars found on all four sides count (a person before a flat dark room reaches the
        // frame's bottom edge, and a sky above them has no bar beside it).
        const std::optional<std::array<int, 4>> box = besideCornerColour(luma, w, h);
        if (!box)
            return {none, none, none, none};
        const auto [t, b] = barEdges(Lines{luma, w, h, true, (*box)[0], (*box)[2]});
        const auto [l, r] = barEdges(Lines{luma, w, h, false, (*box)[1], (*box)[3]});
        if (std::isnan(t) || std::isnan(b) || std::isnan(l) || std::isnan(r))
            return {none, none, none, none};
        return {l, r, t, b};
    }
    // The search along `rows` again, between the bars lo and hi of the other (of `size` lines).
    const auto again = [&](bool rows, float lo, float hi, int size, float& first, float& last) {
        if (std::isnan(lo) && std::isnan(hi))
            return;
        const auto [from, to] = inner(lo, hi, size);
        if (to - from <= 7)
            return;
        const auto [a, b] = barEdges(Lines{luma, w, h, rows, from, to});
        keep(first, a);
        keep(last, b);
    };
    again(true, left, right, w, top, bottom);
    again(false, top, bottom, h, left, right);
    return {left, right, top, bottom};
}

std::pair<float, float> findWalls(const std::vector<float>& luma, int w, int h, const Frame& f) {
    const auto [wallLeft, wallRight] = wallsBeside(luma, w, h, f);
    const auto [borderLeft, borderRight] = findBorders(luma, w, h);
    // The nearer to the body of a wall and a border on each side (NaN loses to a number).
    const float left = std::isnan(wallLeft)     ? borderLeft
                       : std::isnan(borderLeft) ? wallLeft
                                                : std::max(wallLeft, borderLeft);
    const float right = std::isnan(wallRight)     ? borderRight
                        : std::isnan(borderRight) ? wallRight
                                                  : std::min(wallRight, borderRight);
    return {left, right};
}

void excludeHandFromHipWidth(std::array<float, 8>& widths, const Points& p, const Visibilities& vis, const Frame& f) {
    const float s = f.scale;
    if (!(s > 0))
        return;
    for (int side = 0; side < 2; ++side) {
        const float sigma = side == 0 ? 1.0f : -1.0f;
        float& width = widths[side == 0 ? 3 : 7];
        if (!std::isfinite(width))
            continue;
        const float hipU = std::max(sigma * dot(p[23] - f.neck, f.across), sigma * dot(p[24] - f.neck, f.across)) / s;
        if (!(hipU > 0.05f))
            continue;
        float cover = 0;
        for (int i = 15; i <= 22; ++i) {
            const float u = sigma * dot(p[static_cast<std::size_t>(i)] - f.neck, f.across);
            if (!(u > 0))
                continue;
            const float v = dot(p[static_cast<std::size_t>(i)] - f.neck, f.down) / s;
            const float c = ramp(0.3f, 0.5f, vis[static_cast<std::size_t>(i)]) *
                            ramp(f.torso - 0.45f, f.torso - 0.3f, v) * (1 - ramp(f.torso + 0.4f, f.torso + 0.55f, v));
            cover = std::max(cover, c);
        }
        const float floor = 1.9f * hipU < 0.25f ? 0.25f : std::min(1.9f * hipU, 0.85f);
        width -= cover * std::max(width - floor, 0.0f);
    }
}

} // namespace body_shape
