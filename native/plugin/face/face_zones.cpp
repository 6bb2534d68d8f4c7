/*
 * Raises the skin mask of a face result in two areas around each face: below and beside the
 * landmark box, and inside an oval pushed outward from the face. For the first, neckZone weights a
 * rectangle by distance and skin, then growOne raises only the weighted texels connected to face
 * texels already in the mask, so the mask must hold the face first. For the second, foreheadOval
 * blurs the pushed oval, foreheadPatch combines it with the head plane, and applyForeheadPatches
 * writes the runs. Zones and patches are made from the shared planes without changing the result;
 * only the later steps write to it.
 */
#include "face/face_zones.h"

#include "face/forehead_rows.h"
#include "face/interpolated_rows.h"
#include "face/rounding.h"
#include "face/segmentation_maps.h"
#include "face/texel_rows.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orvane::face_detail {
namespace {

// Holds frame pixels, directions between them, and mask texels once foreheadOval has scaled its
// oval.
struct Point {
    double x = 0.0;
    double y = 0.0;
};

// Landmarks are fractions of the frame. Lengths and angles are taken only after this scaling,
// because in a frame that is not square the fractions would distort them.
Point pixel(const Mesh& mesh, std::size_t k, double W, double H) {
    return {double{mesh[k].x} * W, double{mesh[k].y} * H};
}

// Truncates v into 0 to hi. The bounds are tested before the cast because converting an
// out-of-range double to an integer is undefined; the negated test also sends NaN to 0.
std::int32_t clampTo(double v, std::int32_t hi) {
    if (!(v > 0.0))
        return 0;
    return v >= hi ? hi : static_cast<std::int32_t>(v);
}

// Landmark box (normalised) of a mesh: min x, min y, max x, max y.
std::array<float, 4> landmarkBox(const Mesh& mesh) {
    // The bounds come as origin and size, so the far corner is their sum.
    const Box4 b = meshBounds(mesh);
    return {b[0], b[1], b[0] + b[2], b[1] + b[3]};
}

// The atlas lookup of one face over a rectangle of texels, split by axis: a column's atlas u (and
// whether it lies in the cell) depends only on x, a row's v only on y. The same arithmetic as
// atlasLookup, done once per column and row instead of per texel.
class AtlasAxes {
public:
    // Maps texel centres to frame pixels, then through the crop into the face's atlas cell. With W
    // equal to side, a crop from 0 of size 256 and a cell from 128 of length 128, column 10 has X
    // = 10.5 and u = 5.25 + 128 - 0.5 = 132.75, which blends columns 132 and 133 with a share of
    // 0.75 for the second.
    AtlasAxes(const ZoneFace& face, std::int32_t side, std::uint32_t W, std::uint32_t H, std::int32_t x0,
              std::int32_t x1, std::int32_t y0, std::int32_t y1)
        : x0_(x0), y0_(y0) {
        const Box4& crop = face.crop;
        const Box4& cell = face.cell;
        const float fw = static_cast<float>(W) / static_cast<float>(side),
                    fh = static_cast<float>(H) / static_cast<float>(side);
        // A zero, negative or NaN crop size makes the whole lookup invalid. The axes are still
        // filled in, so the flag has to be tested before they are used.
        valid_ = crop[2] > 0.0f;
        for (std::int32_t x = x0; x < x1; ++x) {
            const float X = (static_cast<float>(x) + 0.5f) * fw;
            const float u = (X - crop[0]) * cell[2] / crop[2] + cell[0] - 0.5f;
            columns_.push_back(axis(u, cell[0], cell[2]));
        }
        for (std::int32_t y = y0; y < y1; ++y) {
            const float Y = (static_cast<float>(y) + 0.5f) * fh;
            // Both axes divide by crop[2]: the crop is treated as a square with that side.
            const float v = (Y - crop[1]) * cell[3] / crop[2] + cell[1] - 0.5f;
            rows_.push_back(axis(v, cell[1], cell[3]));
        }
    }

    bool rowInside(std::int32_t y) const { return valid_ && rows_[static_cast<std::size_t>(y - y0_)].inside; }

    // The plane's value at texel (x, y); false outside the cell (or for a plane of another size).
    bool at(const std::vector<float>& plane, std::int32_t x, std::int32_t y, float& value) const {
        // The size test comes before any indexing, since the blend below reads with a stride of
        // 256 and indices up to 255.
        if (!valid_ || plane.size() != kSegmentPixels)
            return false;
        const Axis& c = columns_[static_cast<std::size_t>(x - x0_)];
        const Axis& r = rows_[static_cast<std::size_t>(y - y0_)];
        if (!c.inside || !r.inside)
            return false;
        value = (1.0f - r.f) * ((1.0f - c.f) * plane[r.low * 256 + c.low] + c.f * plane[r.low * 256 + c.high]) +
                r.f * ((1.0f - c.f) * plane[r.high * 256 + c.low] + c.f * plane[r.high * 256 + c.high]);
        return true;
    }

