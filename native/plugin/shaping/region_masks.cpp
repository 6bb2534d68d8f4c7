// The colour shapes of one face rasterised into its two 128 x 128 mask images: each shape into a
// tile of anti-aliased coverage (16 subsamples on edge cells, whole runs filled or skipped from
// distance bounds), softened by its blur, then composited per channel with the exclusion applied.
#include "shaping/face_shaping.h"
#include "shaping/shape_distance.h"

#include <algorithm>
#include <cmath>
#include <future>

namespace face_shape {

namespace {

constexpr int kSide = Masks::kSide;
// A letter's position is its plane number in rasterMasks: 0 to 2 become the first three bytes of a
// featureMask pixel, 3 to 5 those of a toneMask pixel, and 6 is the exclusion plane. Reordering
// the letters reorders the images.
constexpr char kChannels[7] = {'E', 'I', 'T', 'H', 'S', 'F', 'X'};

int channelIndex(char c) {
    for (int i = 0; i < 7; ++i)
        if (kChannels[i] == c)
            return i;
    return -1;
}

// How far a shape reaches past its stored points. The ellipse uses its larger radius on both axes,
// so the box holds it at any angle. Polygon points are the outline itself and need nothing extra.
double margin(const ColorShape& s) {
    switch (s.kind) {
    case Polyline:
        return std::max(s.width, 1.0) / 2.0;
    case Ellipse:
        return std::max(s.rx, s.ry);
    case Circle:
        return s.radius;
    default:
        return 0.0;
    }
}

// Widens the box (x0, y0)-(x1, y1) to hold the points.
void include(const std::vector<Pt>& pts, double& x0, double& y0, double& x1, double& y1) {
    for (const Pt& p : pts) {
        x0 = std::min(x0, p[0]);
        y0 = std::min(y0, p[1]);
        x1 = std::max(x1, p[0]);
        y1 = std::max(y1, p[1]);
    }
}

// Extent of the shape's points grown by its margin; false when it has no points.
bool extent(const ColorShape& s, double& x0, double& y0, double& x1, double& y1) {
    // The box starts inverted. Without points it stays so, and tileRange, which ignores the return
    // value, then gets an empty range from it.
    x0 = y0 = 1e30;
    x1 = y1 = -1e30;
    include(s.pts, x0, y0, x1, y1);
    const double m = margin(s);
    x0 -= m;
    y0 -= m;
    x1 += m;
    y1 += m;
    return !s.pts.empty();
}

struct Tile {
    int x0 = 0, y0 = 0, TW = 0, TH = 0;
    std::vector<float> coverage;
};

// x and y are the frame position of the mask's top left corner; sx and sy are the frame units one
// cell spans.
struct Grid {
    double x, y, sx, sy;
};

// The cell range a shape's tile covers (empty when x0 >= x1 or y0 >= y1).
void tileRange(const ColorShape& s, const Grid& g, int& x0, int& y0, int& x1, int& y1) {
    // Blur is given in frame units, so dividing by the cell size gives sigma in cells. The padding
    // is three sigmas plus one cell: a blur of 4 with cells 2 wide gives gx = 2 and px = 7.
    const double gx = s.blur / std::max(g.sx, 1e-9), gy = s.blur / std::max(g.sy, 1e-9);
    const double px = 3.0 * gx + 1.0, py = 3.0 * gy + 1.0;
    double ex0, ey0, ex1, ey1;
    extent(s, ex0, ey0, ex1, ey1);
    // Limits the value before the integer cast, which would be undefined for something like 1e30.
    const auto cell = [](double v) { return std::clamp(v, -1e9, 1e9); };
    x0 = std::max(static_cast<int>(cell(std::floor((ex0 - g.x) / g.sx - px))), 0);
    y0 = std::max(static_cast<int>(cell(std::floor((ey0 - g.y) / g.sy - py))), 0);
    x1 = std::min(static_cast<int>(cell(std::ceil((ex1 - g.x) / g.sx + px))), kSide);
    y1 = std::min(static_cast<int>(cell(std::ceil((ey1 - g.y) / g.sy + py))), kSide);
}

Tile rasterShape(const ColorShape& s, const Grid& g) {
    Tile tile;
    const double cosA = s.kind == Ellipse ? std::cos(s.angle) : 1.0;
    const double sinA = s.kind == Ellipse ? std::sin(s.angle) : 0.0;
    int x0, y0, x1, y1;
    tileRange(s, g, x0, y0, x1, y1);
    if (x0 >= x1 || y0 >= y1)
        return tile;
    tile.x0 = x0;
    tile.y0 = y0;
    tile.TW = x1 - x0;
    tile.TH = y1 - y0;
    tile.coverage.assign(static_cast<std::size_t>(tile.TW) * static_cast<std::size_t>(tile.TH), 0.0f);
    // Half the cell's diagonal. The shape distance changes by no more than the distance moved, so
    // a cell whose centre is at least Q from the edge lies wholly inside or wholly outside.
    const double Q = std::hypot(g.sx, g.sy) / 2.0;
    constexpr double kOffsets[4] = {-0.375, -0.125, 0.125, 0.375};
    double Ds[4][4];
    for (int m = 0; m < 4; ++m)
        for (int n = 0; n < 4; ++n)
            Ds[m][n] = std::hypot(kOffsets[m] * g.sx, kOffsets[n] * g.sy) * 1.000000001 + 1e-9;
    // The last measured distance in each column and the row it was measured in; -1 means not
    // measured yet.
    std::vector<double> lastD(static_cast<std::size_t>(tile.TW), 0.0);
    std::vector<int> lastRow(static_cast<std::size_t>(tile.TW), -1);

    for (int r = 0; r < tile.TH; ++r) {
        const double yc = g.y + (y0 + r + 0.5) * g.sy;
        float* row = tile.coverage.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(tile.TW);
        for (int c = 0; c < tile.TW; ++c) {
            const auto col = static_cast<std::size_t>(c);
            if (lastRow[col] >= 0) {
                // Going down from the measured row changes the distance by at most b. With 1 x 1
                // cells Q is about 0.707, so a distance of 10 settles the next nine rows, and the
                // tenth is measured again.
                const double b = (r - lastRow[col]) * g.sy * 1.000000001 + 1e-9;
                if (lastD[col] - b >= Q)
                    continue;
                if (lastD[col] + b <= -Q) {
                    row[c] = 1.0f;
                    continue;
                }
            }
            const double xc = g.x + (x0 + c + 0.5) * g.sx;
            // The 0.5 moves the edge outwards by half a frame unit, the same limit that shapeHit
            // applies to subsamples.
            const double sd = detail::shapeSD(s, xc, yc, cosA, sinA) - 0.5;
            lastD[col] = sd;
            lastRow[col] = r;
            if (sd >= Q) {
                // Counts the cells to the right that must be outside as well. With sx = 1, sd = 6
                // and Q = 0.707, k is 5. These cells keep coverage 0, and the cap keeps c within
                // the row.
                const double k = std::floor((sd - Q) / g.sx * 0.999999999 - 1e-9);
                if (k >= 1.0)
                    c += static_cast<int>(std::min(k, static_cast<double>(tile.TW - c - 1)));
            } else if (sd <= -Q) {
                const double k = std::min(std::max(std::floor((-Q - sd) / g.sx * 0.999999999 - 1e-9), 0.0),
                                          static_cast<double>(tile.TW - c - 1));
                const int last = c + static_cast<int>(k);
                for (; c <= last; ++c)
                    row[c] = 1.0f;
                // The inner loop ends one past the run and the outer loop steps again, so without
                // this a cell would be left out.
                --c;
            } else {
                int count = 0;
                for (int m = 0; m < 4; ++m)
                    for (int n = 0; n < 4; ++n) {
                        const double sxp = g.x + (x0 + c + (m + 0.5) / 4.0) * g.sx;
                        const double syp = g.y + (y0 + r + (n + 0.5) / 4.0) * g.sy;
                        // The centre's distance bounds a subsample's to within its offset.
                        if (sd >= Ds[m][n])
                            continue;
                        if (sd < -Ds[m][n] || detail::shapeHit(s, sxp, syp, cosA, sinA))
                            ++count;
                    }
                // Each of the 16 subsamples is worth 1/16, so 12 hits give 0.75.
                row[c] = static_cast<float>(count * 0.0625);
            }
        }
    }
    if (s.blur > 0.3)
        detail::gaussBlur(tile.coverage, tile.TW, tile.TH, s.blur / std::max(g.sx, 1e-9),
                          s.blur / std::max(g.sy, 1e-9));
    return tile;
}

// Writes only the tiles named in its list. Two calls with separate lists can therefore run at the
// same time on one vector, as long as it already has its full size.
void rasterList(const Result& r, const Grid& g, const std::vector<std::size_t>& list, std::vector<Tile>& tiles) {
    for (const std::size_t i : list)
        tiles[i] = rasterShape(r.color[i], g);
}

} // namespace

void maskRect(const Result& r, double frameWidth, double frameHeight, double& x, double& y, double& w, double& h) {
    double minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;
    for (const ColorShape& s : r.color) {
        // Exclusion only takes coverage away, so it does not enlarge the rectangle.
        if (s.channel == 'X')
            continue;
        double x0, y0, x1, y1;
        if (!extent(s, x0, y0, x1, y1))
            continue;
        const double grow = 3.0 * s.blur + 2.0;
        minX = std::min(minX, x0 - grow);
        minY = std::min(minY, y0 - grow);
        maxX = std::max(maxX, x1 + grow);
        maxY = std::max(maxY, y1 + grow);
    }
    // With no usable shape the box is still inverted, and the ring's extent is used instead.
    if (!(maxX > minX)) {
        minX = minY = 1e9;
        maxX = maxY = -1e9;
        include(r.ring, minX, minY, maxX, maxY);
    }
    x = std::max(minX, 0.0);
    y = std::max(minY, 0.0);
    // The minimum of 1 keeps the cell size above zero for the divisions in tileRange and
    // rasterShape.
    w = std::max(std::min(maxX, frameWidth) - x, 1.0);
    h = std::max(std::min(maxY, frameHeight) - y, 1.0);
}

Masks rasterMasks(const Result& r, double frameWidth, double frameHeight) {
    Masks masks;
    if (r.color.empty())
        return masks;
    maskRect(r, frameWidth, frameHeight, masks.x, masks.y, masks.w, masks.h);
    const Grid g{masks.x, masks.y, masks.w / kSide, masks.h / kSide};
    const std::size_t cells = static_cast<std::size_t>(kSide) * kSide;
    std::vector<std::vector<float>> planes(7, std::vector<float>(cells, 0.0f));
    std::vector<Tile> tiles(r.color.size());

    std::vector<double> area(r.color.size(), 0.0);
    double total = 0.0;
    for (std::size_t i = 0; i < r.color.size(); ++i) {
        int x0, y0, x1, y1;
        tileRange(r.color[i], g, x0, y0, x1, y1);
        area[i] = x0 >= x1 || y0 >= y1 ? 0.0 : static_cast<double>(x1 - x0) * (y1 - y0);
        total += area[i];
    }
    std::vector<std::size_t> first, second;
    if (r.color.size() >= 4 && total >= 6000.0) {
        std::vector<std::size_t> byArea(r.color.size());
        for (std::size_t i = 0; i < byArea.size(); ++i)
            byArea[i] = i;
        std::stable_sort(byArea.begin(), byArea.end(), [&](std::size_t a, std::size_t b) { return area[a] > area[b]; });
        double sumFirst = 0.0, sumSecond = 0.0;
        // Largest first, each shape goes to the list with less work so far. Areas 5000, 3000, 2500
        // and 1000 split into 5000 + 1000 and 3000 + 2500.
        for (const std::size_t i : byArea) {
            if (sumFirst <= sumSecond) {
                first.push_back(i);
                sumFirst += area[i];
            } else {
                second.push_back(i);
                sumSecond += area[i];
            }
        }
        auto task =
            std::async(std::launch::async, rasterList, std::cref(r), std::cref(g), std::cref(second), std::ref(tiles));
        try {
            rasterList(r, g, first, tiles);
        } catch (...) {
            // The task works through references to local data, so it has to end before the
            // exception leaves this function.
            task.wait();
            throw;
        }
        // Waits for the task and rethrows an exception raised in it.
        task.get();
    } else {
        for (std::size_t i = 0; i < r.color.size(); ++i)
            first.push_back(i);
        rasterList(r, g, first, tiles);
    }

    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const Tile& t = tiles[i];
        const int plane = channelIndex(r.color[i].channel);
        if (t.TW <= 0 || t.TH <= 0 || plane < 0)
            continue;
        const double amount = std::min(r.color[i].amount, 1.0);
        std::vector<float>& p = planes[static_cast<std::size_t>(plane)];
        for (int y = 0; y < t.TH; ++y)
            for (int x = 0; x < t.TW; ++x) {
                float& cell = p[static_cast<std::size_t>(t.y0 + y) * kSide + static_cast<std::size_t>(t.x0 + x)];
                const auto cov =
                    static_cast<double>(t.coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(t.TW) +
                                                   static_cast<std::size_t>(x)]);
                // Overlapping shapes add up but stop at 1: 0.7 and 0.6 give 1, not 1.3.
                cell = static_cast<float>(std::min(static_cast<double>(cell) + cov * amount, 1.0));
            }
    }
    for (std::size_t c = 0; c < cells; ++c) {
        // Runs after all shapes are added, so an exclusion acts wherever it stands in the list. An
        // exclusion of 0.25 leaves 0.75 of planes 3 to 5; planes 0 to 2 are not affected.
        const float keep = 1.0f - planes[6][c];
        for (const std::size_t k : {3u, 4u, 5u})
            planes[k][c] *= keep;
    }
    // Rounds halves up: 0.5 * 255 = 127.5 becomes 128.
    const auto byte = [](float v) {
        const double s = std::clamp(static_cast<double>(v), 0.0, 1.0) * 255.0;
        const double whole = std::floor(s);
        return static_cast<std::uint8_t>(whole + (s - whole >= 0.5 ? 1.0 : 0.0));
    };
    // The fourth byte of each pixel keeps this 255, since the loop below writes only the first
    // three.
    masks.featureMask.assign(cells * 4, 255);
    masks.toneMask.assign(cells * 4, 255);
    for (std::size_t c = 0; c < cells; ++c)
        for (std::size_t k = 0; k < 3; ++k) {
            masks.featureMask[c * 4 + k] = byte(planes[k][c]);
            masks.toneMask[c * 4 + k] = byte(planes[3 + k][c]);
        }
    masks.valid = true;
    return masks;
}

} // namespace face_shape
