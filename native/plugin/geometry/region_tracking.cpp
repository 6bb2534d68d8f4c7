/*
 * Turns face detections into square regions and keeps those squares on their faces with the help
 * of meshes. A region's first mesh records where the square sits relative to the face; later
 * meshes alone then place it. Apart from RegionState::reset, the functions work on their arguments
 * and return the outcome, so a caller has to store the returned cursor and regions for the next
 * frame.
 */
#include "geometry/region_tracking.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane::geometry {
namespace {

constexpr std::array<std::size_t, 21> kCentrePoints = {1,   4,   5,   6,   8,   9,   10,  33,  108, 127, 133,
                                                       151, 168, 195, 197, 234, 263, 337, 356, 362, 454};
constexpr float kStrongScore = 0.75f;

bool nearAny(const face_detail::Detection& d, const std::vector<Roi>& regions) {
    return std::any_of(regions.begin(), regions.end(), [&](const Roi& r) {
        return std::hypot(double{d.cx} - double{r.cx}, double{d.cy} - double{r.cy}) < 0.5 * double{r.size};
    });
}

} // namespace

MeshFrame meshFrame(const Landmarks& mesh) {
    MeshFrame f;
    // The divisor 21 repeats the length of kCentrePoints; both must change together or the centre
    // comes out scaled.
    for (const std::size_t k : kCentrePoints) {
        f.cx += double{mesh[k][0]} / 21.0;
        f.cy += double{mesh[k][1]} / 21.0;
    }
    f.width = std::hypot(double{mesh[234][0]} - double{mesh[454][0]}, double{mesh[234][1]} - double{mesh[454][1]});
    f.roll = std::atan2(double{mesh[263][1]} - double{mesh[33][1]}, double{mesh[263][0]} - double{mesh[33][0]});
    return f;
}

// lastDetectNs keeps its old value: clearing detectedOnce is enough, since detectorDue then asks
// for a run whatever the time says.
void RegionState::reset() {
    rois.clear();
    soloRois.clear();
    detectedOnce = false;
    usableFaces = 0;
    meshCursor = 0;
}

bool detectorDue(const RegionState& state, std::size_t trackedFaces, std::int64_t captureNs) {
    const bool following = state.detectedOnce && !state.rois.empty() && state.rois.size() >= trackedFaces &&
                           captureNs - state.lastDetectNs < kFollowNs;
    return !following;
}

bool usableDetection(const face_detail::Detection& d) {
    // The longer side decides: 26 pixels give 39 and pass, 25 give 37.5 and fail.
    return std::max(d.w, d.h) * 1.5f >= 38.0f;
}

std::vector<face_detail::Detection> keepNearKnown(std::vector<face_detail::Detection> found,
                                                  const std::vector<Roi>& rois, const std::vector<Roi>* soloRois) {
    std::erase_if(found, [&](const face_detail::Detection& d) {
        if (d.score >= kStrongScore)
            return false;
        return !(nearAny(d, rois) || (soloRois && nearAny(d, *soloRois)));
    });
    return found;
}

Roi regionFor(const face_detail::Detection& d, const std::vector<Roi>& previous, std::uint32_t tag) {
    Roi r;
    r.cx = d.cx;
    r.cy = d.cy;
    r.size = std::max(d.w, d.h);
    for (const Roi& p : previous)
        if (std::hypot(double{p.cx} - double{r.cx}, double{p.cy} - double{r.cy}) < 0.5 * double{r.size})
            r.angle = p.angle;
    r.tag = tag;
    return r;
}

MeshPlan meshBudget(std::size_t regions, bool detectorRan, std::uint32_t cursor) {
    MeshPlan plan;
    plan.meshed.assign(regions, false);
    const std::size_t budget = detectorRan && regions >= 3 ? 2 : 3;
    if (regions <= budget) {
        std::fill(plan.meshed.begin(), plan.meshed.end(), true);
        plan.cursor = 0;
        return plan;
    }
    // The window wraps: with 5 regions, a budget of 3 and cursor 4, regions 4, 0 and 1 are meshed
    // and the next cursor is 2.
    const std::size_t c = cursor % regions;
    for (std::size_t k = 0; k < budget; ++k)
        plan.meshed[(c + k) % regions] = true;
    plan.cursor = static_cast<std::uint32_t>((std::size_t{cursor} + budget) % regions);
    return plan;
}

Roi followMesh(Roi region, const MeshFrame& mesh) {
    const double c = std::cos(mesh.roll), s = std::sin(mesh.roll);
    // Calibration turns the centre offset back by the roll and divides by the face width, so it no
    // longer depends on the face's place, tilt or size. The lines after this block undo that with
    // the current mesh, so on the first mesh centre and size come back unchanged but for rounding.
    if (!region.calibrated) {
        const double dx = double{region.cx} - mesh.cx, dy = double{region.cy} - mesh.cy;
        region.offsetX = static_cast<float>((c * dx + s * dy) / mesh.width);
        region.offsetY = static_cast<float>((-s * dx + c * dy) / mesh.width);
        region.sizeRatio = static_cast<float>(double{region.size} / mesh.width);
        region.calibrated = 1;
    }
    const double ox = double{region.offsetX} * mesh.width, oy = double{region.offsetY} * mesh.width;
    region.cx = static_cast<float>(mesh.cx + c * ox - s * oy);
    region.cy = static_cast<float>(mesh.cy + s * ox + c * oy);
    region.size = static_cast<float>(double{region.sizeRatio} * mesh.width);
    region.angle = static_cast<float>(mesh.roll);
    return region;
}

Roi settleRegion(const Roi& previous, Roi moved) {
    constexpr double kStillPixels = 0.25, kStillAngle = 0.002;
    const bool still =
        std::hypot(double{moved.cx} - double{previous.cx}, double{moved.cy} - double{previous.cy}) < kStillPixels &&
        std::fabs(double{moved.size} - double{previous.size}) < kStillPixels &&
        std::fabs(double{moved.angle} - double{previous.angle}) < kStillAngle;
    // Tag and calibration come from moved either way. If the returned square is passed as previous
    // next time, slow drift adds up against one fixed square: steps of 0.1 pixel are held twice
    // and let through on the third, at 0.3.
    if (still) {
        moved.cx = previous.cx;
        moved.cy = previous.cy;
        moved.size = previous.size;
        moved.angle = previous.angle;
    }
    return moved;
}

} // namespace orvane::geometry
