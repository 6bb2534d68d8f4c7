#pragma once
// Where the warps can move a pixel: for the single-person body warp, face slimming and face
// shaping, a box of source pixels outside which the output pixel shows the input at its own place,
// worked out on the processor from the same values the effect reads. The body warp's bell-shaped
// terms never reach exactly zero, so its box leaves out only points that the warp moves by less
// than a given length (kNeglectedShift for the effect), far below what a sample can show.

#include "body/body_displacement.h"

#include <array>
#include <limits>
#include <optional>

namespace orvane {

struct LaterStageValues;

// A shift shorter than this (source pixels) changes no sampled colour by more than a
// thousandth of the colour's change over one pixel.
inline constexpr double kNeglectedShift = 1.0 / 1024.0;

// Points of the source frame (pixels, continuous): x from left to right, y from top to bottom.
struct SourceBox {
    double left = std::numeric_limits<double>::infinity();
    double top = std::numeric_limits<double>::infinity();
    double right = -std::numeric_limits<double>::infinity();
    double bottom = -std::numeric_limits<double>::infinity();

    bool empty() const noexcept { return !(left <= right && top <= bottom); }
    void add(double x, double y) noexcept;
    void unite(const SourceBox& other) noexcept;
};

// The points whose body displacement can be at least `neglected` pixels long. Empty while the body
// warp is off; nullopt when the values give no bound (a value that is not finite, a body direction
// that is not a unit, widths below zero, a fade far outside 0..1, a degenerate ellipse).
std::optional<SourceBox> bodyWarpReach(const body_shape::BodyWarpValues& body, double neglected);

// The points face slimming and face shaping move (every grid's inside, exactly). Empty while both
// are off; nullopt for values that are not finite or a shaping grid without an area.
std::optional<SourceBox> faceWarpReach(const LaterStageValues& later);

} // namespace orvane
