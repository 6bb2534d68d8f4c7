/*
 * Keeps a ring of recent luma frames and measures, by comparing blocks of pixels, how far the
 * picture inside a face box moved from one frame to another. ShiftChain takes a run of frames pair
 * by pair, calls measureShift for each link and sums the shifts, turning to measureScale when the
 * best match within reach still differs too much. motionField spreads one shift per face over a
 * grid. Shifts travel as fractions of the frame, while the searches work in pixels and convert at
 * the end.
 */
#include "face/luma_motion.h"

#include "face/luma_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace orvane::face_motion {

// Frames must come in rising frame number, because range stops at the first number past its end.
void History::push(LumaFrame frame) {
    if (const LumaFrame* last = newest(); last && (last->width != frame.width || last->height != frame.height))
        clear();
    // With start_ at 0 and 40 frames held, start_ becomes 1 and the new frame goes to (1 + 39) %
    // 40 = 0, the slot just given up.
    if (count_ == kCapacity) {
        start_ = (start_ + 1) % kCapacity;
        --count_;
    }
    frames_[(start_ + count_) % kCapacity] = std::move(frame);
    ++count_;
}

// From a full ring, the next push writes to the very slot emptied here. The oldest frame comes
// back with its old pixels and number still in it, whereas the free slot's luma is cleared.
LumaFrame History::recycle() {
    if (count_ < kCapacity) {
        // The slot the next push fills: its buffer, kept from before a clear, carries it.
        LumaFrame unused = std::move(frames_[(start_ + count_) % kCapacity]);
        unused.luma.clear();
        return unused;
    }
    LumaFrame oldest = std::move(frames_[start_]);
    start_ = (start_ + 1) % kCapacity;
    --count_;
    return oldest;
}

void History::clear() {
    // Clearing a vector keeps its capacity, which recycle can then hand out. Old numbers and sizes
    // stay in the slots, hidden by a count_ of 0.
    for (LumaFrame& f : frames_)
        f.luma.clear();
    start_ = 0;
    count_ = 0;
}

std::vector<const LumaFrame*> History::range(std::uint64_t first, std::uint64_t last) const {
    std::vector<const LumaFrame*> out;
    range(first, last, out);
    return out;
}

// The pointers aim into the ring's own slots, so a later push, recycle or clear can change or
// empty the frames behind them.
void History::range(std::uint64_t first, std::uint64_t last, std::vector<const LumaFrame*>& out) const {
    out.clear();
    if (last < first)
        return;
    for (std::size_t i = 0; i < count_; ++i) {
        const LumaFrame& f = at(i);
        if (f.frameNumber > last)
            break;
        if (f.frameNumber >= first)
            out.push_back(&f);
    }
    // Only the ends are checked, so gaps between them pass: with 5, 7 and 8 held, 5..8 yields
    // three frames and 6..8 none.
    if (out.empty() || out.front()->frameNumber != first || out.back()->frameNumber != last)
        out.clear();
}

const LumaFrame* History::find(std::uint64_t frameNumber) const {
    for (std::size_t i = 0; i < count_; ++i)
        if (at(i).frameNumber == frameNumber)
            return &at(i);
    return nullptr;
}

const LumaFrame* History::newest() const {
    return count_ == 0 ? nullptr : &at(count_ - 1);
}

namespace detail {

// The pixel loops index the buffers without bounds checks and rely on the sizes tested here. The
// product is taken in size_t because two 32-bit sides could overflow 32 bits.
bool comparable(const LumaFrame& a, const LumaFrame& b, const Box4& box) {
    if (a.width != b.width || a.height != b.height || a.width <= 15 || a.height <= 15)
        return false;
    const std::size_t pixels = std::size_t{a.width} * std::size_t{a.height};
    if (a.luma.size() != pixels || b.luma.size() != pixels)
        return false;
    return std::all_of(box.begin(), box.end(), [](float v) { return std::isfinite(v); });
}

// Sums can be compared with each other only for the same block and the same step, since both
// decide how many pixels are counted.
std::uint64_t sad(const LumaFrame& previous, const LumaFrame& current, int x0, int y0, int x1, int y1, int dx, int dy,
                  int step) {
    std::uint64_t sum = 0;
    const int w = static_cast<int>(previous.width);
    for (int y = y0; y < y1; y += step) {
        const std::uint8_t* a = previous.luma.data() + static_cast<std::ptrdiff_t>(y) * w;
        const std::uint8_t* b = current.luma.data() + static_cast<std::ptrdiff_t>(y + dy) * w + dx;
        for (int x = x0; x < x1; x += step)
            sum += static_cast<std::uint64_t>(std::abs(int{a[x]} - int{b[x]}));
    }
    return sum;
}

} // namespace detail

