#pragma once
// A real photo made into a moving picture whose every frame's transform is known (a sideways sway,
// a fast sway, a zoom, a jump and back), played through the filter at the pace the machine reaches, as a
// media source plays a video in real time; each drawn frame is compared with the look the filter
// draws on the still photo moved into place. Used by the moving-face test and its benchmark.

#include "render_fixture.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test {

// Where the photo's content is at time t (seconds since the start): a whole-pixel offset after a
// scale about the picture's centre.
struct Offset {
    int x = 0;
    int y = 0;
    double scale = 1.0;
    friend bool operator==(const Offset&, const Offset&) = default;
};

struct Motion {
    const char* name;
    double amplitude = 0; // sway: pixels either side; jump: the jump's length; zoom: the scale's change
    double period = 0;    // seconds: a whole sway or zoom, or a jump and back
    bool jump = false;
    bool zoom = false;    // the picture grows and shrinks by 1 +- amplitude
    bool held = false;    // the sway's or zoom's furthest point held still: the measurement's floor there
    Offset at(double t) const;
};

// The photo in the middle of a width x height picture, its edges repeated to the sides: room to
// move a portrait sideways without its face leaving the picture.
Picture onCanvas(const Picture& photo, uint32_t width, uint32_t height);
// The photo moved by offset (scaled about its centre first), its edges repeated into the uncovered side.
Picture moved(const Picture& photo, Offset offset);

// Pixels whose largest channel differs by more than kLookLevels: where the look was drawn; by more
// than kTouchedLevels: what a look changed at all, however faintly (smoothing changes much of the
// skin it evens by less than kLookLevels).
inline constexpr int kLookLevels = 8;
inline constexpr int kTouchedLevels = 1;
struct Mask {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> on;
    size_t count() const;
    bool at(int x, int y) const;
};
Mask lookMask(const Picture& input, const Picture& drawn, int levels = kLookLevels);
// The mask moved by offset and grown by `grow` pixels in every direction. Where the move reaches
// beyond the mask the picture repeats its edge (moved), and so does the mask.
Mask movedMask(const Mask& mask, Offset offset, int grow);
// The region a mask's look lies in: each row filled from its first pixel to its last, so that the
// pixels between the scattered ones a look such as smoothing changes (inside the face) belong to it.
// A region within kEdgeRows of the top or bottom edge reaches it: a head the edge cuts goes on
// beyond it, and smoothing fades over the last row or two there.
inline constexpr int kEdgeRows = 2;
Mask regionOf(const Mask& mask);
// The mask's people: its pixels split where at least `gap` columns in a row hold none, left to right.
std::vector<Mask> peopleOf(const Mask& mask, int gap = 12);

// How far the drawn look lies from where the still look belongs: the still look is moved to `at`
// and then by every whole-pixel step within `reach` in each direction, and the step that lays the
// most of it on the drawn look wins (the smallest of equal ones). Unlike the centroid offset, a
// look drawn in place that covers less or more of the hair or the neck than the still look (another
// analysis's masks) gives 0; a look drawn behind the face gives how far behind. The step's length in
// pixels; 0 when nothing is drawn.
double placementError(const Mask& drawn, const Mask& still, Offset at, int reach = 12);

// An input given to the filter: its picture, transform, when it was shown and its place in the order given.
struct GivenInput {
    Picture picture;
    Offset offset;
    double time = 0;
    uint64_t number = 0;
};
// The input a drawn frame shows: the one it differs from least. A picture given more than once (a
// jump and back returns to the very same picture) is the first of its copies given after the input
// the last frame drew (`previous`), since the filter draws its inputs in order; the newest copy
// when none is. `shown` is not empty.
const GivenInput& drawnInput(const std::vector<GivenInput>& shown, const Picture& drawn, uint64_t previous);

// Of the colour's size, the share of the drawn look lying where the colour was before a jump
// (`before`: the colour moved there, grown) and not where the look is now (`grownNow`: the still
// look moved to the frame's place, grown).
double leftBehindShare(const Mask& look, const Mask& colour, const Mask& before, const Mask& grownNow);

// How far a body's warp in the drawn frame is from the expected one (the still look moved into
// place) within the band: the drawn frame's mean difference from the expected one over the input's
// (no warp at all: 1; a warp drawn elsewhere adds its own changes and goes above); 0 when the band
// holds no expected change.
double bandDifference(const Picture& input, const Picture& drawn, const Picture& expected, const Mask& band);
// A body's warp counts as off in a frame when it is nearer no warp than the expected one.
inline constexpr double kBodyOff = 0.5;

