// Area resampling: the integer block-mean path and the general coverage-table path.

#include "shared/float_planes/resize_area.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <stdexcept>

namespace body_multi {

namespace {

// Position of (row, column) in a row-major plane `width` wide.
constexpr std::size_t cellIndex(int row, int width, int column) {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(width) + static_cast<std::size_t>(column);
}

// One source sample's share of one destination cell along one axis. Entries are stored in rising
// dst order, and coverageMeans relies on that to know when an output row is complete.
struct Tab {
    int dst;
    int src;
    float weight;
};

// Cell d spans d*k to d*k+k in source units and gets up to three pieces: a cut leading sample,
// whole samples and a cut trailing one, each weighted by its overlap over the cell width. With
// n=5, m=2, k=2.5, cell 0 takes samples 0, 1, 2 at 0.4, 0.4, 0.2 and cell 1 takes 2, 3, 4 at 0.2,
// 0.4, 0.4.
std::vector<Tab> coverageTable(int n, int m, double k) {
    std::vector<Tab> table;
    for (int d = 0; d < m; ++d) {
        const double f1 = d * k;
        const double f2 = f1 + k;
        const double cell = std::min(k, n - f1);
        // Capped at n-1 so the trailing entry cannot index past the source; the last sample is
        // then added by the trailing branch.
        const double s2 = std::min(std::floor(f2), static_cast<double>(n - 1));
        // When enlarging, a cell can lie inside one sample and ceil(f1) would pass s2. With k=0.4
        // and d=1, the span 0.4 to 0.8 gives s1=s2=0, so only the trailing branch adds an entry.
        const double s1 = std::min(std::ceil(f1), s2);
        // The 0.001 threshold drops slivers that come from rounding in d*k.
        if (s1 - f1 > 0.001) {
            table.push_back({d, static_cast<int>(s1) - 1, static_cast<float>((s1 - f1) / cell)});
        }
        for (int s = static_cast<int>(s1); s < static_cast<int>(s2); ++s) {
            table.push_back({d, s, static_cast<float>(1.0 / cell)});
        }
        if (f2 - s2 > 0.001) {
            // The limit by cell matters for a span inside one sample: for 0.4 to 0.8, f2-s2 is 0.8
            // but the overlap is 0.4, giving weight 1 instead of 2.
            table.push_back({d, static_cast<int>(s2), static_cast<float>(std::min({f2 - s2, 1.0, cell}) / cell)});
        }
    }
    return table;
}

// Writes the rounded value to whole even when the answer is false. Requiring at least 1 keeps a
// zero block size out of blockMeans.
bool nearInteger(double value, long long& whole) {
    whole = std::llrint(value);
    return std::fabs(value - static_cast<double>(whole)) < DBL_EPSILON && whole >= 1;
}

// Shrinking 6x4 to 3x2 gives ix=iy=2, so output cell (row 0, column 1) averages source rows 0-1
// and columns 2-3.
void blockMeans(std::span<const float> src, int srcWidth, int srcHeight, int ix, int iy, Grid& out) {
    const float inverse = 1.0f / static_cast<float>(ix * iy);
    for (int y = 0; y < out.height; ++y) {
        const long long top = static_cast<long long>(y) * iy;
        // A block starting beyond the source has nothing to average, so its cells keep the zero
        // that resizeArea filled in.
        if (top >= srcHeight) {
            continue;
        }
        for (int x = 0; x < out.width; ++x) {
            const long long left = static_cast<long long>(x) * ix;
            if (left >= srcWidth) {
                continue;
            }
            const int bottom = static_cast<int>(std::min<long long>(top + iy, srcHeight));
            const int right = static_cast<int>(std::min<long long>(left + ix, srcWidth));
            float sum = 0.0f;
            for (int sy = static_cast<int>(top); sy < bottom; ++sy) {
                for (int sx = static_cast<int>(left); sx < right; ++sx) {
                    sum += src[cellIndex(sy, srcWidth, sx)];
                }
            }
            const int count = (bottom - static_cast<int>(top)) * (right - static_cast<int>(left));
            // A block clipped by the source edge is divided by the samples it really holds, not by
            // the full block size.
            out.data[cellIndex(y, out.width, x)] = count == ix * iy ? sum * inverse : sum / static_cast<float>(count);
        }
    }
}

// Works in two passes per vertical entry: the source row is resampled across into buffer, then
// added to sum with the row's weight.
void coverageMeans(std::span<const float> src, int srcWidth, int srcHeight, double kx, double ky, Grid& out) {
    const std::vector<Tab> horizontal = coverageTable(srcWidth, out.width, kx);
    const std::vector<Tab> vertical = coverageTable(srcHeight, out.height, ky);
    // Also protects the front() call below, which needs at least one entry.
    if (vertical.empty()) {
        return;
    }
    std::vector<float> buffer(static_cast<std::size_t>(out.width), 0.0f);
    std::vector<float> sum(static_cast<std::size_t>(out.width), 0.0f);
    auto writeRow = [&](int row) {
        std::copy(sum.begin(), sum.end(), out.data.begin() + static_cast<std::ptrdiff_t>(row) * out.width);
    };
    int prev = vertical.front().dst;
    for (const Tab& v : vertical) {
        std::fill(buffer.begin(), buffer.end(), 0.0f);
        const float* row = src.data() + cellIndex(v.src, srcWidth, 0);
        for (const Tab& h : horizontal) {
            buffer[static_cast<std::size_t>(h.dst)] += row[h.src] * h.weight;
        }
        if (v.dst == prev) {
            for (std::size_t x = 0; x < sum.size(); ++x) {
                sum[x] += v.weight * buffer[x];
            }
        } else {
            // A new dst means the previous output row is complete. It is written out first, and
            // the loop below assigns rather than adds, which restarts the sum.
            writeRow(prev);
            for (std::size_t x = 0; x < sum.size(); ++x) {
                sum[x] = v.weight * buffer[x];
            }
            prev = v.dst;
        }
    }
    // No later entry triggers the write of the last row.
    writeRow(prev);
}

} // namespace

Grid resizeArea(std::span<const float> src, int srcWidth, int srcHeight, int dstWidth, int dstHeight) {
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1 ||
        src.size() != static_cast<std::size_t>(srcWidth) * static_cast<std::size_t>(srcHeight)) {
        throw std::invalid_argument("resizeArea: sizes do not match the plane");
    }
    Grid out;
    out.width = dstWidth;
    out.height = dstHeight;
    out.data.assign(static_cast<std::size_t>(dstWidth) * static_cast<std::size_t>(dstHeight), 0.0f);
    // Source samples per destination cell, so values above 1 shrink and values below 1 enlarge.
    const double kx = 1.0 / (static_cast<double>(dstWidth) / srcWidth);
    const double ky = 1.0 / (static_cast<double>(dstHeight) / srcHeight);
    long long ix = 0;
    long long iy = 0;
    // Both axes must be whole: scales of 2 and 1.5 take the coverage path.
    if (nearInteger(kx, ix) && nearInteger(ky, iy)) {
        blockMeans(src, srcWidth, srcHeight, static_cast<int>(ix), static_cast<int>(iy), out);
    } else {
        coverageMeans(src, srcWidth, srcHeight, kx, ky, out);
    }
    return out;
}

} // namespace body_multi