    // The two neighbouring atlas indices along one axis and the share f of the higher one. Outside
    // the cell both indices stay 0, which is a real atlas position, so inside must be checked
    // before they are used.
    struct Axis {
        bool inside = false;
        std::size_t low = 0;
        std::size_t high = 0;
        float f = 0.0f;
    };
    bool valid() const { return valid_; }
    // Neither column nor row checks valid() or the range; the coordinate must lie in the rectangle
    // given to the constructor.
    const Axis& column(std::int32_t x) const { return columns_[static_cast<std::size_t>(x - x0_)]; }
    const Axis& row(std::int32_t y) const { return rows_[static_cast<std::size_t>(y - y0_)]; }

private:
    static Axis axis(float t, float start, float length) {
        Axis a;
        // Stopping at start + length - 1 keeps the higher neighbour in this cell, so a
        // neighbouring cell does not bleed in. NaN fails these comparisons, and the 0 to 255 range
        // makes the cast below well defined.
        a.inside = t >= start && t <= start + length - 1.0f && t >= 0.0f && t <= 255.0f;
        if (!a.inside)
            return a;
        a.low = static_cast<std::size_t>(t);
        // At t = 255 there is no higher neighbour; the index repeats 255 and f is 0.
        a.high = std::min<std::size_t>(a.low + 1, 255);
        a.f = t - static_cast<float>(a.low);
        return a;
    }

    std::int32_t x0_;
    std::int32_t y0_;
    bool valid_ = false;
    std::vector<Axis> columns_;
    std::vector<Axis> rows_;
};

} // namespace

// Builds the weights that growOne later spreads through. A weight is the horizontal falloff times
// the vertical falloff times the skin value, scaled by 0.3; it stays 0 where growth must not pass.
// A face without landmarks or with an empty rectangle returns early, and neckZones still stores
// that zone.
NeckZone neckZone(std::uint32_t maskSize, const SharedPlanes& planes, const std::vector<float>& anySkin,
                  const ZoneFace& face, std::uint32_t W, std::uint32_t H, RowBands* bands) {
    NeckZone zone;
    if (!face.landmarks)
        return zone;
    const std::int32_t s = static_cast<std::int32_t>(maskSize);
    const float fs = static_cast<float>(s);
    const auto box = landmarkBox(*face.landmarks);
    const float ox = box[0] * fs, oy = box[1] * fs;
    // The minimum of 1 keeps the falloff divisions below away from zero. A NaN size passes through
    // std::max here, because NaN < 1 is false, and is caught by the finite test that follows.
    const float ew = std::max(fs * (box[2] - box[0]), 1.0f), eh = std::max(fs * (box[3] - box[1]), 1.0f);
    if (!(std::isfinite(ox) && std::isfinite(oy) && std::isfinite(ew) && std::isfinite(eh)))
        return zone;
    // The rectangle reaches 0.15 of the face width to either side and runs from 0.35 to 1.6 of the
    // height below the box top. With oy = 10 and eh = 100 that is about rows 45 to 170, cut to the
    // mask.
    const std::int32_t x0 = clampTo(std::floor(ox - 0.15f * ew), s), y0 = clampTo(std::floor(oy + 0.35f * eh), s);
    const std::int32_t x1 = clampTo(std::ceil(ox + 1.15f * ew), s), y1 = clampTo(std::ceil(oy + 1.6f * eh), s);
    if (x0 >= x1 || y0 >= y1)
        return zone;
    const std::int32_t zw = x1 - x0, zh = y1 - y0;
    const auto at = [s](std::int32_t x, std::int32_t y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(s) + static_cast<std::size_t>(x);
    };
    const auto zoneAt = [zw](std::int32_t x, std::int32_t y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(zw) + static_cast<std::size_t>(x);
    };
    zone = {x0, y0, x1, y1, ew, std::vector<float>(static_cast<std::size_t>(zw) * static_cast<std::size_t>(zh), 0.0f)};
    std::vector<float>& weight = zone.weight;
    const AtlasAxes atlas(face, s, W, H, x0, x1, y0, y1);
    std::vector<float> across(static_cast<std::size_t>(zw)); // horizontal falloff by column
    for (std::int32_t x = x0; x < x1; ++x) {
        const float cx = static_cast<float>(x) + 0.5f;
        // Distance outside the box, negative within it. With ew = 100 the falloff spans 15 texels,
        // so a column centre 7.5 texels outside gets 0.5.
        const float d = std::max(ox - cx, cx - (ox + ew));
        across[static_cast<std::size_t>(x - x0)] = 1.0f - std::min(1.0f, std::max(d, 0.0f) / (0.15f * ew));
    }
    // Each band writes weights only in its own rows and reads data that no band changes, so the
    // bands need no lock.
    inRowBands(bands, BandedStage::NeckWeights, y0, y1, [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t y = from; y < to; ++y) {
            // Full weight down to the bottom of the box, then a linear fall to 0 over 0.6 of its
            // height. With eh = 100, a row centre 30 texels below the box gets 0.5.
            const float t = (static_cast<float>(y) + 0.5f - (oy + eh)) / (0.6f * eh);
            const float vw = t < 0.0f ? 1.0f : 1.0f - std::min(1.0f, t);
            if (!(vw > 0.0f) || !atlas.rowInside(y))
                continue;
            for (std::int32_t x = x0; x < x1; ++x) {
                const std::size_t i = at(x, y);
                // Protected and interior texels keep weight 0. They therefore block the growth as
                // well as staying unwritten by it.
                if (planes.protect[i] != 0 || planes.interior[i] != 0)
                    continue;
                const float w = across[static_cast<std::size_t>(x - x0)] * vw;
                if (!(w > 0.0f))
                    continue;
                float a = 0.0f;
                if (!atlas.at(anySkin, x, y, a))
                    continue;
                // Clamping alone would not remove a NaN or a negative plane value, so such texels
                // are dropped before the clamp.
                if (!std::isfinite(a) || a < 0.0f)
                    continue;
                const float skin = std::min(a, 1.0f);
                if (skin < 0.5f)
                    continue;
                // With w = 0.5 and skin = 0.8 the stored weight is 0.12; no weight exceeds 0.3.
                weight[zoneAt(x - x0, y - y0)] = w * 0.3f * skin;
            }
        }
    });
    return zone;
}

