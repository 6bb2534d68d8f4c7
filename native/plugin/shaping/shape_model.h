#pragma once
// The face-shaping records that cross its steps: the 49 shape items, one face's amounts, a refine
// brush entry, the parsed point-control text, the colour-mask shapes, one face's shaping result
// and its rasterised masks, plus the landmark index tables and the refine point set. Plain values.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace face_shape {

using Pt = std::array<double, 2>;

// The 49 shape items, by index.
enum Item : int {
    kSmooth = 0,
    kSmall,
    kThin,
    kNarrow,
    kJawline,
    kJawbone,
    kCheekbone,
    kShort,
    kVface,
    kChin,
    kLower,
    kMiddle,
    kUpper,
    kHairline,
    kBigeye,
    kBrighteye,
    kEyedist,
    kEyecorner,
    kEyeheight,
    kEyetilt,
    kNosethin,
    kBridge,
    kNoseheight,
    kNosesize,
    kNose3d,
    kTipup,
    kHump,
    kRoot,
    kTeeth,
    kMouthsize,
    kMouthheight,
    kMouthtilt,
    kLipsItem,
    kSmilelip,
    kSmile,
    kBrowheight,
    kBrowdist,
    kBrowpeak,
    kBrowtilt,
    kBrowsmooth,
    kWillow,
    kSword,
    kForehead,
    kTemple,
    kLowerlid,
    kNoserot,
    kMlip,
    kBrowthick,
    kNasolabial,
    kItemCount
};

// Landmark index tables of the 478-point face mesh (one definition each).
extern const std::vector<std::int32_t> kOval;  // closed outline from the forehead top, over 454, to 152, back over 234
extern const std::vector<std::int32_t> kHalfA; // 10 to 152 over the 338 side
extern const std::vector<std::int32_t> kHalfB; // 10 to 152 over the 109 side
extern const std::vector<std::int32_t> kEyeA;  // eye of point 33
extern const std::vector<std::int32_t> kEyeB;  // eye of point 263
extern const std::vector<std::int32_t> kLips;  // outer lip line
extern const std::vector<std::int32_t> kInner; // inner lip line
extern const std::vector<std::int32_t> kNose;  // nose bridge, tip and wings
extern const std::vector<std::int32_t> kBrowA; // five upper points outer to inner, then the five lower
extern const std::vector<std::int32_t> kBrowB; // the same for the other brow
extern const std::int32_t kIris[2][5];         // iris centre, then its four rim points
extern const std::uint8_t kLayerA[kItemCount]; // 1 for the contour items
extern const double kRefineAutoBrush[2];       // radius and plateau of automatic symmetry brushes

// The mesh points that may carry refine rows: outline, brows, eyes, nose and lips (126 indices),
// built once on first use.
const std::vector<std::int32_t>& refinePts();
// Whether `point` is one of them.
bool isRefinePoint(std::int32_t point);

// One face's amounts: picture-left and picture-right halves, each nominally -1..1.
struct Values {
    std::array<double, kItemCount> left{};
    std::array<double, kItemCount> right{};
};

// One refine brush for the bound face: a mesh point's offset in face widths, its brush radius and
// plateau share. `noLimit` entries carry an automatic symmetry offset and skip the drag limit.
struct RefineEntry {
    std::int32_t point = 0;
    double dx = 0.0;
    double dy = 0.0;
    double r = 0.0;
    double r0 = 0.0;
    bool noLimit = false;
};

// The parsed point-control text.
struct Refine {
    bool valid = false; // a well-formed version-1 payload
    bool on = false;
    std::vector<std::array<double, 5>> manual;   // point, dx, dy, r, r0 (clamped)
    std::string mode;                            // "", "L2R" or "R2L"
    std::vector<std::array<double, 3>> autoRows; // point, dx, dy at full strength
    double amt = 0.0;
};

enum ShapeKind : std::int32_t { Polygon = 0, Circle = 1, Ellipse = 2, Polyline = 3 };

// One colour-mask shape in frame pixels.
struct ColorShape {
    char channel = 0; // E eye white, I iris, T teeth, H highlight, S shadow, F hump, X exclusion
    std::int32_t kind = Polygon;
    std::vector<Pt> pts;
    double radius = 0.0;
    double rx = 0.0;
    double ry = 0.0;
    double angle = 0.0;
    double width = 0.0;
    double blur = 0.0;
    double amount = 0.0;
};

// One face's shaping output; lengths and positions in frame pixels.
struct Result {
    double fw = 0.0;
    std::vector<Pt> ring; // 72 points 0.2 face widths outside the outline
    std::vector<Pt> oval; // the 36 outline points
    std::vector<ColorShape> color;
    bool hasWarp = false;
    std::array<double, 4> box{}; // x, y, width, height
    std::array<double, 6> ga{};  // frame to grid: x0, y0, a, b, c, d
    std::array<double, 6> gf{};  // grid to frame: x0, y0, u-edge, v-edge
    std::int32_t n = 0;
    std::vector<float> dx; // n*n, index j*n + i
    std::vector<float> dy;
    double refineScale = 1.0;
    double shapeScale = 1.0; // factor applied to the item layers to keep them fold-free
    std::uint64_t id = 0;
};

// One face's rasterised colour masks: a frame rectangle and two 128 x 128 RGBA8 images.
struct Masks {
    static constexpr int kSide = 128;
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    std::vector<std::uint8_t> featureMask; // R eye white, G iris, B teeth, A 255
    std::vector<std::uint8_t> toneMask;    // R highlight, G shadow, B hump, A 255
    bool valid = false;
};

} // namespace face_shape
