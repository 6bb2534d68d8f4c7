// The per-face shaping computation: head frame and measures, refine brushes, contour layer,
// feature and brow blobs, outline fields, colour shapes, feature protection, then the grid.
#include "shaping/displacement_grid.h"
#include "shaping/face_shaping.h"

namespace face_shape {

Result computeFace(const std::vector<double>& landmarks, const Values& values, double gain, double yawS, double imgW,
                   double imgH, int gridN, const std::vector<RefineEntry>* refine) {
    Result result;
    detail::HeadFrame f;
    // Without a head frame the caller gets an untouched Result.
    if (!detail::buildHeadFrame(landmarks, values, gain, yawS, f))
        return result;
    result.fw = f.fw;

    const std::vector<detail::RFK> brushes =
        refine && !refine->empty() ? detail::refineBrushes(f, *refine) : std::vector<detail::RFK>{};
    const double guard = brushes.empty() ? 1.0 : detail::refineGuard(brushes);

    const detail::Contour contour = detail::contourLayer(f);
    std::vector<detail::Blob> blobs;
    std::vector<detail::BrowShape> profiles;
    detail::featureBlobs(f, blobs);
    detail::browShapes(f, blobs, profiles);

    // Ring and outline go out in frame pixels; combine measures distances to the ring of front
    // faces in these.
    for (const Pt& q : contour.ring)
        result.ring.push_back(f.toI(q));
    for (const std::int32_t i : kOval)
        result.oval.push_back(f.toI(f.L[static_cast<std::size_t>(i)]));
    // Runs before the early return below, so a face with colour items alone still gets its shapes.
    detail::colourShapes(f, result.color);

    if (!contour.anyA && blobs.empty() && profiles.empty() && brushes.empty())
        return result;
    const detail::Protection protection = detail::featureProtection(f);
    // prepare runs on the finished list, ahead of the grid that evaluates rho, weight and shift
    // cell by cell.
    for (detail::Blob& b : blobs)
        b.prepare();
    // The return value is not needed: hasWarp is set there only once a grid is complete, and ring
    // and colours stay valid without one.
    detail::displacementGrid(f, {contour, blobs, profiles, brushes, guard, protection}, imgW, imgH, gridN, result);
    return result;
}

} // namespace face_shape