namespace {

// Raises the mask of one face over the weighted runs connected to a texel near the face. The steps
// depend on each other in order: count seeds, build runs, join them, then write. An empty zone
// changes nothing.
void growOne(FaceResult& result, const SharedPlanes& planes, const NeckZone& zone, std::uint8_t level,
             RowBands* bands) {
    if (zone.x0 >= zone.x1 || zone.y0 >= zone.y1)
        return;
    const std::int32_t s = static_cast<std::int32_t>(result.maskSize);
    const std::int32_t x0 = zone.x0, y0 = zone.y0, x1 = zone.x1, y1 = zone.y1;
    const float ew = zone.faceWidth;
    const std::vector<float>& weight = zone.weight;
    const std::int32_t zw = x1 - x0, zh = y1 - y0;
    const auto at = [s](std::int32_t x, std::int32_t y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(s) + static_cast<std::size_t>(x);
    };
    const auto zoneAt = [zw](std::int32_t x, std::int32_t y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(zw) + static_cast<std::size_t>(x);
    };
    // Every step below works row by row (or column by column) on its own texels, so bands of rows
    // run side by side; only the joining of the runs is serial, and it is small.

    // Nearness to face texels through prefix sums over the zone grown by r: sums along each row,
    // then down each column.
    std::int32_t r = static_cast<std::int32_t>(std::lroundf(0.06f * ew));
    // The radius ends up between 3 and 12: a face width of 100 gives 6, 20 gives 1 and is lifted
    // to 3, and 300 gives 18 and is cut to 12.
    if (r < 4)
        r = 3;
    if (r > 12)
        r = 12;
    // The margin of r lets near() find face texels just outside the zone; the clamp keeps the
    // reads inside the mask.
    const std::int32_t gx0 = std::max(0, x0 - r), gy0 = std::max(0, y0 - r);
    const std::int32_t gx1 = std::min(s, x1 + r), gy1 = std::min(s, y1 + r);
    const std::int32_t gw = gx1 - gx0, gh = gy1 - gy0;
    // The extra first row and column stay 0, so a window touching the top or left edge needs no
    // special case.
    std::vector<std::uint32_t> sums(static_cast<std::size_t>(gw + 1) * static_cast<std::size_t>(gh + 1), 0);
    const auto sumAt = [gw](std::int32_t x, std::int32_t y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(gw + 1) + static_cast<std::size_t>(x);
    };
    inRowBands(bands, BandedStage::NeckSeedRows, 0, gh, [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t y = from; y < to; ++y) {
            std::uint32_t row = 0;
            for (std::int32_t x = 0; x < gw; ++x) {
                const std::size_t i = at(gx0 + x, gy0 + y);
                // A seed is an interior texel whose first mask channel is already at least 32.
                // Interior texels get no weight in neckZone, so growth does not create new seeds
                // for later faces.
                row += (planes.interior[i] != 0 && result.mask[4 * i] >= 32) ? 1u : 0u;
                sums[sumAt(x + 1, y + 1)] = row;
            }
        }
    });
    // This pass is split by columns, not rows, because each row adds the finished row above it.
    // The row sums must be complete before it starts.
    inRowBands(bands, BandedStage::NeckSeedColumns, 1, gw + 1, [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t y = 1; y < gh; ++y)
            for (std::int32_t x = from; x < to; ++x)
                sums[sumAt(x, y + 1)] += sums[sumAt(x, y)];
    });
    const auto near = [&](std::int32_t x, std::int32_t y) {
        const std::int32_t ax = std::max(gx0, x - r) - gx0, ay = std::max(gy0, y - r) - gy0;
        const std::int32_t bx = std::min(gx1, x + r + 1) - gx0, by = std::min(gy1, y + r + 1) - gy0;
        // The window is 2r + 1 texels a side, 7 by 7 for r = 3, cut at the margins. Comparing the
        // two corner pairs tells whether it holds any seed without an unsigned subtraction.
        return sums[sumAt(bx, by)] + sums[sumAt(ax, ay)] > sums[sumAt(ax, by)] + sums[sumAt(bx, ay)];
    };

    // Growth from the near seeds through texels of positive weight (4-neighbours): the connected
    // runs of positive weight, joined row to row, that hold a seed are taken whole.
    struct Run {
        std::int32_t y, from, to; // zone row, columns [from, to)
        // Index into runs of another run in the same group; a root holds its own index. It is only
        // meaningful once the rows have been gathered into one list.
        std::uint32_t parent;
        bool seeded;
    };
    // One list per row lets the bands append without sharing a container; they are put in row
    // order afterwards.
    std::vector<std::vector<Run>> rowRuns(static_cast<std::size_t>(zh));
    inRowBands(bands, BandedStage::NeckRuns, 0, zh, [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t y = from; y < to; ++y) {
            std::vector<Run>& row = rowRuns[static_cast<std::size_t>(y)];
            for (std::int32_t x = 0; x < zw;) {
                if (!(weight[zoneAt(x, y)] > 0.0f)) {
                    ++x;
                    continue;
                }
                Run run{y, x, x, 0, false};
                for (; x < zw && weight[zoneAt(x, y)] > 0.0f; ++x)
                    run.seeded = run.seeded || near(x + x0, y + y0);
                run.to = x;
                row.push_back(run);
            }
        }
    });
    std::vector<Run> runs;
    std::vector<std::size_t> rowFirst; // first run of each zone row, and the end
    rowFirst.reserve(static_cast<std::size_t>(zh) + 1);
    // Gathering in row order gives each run its final index and makes it a group of its own. An
    // empty row gets the same start as the next one.
    for (std::vector<Run>& row : rowRuns) {
        rowFirst.push_back(runs.size());
        for (Run& run : row) {
            run.parent = static_cast<std::uint32_t>(runs.size());
            runs.push_back(run);
        }
    }
    rowFirst.push_back(runs.size());
    // Points entries at their grandparent while walking, which shortens later walks. It writes to
    // runs, so it must not be called from within the bands.
    const auto root = [&runs](std::uint32_t k) {
        while (runs[k].parent != k)
            k = runs[k].parent = runs[runs[k].parent].parent;
        return k;
    };
    // Join every run with the overlapping runs of the row above.
    for (std::size_t y = 1; y < static_cast<std::size_t>(zh); ++y) {
        const std::size_t previous = rowFirst[y - 1], first = rowFirst[y];
        // Both rows are sorted by column, so j only moves forward past runs that end before the
        // current one. A separate m scans the overlaps, because one wide run above can also touch
        // the next run here. Ends are exclusive: [2, 5) and [5, 8) meet only at a corner and are
        // not joined.
        for (std::size_t k = first, j = previous; k < rowFirst[y + 1]; ++k) {
            while (j < first && runs[j].to <= runs[k].from)
                ++j;
            for (std::size_t m = j; m < first && runs[m].from < runs[k].to; ++m) {
                const std::uint32_t a = root(static_cast<std::uint32_t>(k)), b = root(static_cast<std::uint32_t>(m));
                if (a == b)
                    continue;
                runs[a].parent = b;
                // Only the flag at the root counts for a group, so a seed in either half has to be
                // carried to the new root.
                runs[b].seeded = runs[b].seeded || runs[a].seeded;
            }
        }
    }
    // Settled before the banded write, so the bands only read the result and never call root().
    std::vector<std::uint8_t> taken(runs.size(), 0);
    for (std::size_t k = 0; k < runs.size(); ++k)
        taken[k] = runs[root(static_cast<std::uint32_t>(k))].seeded ? 1 : 0;
    std::atomic<std::uint64_t> raised{0};
    inRowBands(bands, BandedStage::NeckWrite, 0, zh, [&](std::int32_t from, std::int32_t to) {
        std::uint64_t count = 0;
        // rowFirst turns a band of rows into a range of runs; its extra last entry makes to = zh
        // valid.
        for (std::size_t k = rowFirst[static_cast<std::size_t>(from)]; k < rowFirst[static_cast<std::size_t>(to)];
             ++k) {
            if (!taken[k])
                continue;
            const Run& run = runs[k];
            // The mask has four bytes per texel and the weights one float, hence the different
            // index scales.
            count += raiseToWeights(&result.mask[4 * at(run.from + x0, run.y + y0)], &weight[zoneAt(run.from, run.y)],
                                    static_cast<std::size_t>(run.to - run.from), level);
        }
        // Bands count locally and add once, which keeps them off the shared atomic during the
        // loop.
        raised += count;
    });
    result.surroundingSkinPixels += raised;
}

