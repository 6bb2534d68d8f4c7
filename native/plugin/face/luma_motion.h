#pragma once
// Face motion between drawn frames by block matching on small luma images, spread into a coarse
// motion field that keeps the face masks on a moving face.

#include "face/face_records.h"

#include <array>
#include <cstdint>
#include <deque>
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

// The last (at most 40) luma frames, oldest first, all of one size.
class History {
public:
  static constexpr std::size_t kCapacity = 40;

  void push(LumaFrame frame);
  void clear() { frames_.clear(); }
  // The held frames numbered first..last, oldest first, only when both ends are held.
  std::vector<const LumaFrame*> range(std::uint64_t first, std::uint64_t last) const;
  std::size_t size() const noexcept { return frames_.size(); }

private:
  std::deque<LumaFrame> frames_;
};

// Shift of the box's content from `previous` to `current`; (0, 0) when it cannot be measured.
Shift estimateShift(const LumaFrame& previous, const LumaFrame& current, const Box4& box, int radius);
// Accumulated shift over a chain of frames, optionally extrapolated up to 3 frames ahead.
Shift estimateShiftChain(const std::vector<const LumaFrame*>& frames, const Box4& box, unsigned extrapolate);
// n x n cells of (dx, dy, 0, 0): the face shifts spread by Gaussian weights around the faces.
std::vector<float> motionField(std::uint32_t n, const std::vector<Box4>& boxes, const std::vector<Shift>& shifts,
                               std::uint32_t width, std::uint32_t height);

namespace detail {
// Sum of |previous(x, y) - current(x + dx, y + dy)| over the block sampled every `step` pixels.
// The caller keeps the block and its displaced copy inside both frames.
std::uint64_t sad(const LumaFrame& previous, const LumaFrame& current, int x0, int y0, int x1, int y1, int dx, int dy,
                  int step);
} // namespace detail

} // namespace orvane::face_motion
