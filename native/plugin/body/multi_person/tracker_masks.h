#pragma once
// The byte masks that hide other people from a landmark or detector run: per track the others'
// masks grown a little with its own body cut out, the union of the known people with an optional
// free disc, the keypoint box of a skeleton, and the quarter-resolution raster helpers they use.

#include "body/multi_person/model_records.h"

#include <array>
#include <cstdint>
#include <vector>

namespace body_multi {

// One person as the mask builders see it; `mask` points into a live result (null without one).
struct MaskTrack {
    const std::vector<std::uint8_t>* mask = nullptr;
    std::vector<Pt> pts;
};

// A disc to keep free of the known people, frame pixels.
struct Keep {
    double x = 0;
    double y = 0;
    double r = 0;
};

std::vector<MaskTrack> maskResults(const std::vector<std::shared_ptr<PRes>>& results);

// Per person the full-resolution mask of the others (width x height bytes, 0 or 1); has[i] says
// whether entry i was built.
std::vector<std::vector<std::uint8_t>> otherMasks(const std::vector<MaskTrack>& people, int height, int width,
                                                  std::vector<bool>& has, double margin);
// The full-resolution union of the people, grown a little, with `keep` left clear.
std::vector<std::uint8_t> maskKnown(const std::vector<MaskTrack>& people, int height, int width, const Keep* keep);

// The box of points 0 to 32 (those more than 0.3 visible when at least 4 are), widened a little.
std::array<double, 4> kpBox(const std::vector<Pt>& pts, const std::vector<double>* vis);
// rows x cols cells covered by the person's body capsules (cells `pitch` pixels wide).
std::vector<std::uint8_t> selfBody(const std::vector<Pt>& pts, int rows, int cols, int pitch);
std::vector<std::uint8_t> dilateRect(const std::vector<std::uint8_t>& src, int cols, int rows, int r);
void fillCircle(std::vector<std::uint8_t>& dst, int cols, int rows, int cx, int cy, int r, std::uint8_t value);
std::vector<std::uint8_t> resizeNearest(const std::vector<std::uint8_t>& src, int sw, int sh, int dw, int dh);

} // namespace body_multi