// sums[x] plus entering[x], then minus leaving[x] (either may be absent), four at a time.
void addRows(float* sums, const float* entering, const float* leaving, std::size_t count) {
    // The vector loop and the tail both add before they subtract, so a column rounds the same way
    // whichever loop handles it.
    std::size_t x = 0;
#if defined(__SSE2__)
    for (; x + 4 <= count; x += 4) {
        __m128 sum = _mm_loadu_ps(sums + x);
        if (entering)
            sum = _mm_add_ps(sum, _mm_loadu_ps(entering + x));
        if (leaving)
            sum = _mm_sub_ps(sum, _mm_loadu_ps(leaving + x));
        _mm_storeu_ps(sums + x, sum);
    }
#endif
    for (; x < count; ++x) {
        if (entering)
            sums[x] += entering[x];
        if (leaving)
            sums[x] -= leaving[x];
    }
}

// out[x] = sums[x] * scale, four at a time.
void scaleRow(float* out, const float* sums, float scale, std::size_t count) {
    std::size_t x = 0;
#if defined(__SSE2__)
    const __m128 by = _mm_set1_ps(scale);
    for (; x + 4 <= count; x += 4)
        _mm_storeu_ps(out + x, _mm_mul_ps(_mm_loadu_ps(sums + x), by));
#endif
    for (; x < count; ++x)
        out[x] = sums[x] * scale;
}

} // namespace

