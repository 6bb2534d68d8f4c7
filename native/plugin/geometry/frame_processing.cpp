// One frame of the face geometry worker: engine and clock, face finding and the tracker step, the
// per-person picks, the smoothing warp fields and the smoothed landmarks of every face.
#include "geometry/smooth_face_worker_impl.h"
#include "geometry/worker_clock.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace orvane {
namespace {

// The person's own smoothing amount applies (left and right equal and positive).
bool smooths(const ov::line_b::PersonParams& p) {
    // Equal sides of 0.4 count as smoothing, while 0.4 and 0.6 count as shaping in shapes. The
    // clamp makes an equal negative pair count as no smoothing.
    return p.shape[0] == p.shape[1] && std::clamp(p.shape[0], 0.0f, 1.0f) > 0.0f;
}

// The person's values reshape the face (sides differ, or any shaping item is set).
bool shapes(const ov::line_b::PersonParams& p) {
    // The first two entries are the sides, so an equal pair there is not shaping by itself; the
    // items start at the third entry.
    return p.shape[0] != p.shape[1] ||
           std::any_of(p.shape.begin() + 2, p.shape.end(), [](float v) { return v != 0.0f; });
}

} // namespace

std::shared_ptr<SmoothFaceResult> SmoothFaceWorker::Impl::process(const FaceInput& input, std::uint32_t outW,
                                                                  std::uint32_t outH) {
    // findFaces uses the gate without a further check when solo is set, so this must be decided
    // first.
    solo = input.liveSolo && settings.gate != nullptr;
    if (!solo)
        regions.soloRois.clear();

    auto result = std::make_shared<SmoothFaceResult>();
    const std::int64_t captureNs = geometry::captureNanos(input.captureTime);
    result->frameKey = input.frameNumber;
    result->captureNs = captureNs;
    result->width = outW;
    result->height = outH;
    const auto start = std::chrono::steady_clock::now();

    // Made on the first frame and kept for later ones. After a device failure the factory is asked
    // for an engine without the GPU.
    if (!engine) {
        engine = seams.engines(!deviceFailed);
        if (!engine)
            throw std::runtime_error("smooth_face_engine_missing");
    }
    deviceState.store(engine->providerMode);
    result->device = engine->providerMode;

    if (timeOrigin == 0)
        timeOrigin = captureNs;
    // With the origin at 10 s and lastTime at 5.0, a capture at 12 s is only 2.0 and triggers the
    // reset. An equal time does not. This has to happen before findFaces steps the tracker.
    if (lastTime >= 0.0 && lastTime > static_cast<double>(geometry::nanosBetween(captureNs, timeOrigin)) / 1e9) {
        reset(); // the capture clock went backwards: a new source
        timeOrigin = captureNs;
    }

    // The order matters: findFaces steps the tracker and sets lastTime, and the stages after it
    // read both.
    findFaces(input, outW, outH, *result);
    pickPersons(outW, outH);
    warpFields(lastTime, outW, outH, *result);

    const auto shapeStart = std::chrono::steady_clock::now();
    for (const smooth_face::Face& face : tracker.faces()) {
        if (!smooth_face::seenNow(face))
            continue;
        StillFaceLm still;
        still.id = face.id;
        still.yaw = static_cast<float>(face.yaw);
        still.points.reserve(2 * smooth_face::kPoints);
        for (const auto& p : face.points) {
            // Stored flat as x, y, x, y in output pixels, hence the reserve of two values a point.
            still.points.push_back(static_cast<float>(p[0]));
            still.points.push_back(static_cast<float>(p[1]));
        }
        result->stills.push_back(std::move(still));
    }
    shapeFaces(lastTime, outW, outH, shapeStart, *result);
    makeupTiles(lastTime, outW, outH, *result);
    result->totalMs = geometry::msSince(start);
    return result;
}

void SmoothFaceWorker::Impl::pickPersons(std::uint32_t outW, std::uint32_t outH) {
    // Cleared before the early return, so picks of an earlier frame do not outlive an inactive
    // plan.
    facePicks.clear();
    const ov::line_b::ApplyFrame* plan = settings.plan.get();
    perPerson = plan && plan->active && outW != 0 && outH != 0;
    perPersonSmoothing = perPersonShaping = false;
    if (!perPerson)
        return;
    // The two flags come from the plan alone: one slot, or the rest entry, is enough to set them
    // even when no face is in view.
    for (const ov::line_b::SlotApply& slot : plan->slots) {
        perPersonSmoothing = perPersonSmoothing || smooths(slot.params);
        perPersonShaping = perPersonShaping || shapes(slot.params);
    }
    perPersonSmoothing = perPersonSmoothing || smooths(plan->rest);
    perPersonShaping = perPersonShaping || shapes(plan->rest);

    std::vector<ov::base::Rect> boxes;
    std::vector<std::uint64_t> ids;
    const double w = outW, h = outH;
    for (const smooth_face::Face& face : tracker.faces()) {
        // Written as a negation so that a weight that is not a number is skipped too.
        if (!smooth_face::seenNow(face) || !(face.weight > 0.001))
            continue;
        const auto [minX, minY, maxX, maxY] = smooth_face::boundsOf(face.points);
        // Boxes are fractions of the output size: a left edge at 480 of 1920 becomes 0.25. The
        // early return above rules out a division by zero.
        boxes.push_back({static_cast<float>(minX / w), static_cast<float>(minY / h),
                         static_cast<float>((maxX - minX) / w), static_cast<float>((maxY - minY) / h)});
        ids.push_back(face.id);
    }
    const std::vector<ov::line_b::FacePick> picks = ov::line_b::pickFaceShapes(boxes, *plan);
    // Picks are matched to faces by position, so boxes and ids must be filled together in the loop
    // above.
    for (std::size_t i = 0; i < picks.size() && i < ids.size(); ++i)
        facePicks[ids[i]] = picks[i];
}

} // namespace orvane
