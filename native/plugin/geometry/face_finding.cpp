// Face finding of one geometry-worker frame: the detector (or the regions followed from the last
// frame), the presence feed and the main face in live solo mode, the new regions, at most three
// meshes per frame moving their regions with the faces, and the tracker step.
#include "face/presence.h"
#include "geometry/smooth_face_worker_impl.h"
#include "geometry/worker_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

namespace orvane {
namespace {

using face_detail::Detection;

float longSide(const Detection& d) {
    return std::max(d.w, d.h);
}

// Every landmark finite and a face of some width: what the tracker may be given.
bool usableMesh(const geometry::Landmarks& mesh) {
    for (const auto& p : mesh)
        for (const float v : p)
            if (!std::isfinite(v))
                return false;
    return geometry::meshFrame(mesh).width > 0.0;
}

// A meshed face kept for a recognition call after the mesh pass.
struct MeshPick {
    // Stays empty until a meshed face is stored, so findFaces tests it before it reads the score
    // or width.
    std::optional<geometry::Landmarks> mesh;
    double score = 0.0;
    double width = 0.0;
};

} // namespace

// Invalid detections are erased before the filter against known regions sees them. The solo
// regions take part in live solo mode alone; otherwise a null pointer is passed.
std::vector<Detection> SmoothFaceWorker::Impl::detect(const FaceInput& input) {
    std::vector<Detection> found = engine->detect(input);
    std::erase_if(found, [](const Detection& d) { return !face_detail::validDetection(d); });
    return geometry::keepNearKnown(std::move(found), regions.rois, solo ? &regions.soloRois : nullptr);
}

// The landmarks are checked after the engine has reported success. On false the mesh may still
// have been written to, so the caller must not use it.
bool SmoothFaceWorker::Impl::meshAt(const FaceInput& input, const Roi& roi, geometry::Landmarks& mesh, double& score) {
    return engine->mesh(input, roi.rotated(), mesh, score) && usableMesh(mesh);
}

// On a detector frame the regions are rebuilt from the detections; on other frames the regions
// that the previous call left are meshed again. In both cases the meshes decide which regions
// remain for the next call. It also sets lastTime, which process hands to the later stages.
void SmoothFaceWorker::Impl::findFaces(const FaceInput& input, std::uint32_t outW, std::uint32_t outH,
                                       SmoothFaceResult& result) {
    using Clock = std::chrono::steady_clock;
    const std::int64_t captureNs = geometry::captureNanos(input.captureTime);
    const double captureSeconds = static_cast<double>(captureNs) / 1e9;

    if (geometry::detectorDue(regions, tracker.faces().size(), captureNs)) {
        const auto start = Clock::now();
        std::vector<Detection> found = detect(input);
        result.detectMs = geometry::msSince(start);
        result.detected = true;
        // Recorded after detect has returned, so a detector error leaves the earlier time and flag
        // in place.
        regions.lastDetectNs = captureNs;
        regions.detectedOnce = true;
        // Largest first, because the region limit below cuts off the end of the list. The boxes,
        // track numbers and main face index all refer to this sorted order, so nothing may reorder
        // the list afterwards.
        std::stable_sort(found.begin(), found.end(),
                         [](const Detection& a, const Detection& b) { return longSide(a) > longSide(b); });

        const std::shared_ptr<ov_live::SoloGate>& gate = settings.gate;
        std::vector<Box4> boxes;
        if ((input.soloStamp != 0 && gate) || solo)
            for (const Detection& d : found)
                boxes.push_back(face_detail::cornerBox(d));
        ov_live::SoloResult soloResult;
        bool fed = false;
        if (input.soloStamp != 0 && gate) {
            // Age of the frame at this moment, which the gate receives in seconds: a frame
            // captured 40 ms ago gives 0.04.
            const std::int64_t delayNs = geometry::nanosBetween(geometry::captureNanos(Clock::now()), captureNs);
            fed = gate->feed(ov_live::geometry, input.soloStamp, captureSeconds, boxes, input.width, input.height,
                             &soloResult, static_cast<double>(delayNs) / 1e9);
        }
        std::vector<std::uint32_t> trackOf;
        anchorDetect(input, fed, soloResult, found.size(), trackOf);
        pairDetect(input, fed, found, trackOf);

        // In live solo mode only the main face is followed.
        std::int32_t mainFace = -1;
        if (solo) {
            // All faces kept by the presence filter are stored here, not just the main one, so
            // that the next detect can compare its finds with them.
            regions.soloRois.clear();
            std::vector<std::int32_t> kept;
            const std::vector<Box4> scaled = ov_live::presenceBoxes(boxes, input.width, input.height, &kept);
            for (const std::int32_t k : kept) {
                const Detection& d = found[static_cast<std::size_t>(k)];
                regions.soloRois.push_back(Roi{d.cx, d.cy, longSide(d)});
            }
            // The pick counts within the kept boxes and is mapped back to the detections: with
            // kept = {0, 2}, a pick of 1 makes detection 2 the main face. Without a pick mainFace
            // stays -1 and no region is made. The gate is not null here, since process sets solo
            // only with a gate.
            const std::int32_t pick = ov_live::soloPick(scaled, gate->status(captureSeconds));
            if (pick >= 0 && static_cast<std::size_t>(pick) < kept.size())
                mainFace = kept[static_cast<std::size_t>(pick)];
        }

        std::vector<Roi> made;
        std::uint32_t usable = 0;
        for (std::size_t i = 0; i < found.size(); ++i) {
            if (!geometry::usableDetection(found[i]))
                continue;
            // Counted ahead of the solo and limit checks, so the reported face count can be higher
            // than the number of regions. For the same reason the limit check continues instead of
            // leaving the loop.
            ++usable;
            if (solo && static_cast<std::int32_t>(i) != mainFace)
                continue;
            if (made.size() >= geometry::kMaxRegions)
                continue;
            // The track list may be shorter than the detections; a face beyond its end gets tag 0,
            // which the code below treats as no track.
            made.push_back(geometry::regionFor(found[i], regions.rois, i < trackOf.size() ? trackOf[i] : 0u));
        }
        regions.usableFaces = usable;
        regions.rois = std::move(made);
    }

    // Without a detector run this repeats the count of the last one.
    result.faceCount = regions.usableFaces;
    const auto meshStart = Clock::now();
    const geometry::MeshPlan plan = geometry::meshBudget(regions.rois.size(), result.detected, regions.meshCursor);
    regions.meshCursor = plan.cursor;
    // Regions and meshes are in input pixels, the tracker works in output pixels: 1280 wide in and
    // 1920 wide out gives sx = 1.5.
    const double sx = static_cast<double>(outW) / input.width, sy = static_cast<double>(outH) / input.height;
    std::vector<Roi> next;
    std::vector<smooth_face::TrackerMesh> meshes;
    std::vector<smooth_face::Vec2> hints;
    const std::uint32_t followedTag = feed.mainTrack();
    bool followedSkipped = false;
    MeshPick enrolment, followed;
    for (std::size_t i = 0; i < regions.rois.size(); ++i) {
        const Roi& region = regions.rois[i];
        if (!plan.meshed[i]) {
            // A region without its turn is carried over unchanged, and the tracker gets its scaled
            // centre as a hint in place of a mesh.
            next.push_back(region);
            hints.push_back({double{region.cx} * sx, double{region.cy} * sy});
            followedSkipped = followedSkipped || (region.tag != 0 && region.tag == followedTag);
            continue;
        }
        geometry::Landmarks mesh{};
        double score = 0.0;
        // A failed mesh drops the region, as it is not copied to next.
        if (!meshAt(input, region, mesh, score))
            continue;
        const geometry::MeshFrame frame = geometry::meshFrame(mesh);
        // Two regions can slide onto the same face. The one already in next wins, so a mesh 200
        // pixels wide is discarded when its centre lies less than 100 pixels from a region there.
        const bool duplicate = std::any_of(next.begin(), next.end(), [&](const Roi& r) {
            return std::hypot(double{r.cx} - frame.cx, double{r.cy} - frame.cy) < 0.5 * frame.width;
        });
        if (duplicate)
            continue;
        next.push_back(geometry::settleRegion(region, geometry::followMesh(region, frame)));
        if (runtime) {
            // The widest meshed face of the frame is the one offered for enrolment.
            if (!enrolment.mesh || frame.width > enrolment.width)
                enrolment = {mesh, score, frame.width};
            if (region.tag != 0 && region.tag == followedTag)
                followed = {mesh, score, frame.width};
            if (!pairMode)
                anchorStep(input, mesh, score, region.tag);
            pairStep(input, mesh, score, region.tag);
        }
        smooth_face::TrackerMesh& scaled = meshes.emplace_back();
        // Depth has no output axis of its own and is scaled like x.
        for (std::size_t k = 0; k < mesh.size(); ++k)
            scaled.landmarks[k] = {static_cast<float>(double{mesh[k][0]} * sx),
                                   static_cast<float>(double{mesh[k][1]} * sy),
                                   static_cast<float>(double{mesh[k][2]} * sx)};
        scaled.score = score;
    }
    regions.rois = std::move(next);
    result.meshCount = static_cast<std::uint32_t>(meshes.size());
    result.meshMs = geometry::msSince(meshStart);
    if (enrolment.mesh)
        anchorEnroll(input, *enrolment.mesh, enrolment.score);
    if (!pairMode) {
        if (result.detected && runtime && feedActive && recogFed)
            runtime->live(feed.frame(captureSeconds));
        // A null mesh means that the followed face gave none this frame; the last argument tells
        // whether that was because its region had no turn.
        anchorVouch(input, followed.mesh ? &*followed.mesh : nullptr, followed.score, followedSkipped);
    }
    pairPublish(input);

    // Seconds since the origin, with a capture before the origin counted as 0. process compares
    // the next frame with this value to notice a clock that runs backwards.
    const double t = std::max(0.0, static_cast<double>(geometry::nanosBetween(captureNs, timeOrigin)) / 1e9);
    tracker.step(t, meshes, hints, outW, outH);
    lastTime = t;
}

} // namespace orvane