// Pushes the landmark oval outward, mostly along the face's own upward direction, then fills and
// blurs it in mask texels. The push is worked out in frame pixels, so a tilted head or a wide
// frame does not skew it. Degenerate landmarks return an empty oval, which foreheadPatch checks
// for.
ForeheadOval foreheadOval(std::uint32_t maskSize, const Mesh& mesh, std::uint32_t width, std::uint32_t height) {
    const double W = width, H = height;
    const std::int32_t s = static_cast<std::int32_t>(maskSize);
    const double fs = s;
    const Point e1 = pixel(mesh, 33, W, H), e2 = pixel(mesh, 263, W, H);
    const Point l1 = pixel(mesh, 13, W, H), l2 = pixel(mesh, 14, W, H);
    const Point v = {(e1.x + e2.x) / 2 - (l1.x + l2.x) / 2, (e1.y + e2.y) / 2 - (l1.y + l2.y) / 2};
    const double vl = std::hypot(v.x, v.y);
    // The negated comparison also rejects NaN; without a usable length the direction below could
    // not be normalised.
    if (!(vl >= 0.001))
        return {};
    // Unit vector from the midpoint of landmarks 13 and 14 to the midpoint of landmarks 33 and
    // 263; it serves as up, whatever the tilt of the head.
    const Point u = {v.x / vl, v.y / vl};
    const Point top = pixel(mesh, 10, W, H), chin = pixel(mesh, 152, W, H);
    const Point left = pixel(mesh, 234, W, H), right = pixel(mesh, 454, W, H);
    const double fh = std::hypot(top.x - chin.x, top.y - chin.y), fw = std::hypot(left.x - right.x, left.y - right.y);
    if (!(fh >= 4.0) || !(fw >= 4.0))
        return {};

    std::array<Point, 36> P{};
    Point c{};
    for (std::size_t j = 0; j < kFaceOval.size(); ++j) {
        P[j] = pixel(mesh, kFaceOval[j], W, H);
        // The divisor and the array size both assume that kFaceOval has 36 entries; they have to
        // change together.
        c.x += P[j].x / 36.0;
        c.y += P[j].y / 36.0;
    }
    std::array<Point, 36> Q{};
    // The bounds start inverted. A NaN in one oval point spreads through the centre to all of
    // them, and std::min and std::max then keep the starting bounds, so the rectangle test below
    // returns an empty oval.
    double minX = std::numeric_limits<double>::infinity(), minY = minX, maxX = -minX, maxY = -minX;
    for (std::size_t j = 0; j < P.size(); ++j) {
        const Point d = {P[j].x - c.x, P[j].y - c.y};
        const double dist = std::max(std::hypot(d.x, d.y), 0.001);
        const double cosA = (d.x * u.x + d.y * u.y) / dist;
        const double sinA = std::abs(d.x * u.y - d.y * u.x) / dist;
        // With fh = 200 and fw = 150, a point straight up moves 0.3 * 200 = 60 pixels, one to the
        // side 6 + 9 = 15, and one straight down 6. The cosine is cut at 0 because a negative base
        // with a fractional power gives NaN.
        const double push = (std::pow(std::max(cosA, 0.0), 1.5) * 0.27 + 0.03) * fh + sinA * 0.06 * fw;
        // From here on the oval is in mask texels, with each axis scaled by its own factor.
        Q[j] = {(P[j].x + push * d.x / dist) * fs / W, (P[j].y + push * d.y / dist) * fs / H};
        minX = std::min(minX, Q[j].x);
        maxX = std::max(maxX, Q[j].x);
        minY = std::min(minY, Q[j].y);
        maxY = std::max(maxY, Q[j].y);
    }
    // The blur radius is 2 % of the face width in texels, at least 1. With fw = 1200, a mask of
    // 256 and a frame 1920 wide, that is 160 * 0.02 = 3.2, so 3. The rectangle grows by the same
    // amount to hold the blurred edge.
    const std::int32_t f =
        std::max(1, static_cast<std::int32_t>(std::lround(std::max(fw * fs / std::max(W, H) * 0.02, 1.0))));
    const std::int32_t x0 = clampTo(std::floor(minX) - f, s), y0 = clampTo(std::floor(minY) - f, s);
    const std::int32_t x1 = clampTo(std::ceil(maxX) + f, s), y1 = clampTo(std::ceil(maxY) + f, s);
    if (x0 >= x1 || y0 >= y1)
        return {};
    const std::int32_t rw = x1 - x0, rh = y1 - y0;
    const auto rectAt = [rw](std::int32_t x, std::int32_t y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(rw) + static_cast<std::size_t>(x);
    };

    // Even-odd fill of the pushed oval, row by row, and the box blur of radius f across each row
    // (values outside the rectangle count as absent). The fill holds only 0 and 1, so a running
    // float sum of it is a whole number at every step, the count of filled texels in the window:
    // that count, from the row's prefix counts, is the same float.
    const float norm = 1.0f / static_cast<float>(2 * f + 1);
    ForeheadOval oval{x0, y0, x1, y1, std::vector<float>(static_cast<std::size_t>(rw) * static_cast<std::size_t>(rh))};
    std::vector<float> rows(oval.blurred.size());
    std::vector<std::uint8_t> fill(static_cast<std::size_t>(rw));
    std::vector<std::int32_t> before(static_cast<std::size_t>(rw) + 1); // filled texels before each column
    std::vector<double> crossings;
    for (std::int32_t y = y0; y < y1; ++y) {
        const double yc = y + 0.5;
        crossings.clear();
        for (std::size_t j = 0, k = Q.size() - 1; j < Q.size(); k = j++) {
            // The strict comparison on both ends counts a shared corner consistently and skips
            // level edges, so the divisor is never 0.
            if ((yc < Q[j].y) != (yc < Q[k].y))
                crossings.push_back(Q[k].x + (Q[j].x - Q[k].x) * (yc - Q[k].y) / (Q[j].y - Q[k].y));
        }
        std::sort(crossings.begin(), crossings.end());
        std::fill(fill.begin(), fill.end(), 0);
        for (std::size_t p = 0; p + 1 < crossings.size(); p += 2) {
            // A texel is filled when its centre lies between the crossings: 2.3 and 5.6 fill
            // columns 2 to 5.
            const double from = std::max<double>(std::ceil(crossings[p] - 0.5), x0);
            const double to = std::min<double>(std::floor(crossings[p + 1] - 0.5), x1 - 1);
            if (from <= to)
                std::fill(fill.begin() + static_cast<std::ptrdiff_t>(from) - x0,
                          fill.begin() + static_cast<std::ptrdiff_t>(to) - x0 + 1, 1);
        }
        for (std::int32_t x = 0; x < rw; ++x)
            before[static_cast<std::size_t>(x) + 1] = before[static_cast<std::size_t>(x)] + fill[static_cast<std::size_t>(x)];
        float* row = &rows[rectAt(0, y - y0)];
        for (std::int32_t x = 0; x < rw; ++x) {
            // The window is cut at the rectangle but still divided by its full width. With f = 2
            // and a fully filled row, column 0 counts 3 of 5 and gets 0.6.
            const std::int32_t count =
                before[static_cast<std::size_t>(std::min(x + f + 1, rw))] - before[static_cast<std::size_t>(std::max(x - f, 0))];
            row[x] = static_cast<float>(count) * norm;
        }
    }
    // Down the columns, all columns at once row by row (each column's running sum sees the same
    // additions in the same order as a column-by-column pass).
    std::vector<float> sums(static_cast<std::size_t>(rw), 0.0f);
    // Loads the window short of one row, since the loop below adds row f on its first pass.
    for (std::int32_t y = 0; y < std::min(f, rh); ++y)
        addRows(sums.data(), &rows[rectAt(0, y)], nullptr, static_cast<std::size_t>(rw));
    for (std::int32_t y = 0; y < rh; ++y) {
        // The window covers rows y - f to y + f: with f = 2, row 3 takes in row 5 and drops row 0.
        const float* entering = y + f < rh ? &rows[rectAt(0, y + f)] : nullptr;
        const float* leaving = y - f - 1 >= 0 ? &rows[rectAt(0, y - f - 1)] : nullptr;
        addRows(sums.data(), entering, leaving, static_cast<std::size_t>(rw));
        scaleRow(&oval.blurred[rectAt(0, y)], sums.data(), norm, static_cast<std::size_t>(rw));
    }
    return oval;
}

