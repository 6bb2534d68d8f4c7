#pragma once
// Face motion between drawn frames by block matching on small luma images, spread into a coarse
// motion field that keeps the face masks on a moving face.

#include "face/face_records.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orvane::face_motion {

struct LumaFrame {
    std::uint64_t frameNumber = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> luma; // one byte per pixel, rows top to bottom
    SteadyTime time{};
};

using Shift = std::array<float, 2>; // (dx, dy) normalised to the frame

// A measured shift and whether it can be trusted: not when the best match lies on the edge of the
// search (the content moved further than the search reaches, as in a jump) or still differs
// strongly from where it came from (a cut, another picture).
struct Measure {
    Shift shift{0, 0};
    bool trusted = false;
    bool withinReach = false; // the best match lies inside the search (trusted or not)
    double difference = 0.0; // the best match's mean luma difference per pixel
};

// The largest mean luma difference per pixel a trusted match leaves.
inline constexpr double kTrustedDifference = 18.0;
// The search radius of one link of a chain, in pixels of the luma frames: a face that sways fast
// on a machine that draws a few frames a second still moves less between two drawn frames.
inline constexpr int kLinkRadius = 40;

// The last (at most 40) luma frames, oldest first, all of one size. Kept in a fixed ring: once warm,
// recycling the oldest frame's buffer for the next one keeps pushes free of heap work.
class History {
public:
    static constexpr std::size_t kCapacity = 40;

    // Appends a frame (dropping the oldest beyond the capacity); a frame of another size first
    // empties the history.
    void push(LumaFrame frame);
    // A frame whose buffer can carry the next push: when the history is full the oldest frame,
    // removed; otherwise the free slot's, empty (its capacity kept from before a clear).
    LumaFrame recycle();
    void clear();
    // The held frames numbered first..last, oldest first, only when both ends are held.
    std::vector<const LumaFrame*> range(std::uint64_t first, std::uint64_t last) const;
    // The same into out (emptied first), reusing its capacity.
    void range(std::uint64_t first, std::uint64_t last, std::vector<const LumaFrame*>& out) const;
    // The held frame with that number, or null.
    const LumaFrame* find(std::uint64_t frameNumber) const;
    // The newest frame, or null when empty.
    const LumaFrame* newest() const;
    std::size_t size() const noexcept { return count_; }

private:
    const LumaFrame& at(std::size_t i) const { return frames_[(start_ + i) % kCapacity]; }

    std::array<LumaFrame, kCapacity> frames_{};
    std::size_t start_ = 0;
    std::size_t count_ = 0;
};

// Shift of the box's content from `previous` to `current`; (0, 0) when it cannot be measured.
Shift estimateShift(const LumaFrame& previous, const LumaFrame& current, const Box4& box, int radius);
// The same shift with its trust. A block too small to match (a tiny face) is trusted not to move;
// frames that cannot be compared are not trusted.
Measure measureShift(const LumaFrame& previous, const LumaFrame& current, const Box4& box, int radius);
// Accumulated shift over a chain of frames, optionally extrapolated up to 3 frames ahead.
Shift estimateShiftChain(const std::vector<const LumaFrame*>& frames, const Box4& box, unsigned extrapolate);

// The same estimate built one link at a time, so a chain that grows by a frame costs one link (a
// link whose match is within reach but unlike is matched again zoomed: a face that grew or shrank
// between two far-apart drawn frames):
// estimateShiftChain(frames, box, k) equals adding every consecutive pair of frames in order and
// then asking for result(k).
class ShiftChain {
public:
    // Adds the link from a to b (b is the next frame of the chain).
    void add(const LumaFrame& a, const LumaFrame& b, const Box4& box);
    // The accumulated shift, extrapolated up to 3 frames ahead past the last frame added.
    Shift result(unsigned extrapolate) const;
    std::size_t links() const noexcept { return links_; }
    // Every link added so far was trusted (true for a chain without links).
    bool trusted() const noexcept { return trusted_; }

private:
    Shift total_{0, 0}, last_{0, 0}, before_{0, 0};
    bool trusted_ = true;
    std::uint64_t gap_ = 1;
    std::size_t links_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};
// n x n cells of (dx, dy, 0, 0): the face shifts spread by Gaussian weights around the faces.
std::vector<float> motionField(std::uint32_t n, const std::vector<Box4>& boxes, const std::vector<Shift>& shifts,
                               std::uint32_t width, std::uint32_t height);
// The same into out (resized to n x n x 4), reusing its capacity.
void motionField(std::uint32_t n, const std::vector<Box4>& boxes, const std::vector<Shift>& shifts, std::uint32_t width,
                 std::uint32_t height, std::vector<float>& out);

namespace detail {
// Whether two frames can be compared over the box: of one size (larger than 15 x 15), holding their
// pixels, the box finite.
bool comparable(const LumaFrame& a, const LumaFrame& b, const Box4& box);
// Sum of |previous(x, y) - current(x + dx, y + dy)| over the block sampled every `step` pixels.
// The caller keeps the block and its displaced copy inside both frames.
std::uint64_t sad(const LumaFrame& previous, const LumaFrame& current, int x0, int y0, int x1, int y1, int dx, int dy,
                  int step);
} // namespace detail

} // namespace orvane::face_motion