Shift estimateShift(const LumaFrame& previous, const LumaFrame& current, const Box4& box, int radius) {
    return measureShift(previous, current, box, radius).shift;
}

namespace {

// The block match within `radius` pixels (never beyond 0.9 face widths).
Measure searchShift(const LumaFrame& previous, const LumaFrame& current, const Box4& box, int radius) {
    if (!detail::comparable(previous, current, box))
        return {}; // never convert a non-finite box
    const int W = static_cast<int>(previous.width), H = static_cast<int>(previous.height);
    const float fW = static_cast<float>(W), fH = static_cast<float>(H);
    // Clamped first so that an absurd box cannot overflow the integer conversion.
    const auto roundf = [](float v) { return static_cast<int>(std::lround(std::clamp(v, -1e8f, 1e8f))); };
    int x0 = roundf((box[0] + 0.15f * box[2]) * fW), x1 = roundf((box[0] + 0.85f * box[2]) * fW);
    int y0 = roundf((box[1] + 0.1f * box[3]) * fH), y1 = roundf((box[1] + 0.8f * box[3]) * fH);
    x1 = std::min(x1, W);
    y1 = std::min(y1, H);
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    // Under 8 pixels a side there is too little to match. The answer is trusted, so measureShift
    // returns it without the wider search.
    if (x1 - x0 <= 7 || y1 - y0 <= 7)
        return {{0, 0}, true};

    const int reach = roundf(0.9f * box[2] * fW);
    // A face 40 pixels wide has a reach of 36, so a radius of 40 is cut to 36.
    const int R = reach < 3 ? 3 : std::min(std::max(radius < 4 ? 3 : radius, 3), reach);
    // A block that reaches the frame's edge (a body beside it) would find no motion towards that
    // edge: it is narrowed so that the whole search stays inside the frame, while enough of it is left.
    if (const int nx0 = std::max(x0, R), nx1 = std::min(x1, W - R); nx1 - nx0 > 7 * 4 && nx1 - nx0 >= (x1 - x0) / 2) {
        // In a frame 160 wide with R = 36, a block 10..70 becomes 36..70: 34 pixels, more than 28
        // and at least half of 60. A block 10..40 would keep only 4, so it stays and its leftward
        // search ends at -10.
        x0 = nx0;
        x1 = nx1;
    }
    if (const int ny0 = std::max(y0, R), ny1 = std::min(y1, H - R); ny1 - ny0 > 7 * 4 && ny1 - ny0 >= (y1 - y0) / 2) {
        y0 = ny0;
        y1 = ny1;
    }

    // The coarse pass samples about 16 points along the shorter side, but never every pixel: a
    // side of 60 gives step 4, one of 34 gives step 2.
    const int m = static_cast<int>(std::lround(static_cast<double>(std::min(y1 - y0, x1 - x0)) / 16.0));
    const int step = m >= 3 ? m : 2;
    // These limits keep the displaced block inside the current frame, as sad requires.
    const int dxLo = -std::min(R, x0), dxHi = std::min(R, W - x1);
    const int dyLo = -std::min(R, y0), dyHi = std::min(R, H - y1);
    const auto admissible = [&](int dx, int dy) { return dx >= dxLo && dx <= dxHi && dy >= dyLo && dy <= dyHi; };
    // Of shifts that match equally well (a plain wall, a flat patch of the block) the smallest
    // wins: a still picture is still, whatever part of it the block holds.
    const auto nearer = [](int dx, int dy, int ox, int oy) { return dx * dx + dy * dy < ox * ox + oy * oy; };

    std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
    int bx = 0, by = 0;
    bool found = false;
    // The grid starts at -R, so an odd R visits odd shifts only and zero is left to the
    // refinement.
    for (int dy = -R; dy <= R; dy += 2) {
        for (int dx = -R; dx <= R; dx += 2) {
            if (!admissible(dx, dy))
                continue;
            const std::uint64_t s = detail::sad(previous, current, x0, y0, x1, y1, dx, dy, step);
            if (!found || s < best || (s == best && nearer(dx, dy, bx, by))) {
                best = s;
                bx = dx;
                by = dy;
                found = true;
            }
        }
    }
    // Happens when R is odd and the block spans the whole frame along one axis: only shift 0 is
    // admissible there, and the grid skips it.
    if (!found)
        return {};

    const int cx = bx, cy = by;
    // The coarse sums counted fewer pixels and cannot be set against full ones, so the contest
    // starts afresh. The coarse winner is itself admissible, so this pass always finds something.
    found = false;
    for (int dy = cy - 2; dy <= cy + 2; ++dy) {
        for (int dx = cx - 2; dx <= cx + 2; ++dx) {
            if (!admissible(dx, dy))
                continue;
            const std::uint64_t s = detail::sad(previous, current, x0, y0, x1, y1, dx, dy, 1);
            if (!found || s < best || (s == best && nearer(dx, dy, bx, by))) {
                best = s;
                bx = dx;
                by = dy;
                found = true;
            }
        }
    }

    // A parabola through the winner and its two neighbours gives the fraction of a pixel. With
    // sums 300, 100, 200 the curve is 300 and the offset (300 - 200) / 2 / 300 = 0.17, towards the
    // lower side. A flat curve is skipped to avoid dividing by zero. The clamp matters because a
    // neighbour outside the refined square may be lower than the winner.
    double fx = bx, fy = by;
    if (bx > dxLo && bx < dxHi && by > dyLo && by < dyHi) {
        const double s0 = static_cast<double>(best);
        const double sl = static_cast<double>(detail::sad(previous, current, x0, y0, x1, y1, bx - 1, by, 1));
        const double sr = static_cast<double>(detail::sad(previous, current, x0, y0, x1, y1, bx + 1, by, 1));
        const double cxCurve = sl - 2.0 * s0 + sr;
        if (cxCurve > 1e-9)
            fx += std::clamp((sl - sr) / 2.0 / cxCurve, -0.5, 0.5);
        const double su = static_cast<double>(detail::sad(previous, current, x0, y0, x1, y1, bx, by - 1, 1));
        const double sd = static_cast<double>(detail::sad(previous, current, x0, y0, x1, y1, bx, by + 1, 1));
        const double cyCurve = su - 2.0 * s0 + sd;
        if (cyCurve > 1e-9)
            fy += std::clamp((su - sd) / 2.0 / cyCurve, -0.5, 0.5);
    }
    // The winner on the search's own edge (not one the frame's edge set) may lie short of the motion.
    const bool reached = bx <= -R || bx >= R || by <= -R || by >= R;
    // best now comes from the pass over every pixel, so dividing by the area gives a true mean: a
    // 40 x 40 block is alike up to a sum of 18 * 1600 = 28800.
    const double area = static_cast<double>(x1 - x0) * static_cast<double>(y1 - y0);
    const bool alike = static_cast<double>(best) <= kTrustedDifference * area;
    return {{static_cast<float>(fx / W), static_cast<float>(fy / H)}, !reached && alike, !reached,
            static_cast<double>(best) / area};
}

} // namespace