// One drawn frame compared with the still look moved into place.
struct FrameFigures {
    double time = 0;         // seconds since the start of the motion, when the frame drawn was shown
    Offset offset;           // the frame's transform
    int age = 0;             // inputs given since the one drawn (the filter shows a slightly older one)
    size_t drawn = 0;        // pixels the look changed
    bool coloured = false;   // the look shows (at least a fifth of the still look's pixels)
    double offsetPx = 0;     // the look's centroid from the moved still look's centroid
    double placementPx = 0;  // placementError: how far from the moved still look the look is laid
    double colourOffsetPx = -1; // with the colour known apart: the largest of one person's colour offsets
                                // (the look near their moved colour), -1 when none is drawn
    double outside = 0;      // share of the drawn look outside the moved still look (grown 2 px)
    double uncovered = 0;    // share of the moved still look left without the look
    double uncoveredWorst = 0; // the largest share of one person's moved still look (their colour
                               // when known apart) left without it
    double elsewhere = 0;    // share of the still look's size drawn at a place the face left
    size_t outsidePixels = 0; // pixels changed outside the moved still look (grown 2 px), look or not
    double bodyOff = -1;     // with the colour known apart: the largest bandDifference of one person's
                             // body band (the still look's changes beyond their colour, moved into
                             // place and grown); -1 without
    size_t outsideRegion = 0; // look pixels outside the moved still look's region (grown 2 px): the rows of
                              // its reach, each from its first pixel to its last
};

struct JumpFigures {
    double time = 0;                   // when the face jumped
    std::optional<int> framesUntilBack; // drawn frames until the look is on the face again (with the
                                        // colour known apart: on every person's face)
    double secondsUntilBack = 0;
    int bodyOffFrames = 0;             // drawn frames until the next jump with a body's warp off (bodyOff
                                       // above kBodyOff): not yet placed, dropped or drawn elsewhere
    double bodyOffMost = 0;            // the largest bodyOff of those frames
    bool colourLeftBehind = false;     // a frame showed colour where the face had been (its still colour
                                       // moved there, grown 2 px, not where the look is now): more than
                                       // a twentieth of the colour's pixels
};

struct RunFigures {
    std::string motion;
    std::vector<FrameFigures> frames;
    std::vector<JumpFigures> jumps;
    double framesPerSecond = 0;
};

// The still look: the photo drawn until the look shows and holds (the workers' first start
// included). `look` holds the pixels it changes by more than kLookLevels in the last frame drawn;
// `reach` those it changed by more than kTouchedLevels in any of the frames that agreed: the face's
// own region as the filter draws it on the still photo, its faint edges (forehead up to the
// hairline, temples, jaw) and the frame-to-frame wander of the workers' masks included.
// `drawn` is that last frame. `colour`, when not empty, is the part of the look bound to the faces (lip colour and makeup,
// settled alone on the same photo): with a warp of the bodies in the look as well, only that part
// left where a face was before a jump is colour left behind, not the warp's changes to the bodies.
struct StillLook {
    Mask look;
    Mask reach;
    Mask colour;
    Picture drawn; // the still photo as drawn with the look
};
// Empty when the look does not show within `within`.
std::optional<StillLook> settleStillLook(FilteredPicture& f, const Picture& photo, std::chrono::seconds within);
// Plays the motion for `length` through f (set up on photo) and measures every drawn frame; the
// worst frame's pictures are written to saveDir when given. With drawnPerSecond above 0 at most that
// many frames are drawn a second (a loaded machine's pace), the motion playing on in between.
RunFigures play(FilteredPicture& f, const Picture& photo, const StillLook& still, const Motion& motion,
                std::chrono::seconds length, const std::string& saveDir = {}, double drawnPerSecond = 0);

// The p-th quantile (0..1) of the values (0 for none).
double quantile(std::vector<double> values, double p);
// One line of the run's figures: offset median / p95 / max, placement error median / p95 / max,
// outside median / p95, uncovered median,
// the pixels changed outside the moved look (median / p95 over every frame), frames without the look,
// and per jump the frames until the look is back and any colour left.
std::string describe(const RunFigures& run);

} // namespace orvane::test