namespace {

// Computes the values of one face without touching the result. The landmarks are dereferenced
// unchecked, so the caller must skip faces that have none.
ForeheadPatch foreheadPatch(std::uint32_t maskSize, const SharedPlanes& planes, const std::vector<float>& head,
                            const ZoneFace& face, std::uint32_t width, std::uint32_t height) {
    const ForeheadOval oval = foreheadOval(maskSize, *face.landmarks, width, height);
    if (oval.x0 >= oval.x1 || oval.y0 >= oval.y1)
        return {};
    const std::int32_t x0 = oval.x0, y0 = oval.y0, x1 = oval.x1, y1 = oval.y1;
    const std::int32_t s = static_cast<std::int32_t>(maskSize);
    const auto rw = static_cast<std::size_t>(x1 - x0);
    ForeheadPatch patch;
    patch.x0 = x0;
    patch.y0 = y0;
    patch.x1 = x1;
    patch.y1 = y1;
    patch.level = face.level;
    patch.values.assign(oval.blurred.size(), 0);
    const AtlasAxes atlas(face, s, width, height, x0, x1, y0, y1);
    // The patch returned here has no runs, so applying it changes nothing.
    if (!atlas.valid() || head.size() != kSegmentPixels)
        return patch;
    // The head plane interpolated across the columns at an atlas row (0 outside the cell).
    std::vector<std::uint32_t> inside(rw, 0);
    for (std::int32_t x = x0; x < x1; ++x)
        inside[static_cast<std::size_t>(x - x0)] = atlas.column(x).inside ? ~0u : 0u;
    InterpolatedRows across(rw);
    const auto interpolate = [&](std::size_t r, std::vector<float>& out) {
        const float* row = &head[r * 256];
        for (std::int32_t x = x0; x < x1; ++x) {
            const auto& c = atlas.column(x);
            // Outside columns carry index 0 for both neighbours; blending them would bring in
            // values from the atlas's first column.
            if (c.inside)
                out[static_cast<std::size_t>(x - x0)] = (1.0f - c.f) * row[c.low] + c.f * row[c.high];
        }
    };
    for (std::int32_t y = y0; y < y1; ++y) {
        if (!atlas.rowInside(y))
            continue;
        const auto& r = atlas.row(y);
        const std::vector<float>& top = across.at(r.low, interpolate);
        // top is still read after this second call, so the row it refers to has to survive it.
        const std::vector<float>& bottom = across.at(r.high, interpolate);
        const std::size_t at = static_cast<std::size_t>(y - y0) * rw;
        std::uint8_t* values = &patch.values[at];
        foreheadRowValues(&oval.blurred[at], &planes.protect[static_cast<std::size_t>(y) * static_cast<std::size_t>(s) +
                                                             static_cast<std::size_t>(x0)],
                          inside.data(), top.data(), bottom.data(), r.f, rw, values);
        for (std::size_t x = 0; x < rw;) {
            if (values[x] == 0) {
                ++x;
                continue;
            }
            const std::size_t from = x;
            while (x < rw && values[x] != 0)
                ++x;
            // Runs use mask columns with an exclusive end, while values are indexed from the patch
            // corner. Values 0 0 7 9 0 with x0 = 40 give the run 42 to 44.
            patch.runs.push_back({y, x0 + static_cast<std::int32_t>(from), x0 + static_cast<std::int32_t>(x)});
        }
    }
    return patch;
}

} // namespace