Measure measureShift(const LumaFrame& previous, const LumaFrame& current, const Box4& box, int radius) {
    const Measure near = searchShift(previous, current, box, radius);
    if (near.trusted || !std::isfinite(box[2]))
        return near;
    // Nothing alike within the radius: the face may have moved further (a fast sway between two
    // frames drawn far apart). The search reaches on to twice the radius, still within 0.9 face
    // widths: large motion that matches is measured and trusted, while after a jump or a cut nothing
    // alike lies within reach and the first answer stands. The wider search holds more places that
    // are merely alike (a patterned dress, the room after a jump): a far match counts only where it
    // is close (half the trusted difference) and far closer than anything within the radius.
    const int wider = 2 * std::max(radius, 3);
    const float reach = 0.9f * box[2] * static_cast<float>(previous.width);
    // A face too narrow to allow more than the first radius gains nothing from a second search.
    // With radius 40, a 40-pixel face stops here, while a 100-pixel one (reach 90) is searched to
    // 80.
    if (!(reach > static_cast<float>(radius) + 1.0f))
        return near;
    const Measure far = searchShift(previous, current, box, wider);
    // Means are compared, not sums, since the two searches may narrow the block differently.
    // Against a near difference of 30, a far one of 8 wins; against 20 it does not, as 24 > 20.
    const bool distinct = far.difference <= kTrustedDifference / 2 && far.difference * 3 <= near.difference;
    return far.trusted && distinct ? far : near;
}

