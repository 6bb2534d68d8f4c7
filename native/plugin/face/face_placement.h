#pragma once
// Where the faces of one analysed frame are in the frame being drawn. Each face's motion from the
// analysed frame is measured link by link over the luma history (a chain that grows by one link per
// drawn frame is kept and extended, never measured again from its start); a face whose motion cannot
// be trusted (a jump, a cut, frames missing from the history) is marked so, and nothing bound to it
// is drawn until a newer result sees it where it is. Pure, one thread.

#include "face/luma_motion.h"
#include "face/luma_scale.h"

#include <cstdint>
#include <span>
#include <vector>

namespace orvane::face_motion {

// A point q of the analysed frame (normalised) is at c + shift + scale * (q - c) in the drawn one,
// c being the centre of the face's box.
struct Placement {
    Shift shift{0, 0};    // normalised to the frame, from the analysed frame to the drawn one
    bool trusted = true;  // false: draw nothing bound to this face
    float scale = 1.0f;   // how much the face grew (a zoom, a step towards the camera)
};

// Where the point (x, y) of the analysed frame (normalised) is in the drawn frame, for the face of
// that box so placed.
Shift placedPoint(const Box4& box, const Placement& placement, float x, float y);

// The search radius of the direct estimate when the history has no unbroken chain of frames.
inline constexpr int kDirectRadius = 40;

class FacePlacer {
public:
    // The placement of each box (normalised, in the analysed frame `from`) in the frame `to` (0: the
    // newest in the history), for the result identified by `key`. With an empty history nothing is
    // measured and every face stays where it was analysed; an analysed frame no longer (or not yet) in
    // a history that holds the drawn frame is not trusted, one newer than the drawn frame is measured
    // straight back to it. `ahead` frames not yet in the history are
    // extrapolated from steady motion.
    const std::vector<Placement>& place(const History& history, const void* key, std::uint64_t from,
                                        std::uint64_t to, std::span<const Box4> boxes, unsigned ahead = 0);
    // Forgets every kept chain.
    void reset();

    const std::vector<Placement>& placements() const noexcept { return placements_; }

private:
    struct Chain {
        std::uint64_t lastFrame = 0;
        ShiftChain shift;
    };

    const void* key_ = nullptr;
    std::uint64_t from_ = 0;
    std::vector<Chain> chains_;
    std::vector<Placement> placements_;
    std::vector<const LumaFrame*> frames_;
};

// n x n cells of (dx, dy, dropped, grown) over a width x height frame: the displacement (from where a
// point of the face was analysed to where it is drawn, its zoom included) of the trusted faces
// weighed by Gaussians around them (each cell the weighted mean, so one face's masks move whole),
// dropped = 1 where a face that is not trusted weighs most and is near (within its radius), so
// that nothing of it is drawn there, and grown the zoom less one (weighed as the displacement, 0 where
// no trusted face weighs): every size of the analysed face (its width, the radii read around a
// pixel) is that much larger where it is drawn.
void placementField(std::uint32_t n, std::span<const Box4> boxes, std::span<const Placement> placements,
                    std::uint32_t width, std::uint32_t height, std::vector<float>& out);

} // namespace orvane::face_motion