// Looks up a single point given in frame pixels. The mapping and limits must stay the same as in
// AtlasAxes, or the two would disagree at cell edges. On false, value is left untouched.
bool atlasLookup(const std::vector<float>& plane, const Box4& crop, const Box4& cell, float X, float Y, float& value) {
    if (plane.size() != kSegmentPixels || !(crop[2] > 0.0f))
        return false;
    const float u = (X - crop[0]) * cell[2] / crop[2] + cell[0] - 0.5f;
    const float v = (Y - crop[1]) * cell[3] / crop[2] + cell[1] - 0.5f;
    // Negating the whole test also rejects NaN coordinates, which must not reach the casts below.
    if (!(u >= cell[0] && v >= cell[1] && u <= cell[0] + cell[2] - 1.0f && v <= cell[1] + cell[3] - 1.0f))
        return false;
    if (u < 0.0f || v < 0.0f || u > 255.0f || v > 255.0f)
        return false;
    const std::size_t ul = static_cast<std::size_t>(u), vt = static_cast<std::size_t>(v);
    const std::size_t ur = std::min<std::size_t>(ul + 1, 255), vb = std::min<std::size_t>(vt + 1, 255);
    const float fu = u - static_cast<float>(ul), fv = v - static_cast<float>(vt);
    value = (1.0f - fv) * ((1.0f - fu) * plane[vt * 256 + ul] + fu * plane[vt * 256 + ur]) +
            fv * ((1.0f - fu) * plane[vb * 256 + ul] + fu * plane[vb * 256 + ur]);
    return true;
}