// The box is the face's place in the chain's first frame; it is moved by the total so far to
// follow the face, its size unchanged. An untrusted shift is still added, but trusted_ then stays
// false for good.
void ShiftChain::add(const LumaFrame& a, const LumaFrame& b, const Box4& box) {
    gap_ = std::max<std::uint64_t>(b.frameNumber > a.frameNumber ? b.frameNumber - a.frameNumber : 0, 1);
    const Box4 moved{box[0] + total_[0], box[1] + total_[1], box[2], box[3]};
    Measure measured = measureShift(a, b, moved, kLinkRadius);
    if (!measured.trusted && measured.withinReach) {
        const ScaleMeasure zoomed = measureScale(a, b, moved, measured.shift);
        if (zoomed.trusted && zoomed.alike)
            measured = {zoomed.shift, true, true};
    }
    const Shift s = measured.shift;
    trusted_ = trusted_ && measured.trusted;
    total_[0] += s[0];
    total_[1] += s[1];
    before_ = last_;
    last_ = s;
    width_ = b.width;
    height_ = b.height;
    ++links_;
}

Shift ShiftChain::result(unsigned extrapolate) const {
    if (links_ == 0)
        return {0, 0};
    Shift total = total_;
    if (extrapolate == 0)
        return total;
    // The last link spans gap_ frame numbers, so each frame ahead takes that share of it: one
    // frame ahead after a gap of 2 adds half the last shift.
    const float ahead = static_cast<float>(std::min(extrapolate, 3u)) / static_cast<float>(gap_);
    if (links_ > 1) {
        const double W = width_, H = height_;
        // Compared in pixels, since the two fractions have different units. An unsteady motion is
        // not carried on: after links of 6 then 10 pixels the change, 4, exceeds 0.35 * 10 + 0.4 =
        // 3.9; after 7 then 10 it does not.
        const double change = std::hypot(double{last_[0] - before_[0]} * W, double{last_[1] - before_[1]} * H);
        const double speed = std::hypot(double{last_[0]} * W, double{last_[1]} * H);
        if (change > 0.35 * speed + 0.4)
            return total;
    }
    total[0] += ahead * last_[0];
    total[1] += ahead * last_[1];
    return total;
}

Shift estimateShiftChain(const std::vector<const LumaFrame*>& frames, const Box4& box, unsigned extrapolate) {
    if (frames.size() < 2)
        return {0, 0};
    ShiftChain chain;
    for (std::size_t k = 1; k < frames.size(); ++k)
        chain.add(*frames[k - 1], *frames[k], box);
    return chain.result(extrapolate);
}

std::vector<float> motionField(std::uint32_t n, const std::vector<Box4>& boxes, const std::vector<Shift>& shifts,
                               std::uint32_t width, std::uint32_t height) {
    std::vector<float> field;
    motionField(n, boxes, shifts, width, height, field);
    return field;
}

void motionField(std::uint32_t n, const std::vector<Box4>& boxes, const std::vector<Shift>& shifts, std::uint32_t width,
                 std::uint32_t height, std::vector<float>& field) {
    field.assign(static_cast<std::size_t>(n) * n * 4, 0.0f);
    const std::size_t faces = std::min(shifts.size(), boxes.size());
    if (faces == 0)
        return;
    const double W = width, H = height;
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j < n; ++j) {
            const double cx = (j + 0.5) / n * W, cy = (i + 0.5) / n * H;
            double sumW = 0.0, sumX = 0.0, sumY = 0.0;
            for (std::size_t k = 0; k < faces; ++k) {
                const Box4& b = boxes[k];
                // The weight is centred where the face has moved to, not where its box was
                // measured.
                const double fx = (double{b[0]} + double{b[2]} / 2.0 + double{shifts[k][0]}) * W;
                const double fy = (double{b[1]} + double{b[3]} / 2.0 + double{shifts[k][1]}) * H;
                const double radius = std::max(1.5 * double{b[2]} * W, 1.0);
                const double q = std::hypot(cx - fx, cy - fy) / radius;
                const double weight = std::exp(-q * q);
                // A face whose centre comes out as NaN is passed over, or it would spoil the sums
                // for the other faces too.
                if (!std::isfinite(weight))
                    continue;
                sumW += weight;
                sumX += weight * double{shifts[k][0]};
                sumY += weight * double{shifts[k][1]};
            }
            // Below a total weight of 1 the shift fades with distance: one radius from a lone
            // face, a cell gets exp(-1), about 37% of it. Above 1, overlapping faces are averaged,
            // so their shifts do not add up.
            const double norm = std::max(sumW, 1.0);
            float* cell = &field[(static_cast<std::size_t>(i) * n + j) * 4];
            cell[0] = static_cast<float>(sumX / norm);
            cell[1] = static_cast<float>(sumY / norm);
        }
    }
}

} // namespace orvane::face_motion