// Adds a zone for each face, even an empty one, because growNeckAndEars pairs zones and faces by
// index.
std::vector<NeckZone> neckZones(std::uint32_t maskSize, const SharedPlanes& planes, const std::vector<float>& anySkin,
                                const std::vector<ZoneFace>& faces, std::uint32_t W, std::uint32_t H, RowBands* bands) {
    std::vector<NeckZone> zones;
    for (const ZoneFace& face : faces)
        zones.push_back(neckZone(maskSize, planes, anySkin, face, W, H, bands));
    return zones;
}

// Faces are grown one after another, with the bands working inside each. If the lists differ in
// length, the surplus entries are ignored.
void growNeckAndEars(FaceResult& result, const SharedPlanes& planes, const std::vector<NeckZone>& zones,
                     const std::vector<ZoneFace>& faces, RowBands* bands) {
    for (std::size_t k = 0; k < std::min(zones.size(), faces.size()); ++k)
        growOne(result, planes, zones[k], faces[k].level, bands);
}

void growNeckAndEars(FaceResult& result, const SharedPlanes& planes, const std::vector<float>& anySkin,
                     const std::vector<ZoneFace>& faces, std::uint32_t W, std::uint32_t H, RowBands* bands) {
    // The zones read only the shared planes, which the growth leaves alone: made first, all alike.
    growNeckAndEars(result, planes, neckZones(result.maskSize, planes, anySkin, faces, W, H, bands), faces, bands);
}

// Faces without landmarks are left out, so patch indices need not match face indices; each patch
// carries its own level instead.
std::vector<ForeheadPatch> foreheadPatches(std::uint32_t maskSize, const SharedPlanes& planes,
                                           const std::vector<float>& head, const std::vector<ZoneFace>& faces,
                                           std::uint32_t W, std::uint32_t H) {
    std::vector<ForeheadPatch> patches;
    for (const ZoneFace& face : faces)
        if (face.landmarks)
            patches.push_back(foreheadPatch(maskSize, planes, head, face, W, H));
    return patches;
}

// Run coordinates index the result directly, so the patches must have been made for the same mask
// size. Overlapping patches are applied in list order.
void applyForeheadPatches(FaceResult& result, const std::vector<ForeheadPatch>& patches) {
    const std::size_t s = result.maskSize;
    for (const ForeheadPatch& patch : patches) {
        const auto rw = static_cast<std::size_t>(patch.x1 - patch.x0);
        for (const ForeheadPatch::Run& run : patch.runs) {
            const std::size_t i = static_cast<std::size_t>(run.y) * s + static_cast<std::size_t>(run.from);
            result.zoneSkinPixels += raiseForeheadRun(
                &result.regions[4 * i], &result.mask[4 * i],
                &patch.values[static_cast<std::size_t>(run.y - patch.y0) * rw + static_cast<std::size_t>(run.from - patch.x0)],
                static_cast<std::size_t>(run.to - run.from), patch.level);
        }
    }
}

// Does both steps at once for callers that do not need to make the patches ahead of the write.
void addForeheadZones(FaceResult& result, const SharedPlanes& planes, const std::vector<float>& head,
                      const std::vector<ZoneFace>& faces, std::uint32_t W, std::uint32_t H) {
    applyForeheadPatches(result, foreheadPatches(result.maskSize, planes, head, faces, W, H));
}

} // namespace orvane::face_detail
