// The face-shaping stage of one geometry-worker frame: the frame's shape amounts, which face
// carries the point-control refinement (bound at once on request, or after the largest face has
// stayed largest for 0.5 s; kept through gaps of up to 1.5 s), whether shaping runs at all, one
// shaping result per visible face (computed in parallel, a held face's previous result carried
// with its motion), the six widest kept and faded against each other, and their grids and masks.
#include "geometry/smooth_face_worker_impl.h"
#include "geometry/worker_clock.h"
#include "shaping/face_shaping.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>

namespace orvane {
namespace {

constexpr double kRefineBindWait = 0.5; // seconds the largest face waits before it is bound
constexpr double kRefineKeep = 1.5;     // seconds a bound face may be missing

// A coasting face is left out even while its weight is still fading, because seenNow wants no
// missed step.
bool visible(const smooth_face::Face& face) {
    return smooth_face::seenNow(face) && face.weight > 0.001;
}

// Amounts from 100 floats (left, right pairs); equal smoothing halves mean no smoothing here.
face_shape::Values valuesOf(const float* v) {
    face_shape::Values values;
    for (std::size_t i = 0; i < face_shape::kItemCount; ++i) {
        values.left[i] = static_cast<double>(v[2 * i]);
        values.right[i] = static_cast<double>(v[2 * i + 1]);
    }
    // Only item 0 is treated this way, and by exact equality: 0.3 and 0.3 both become 0, while 0.3
    // and 0.5 stay. An equal pair therefore cannot make anyAmount true by itself.
    if (values.left[0] == values.right[0])
        values.left[0] = values.right[0] = 0.0;
    return values;
}

bool anyAmount(const face_shape::Values& v) {
    // Absolute values are summed so that opposite amounts, such as 0.4 and -0.4, do not cancel
    // out.
    for (std::size_t i = 0; i < face_shape::kItemCount; ++i)
        if (std::fabs(v.left[i]) + std::fabs(v.right[i]) > 0.0001)
            return true;
    return false;
}

// Filled by position: the order must follow the fields of ShapeFaceTag, and swapping two of its
// integers would still compile.
ShapeFaceTag tagOf(const ov::line_b::PickTag& pick) {
    return {pick.valid, pick.matched, pick.track, pick.person, pick.source, pick.profile, pick.checksum};
}

// A carried result moved by the face's motion since its last update (at most 0.1 s of it).
face_shape::Result shifted(face_shape::Result r, const smooth_face::Face& face, double t) {
    // At 200 pixels per second a face 0.03 s past its update moves 6 pixels, and the limit caps
    // the shift at 20. A time before the update gives no shift.
    const double d = std::clamp(t - face.lastTime, 0.0, 0.1);
    const double dx = d * face.translationVelocity[0], dy = d * face.translationVelocity[1];
    r.box[0] += dx;
    r.box[1] += dy;
    // Only the first two entries are a position. The rest of ga holds the grid axes, which a pure
    // translation leaves as they are.
    r.ga[0] += dx;
    r.ga[1] += dy;
    r.gf[0] += dx;
    r.gf[1] += dy;
    for (auto& p : r.ring) {
        p[0] += dx;
        p[1] += dy;
    }
    for (auto& shape : r.color)
        for (auto& p : shape.pts) {
            p[0] += dx;
            p[1] += dy;
        }
    return r;
}

ShapeFaceGrid gridOf(const face_shape::Result& r, std::uint32_t outW, std::uint32_t outH) {
    ShapeFaceGrid g;
    const auto f = [](double v) { return static_cast<float>(v); };
    // The sizes below rely on n being 64: 64 x 64 is 4096 cells of two floats. Otherwise the grid
    // stays empty, though the face can still have masks.
    if (r.hasWarp && r.n == 64) {
        g.box = {f(r.box[0]), f(r.box[1]), f(r.box[0] + r.box[2]), f(r.box[1] + r.box[3])};
        g.origin = {f(r.ga[0]), f(r.ga[1]), 1.0f, 0.0f};
        g.axes = {f(r.ga[2]), f(r.ga[3]), f(r.ga[4]), f(r.ga[5])};
        g.grid.resize(8192);
        for (std::size_t k = 0; k < 4096; ++k) {
            g.grid[2 * k] = -r.dx[k];
            g.grid[2 * k + 1] = -r.dy[k];
        }
    }
    if (!r.color.empty()) {
        face_shape::Masks m = face_shape::rasterMasks(r, outW, outH);
        if (m.valid) {
            g.maskRect = {f(m.x), f(m.y), f(m.x + m.w), f(m.y + m.h)};
            g.featureMask = std::move(m.featureMask);
            g.toneMask = std::move(m.toneMask);
        }
    }
    return g;
}

} // namespace

// Returns whether the refinement has a bound face on this frame, and moves the binding on as a
// side effect. A candidate must stay the largest visible face without a break; a bound face keeps
// the refinement even when another grows larger.
bool SmoothFaceWorker::Impl::refineTarget(double t) {
    const smooth_face::Face* largest = nullptr;
    for (const smooth_face::Face& face : tracker.faces())
        if (visible(face) && (!largest || face.width > largest->width))
            largest = &face;
    // A newly applied profile brings its own refinement: it belongs to the largest face at once.
    if (runtime) {
        if (const std::uint64_t count = runtime->appliedCount(); count != appliedCount) {
            appliedCount = count;
            if (largest) {
                refineBound = true;
                refineFace = largest->id;
                refineLostAt = -1.0;
            }
        }
    }
    // Tested after the profile block, so a new profile's binding is recorded even while there are
    // no entries to apply.
    if (refineEntries.empty())
        return false;
    if (refineBound) {
        const auto& faces = tracker.faces();
        const bool present = std::any_of(faces.begin(), faces.end(),
                                         [&](const smooth_face::Face& f) { return f.id == refineFace && f.updated; });
        if (present) {
            refineLostAt = -1.0;
            return true;
        }
        if (refineLostAt < 0.0) {
            refineLostAt = t;
            return true;
        }
        // A face first missed at 10.0 s stays bound up to 11.5 s, and its return before then
        // clears the clock.
        if (t - refineLostAt <= kRefineKeep)
            return true;
        refineBound = false;
        // Without this, the start time left from the earlier wait would let the same face be bound
        // again at once instead of after a new 0.5 s.
        refineCandidateSince = -1.0;
    }
    if (!largest) {
        refineCandidateSince = -1.0;
        return false;
    }
    // A change of largest face restarts the wait, so two faces that keep swapping places do not
    // get bound.
    if (refineCandidateSince < 0.0 || largest->id != refineCandidate) {
        refineCandidate = largest->id;
        refineCandidateSince = t;
        return false;
    }
    if (t - refineCandidateSince < kRefineBindWait)
        return false;
    refineBound = true;
    refineFace = largest->id;
    refineLostAt = -1.0;
    return true;
}

void SmoothFaceWorker::Impl::shapeFaces(double t, std::uint32_t outW, std::uint32_t outH,
                                        std::chrono::steady_clock::time_point start, SmoothFaceResult& result) {
    const face_shape::Values frameValues = valuesOf(settings.shape.data());
    // Runs before the decision to shape, so the binding clocks advance even on frames whose
    // amounts are all zero.
    const bool target = refineTarget(t);
    const bool wanted = target || (perPerson ? perPersonShaping : anyAmount(frameValues));
    if (!wanted) {
        // Dropping the cache makes a held face be computed anew when shaping resumes, rather than
        // carried from a result made before the pause.
        shapeCache.clear();
        shapeTags.clear();
        result.shapeMs = geometry::msSince(start);
        return;
    }

    std::vector<face_shape::Result> cache, list;
    std::map<std::uint64_t, ShapeFaceTag> tags;
    std::vector<const smooth_face::Face*> toCompute;
    for (const smooth_face::Face& face : tracker.faces()) {
        if (!visible(face))
            continue;
        const auto cached = face.held ? std::find_if(shapeCache.begin(), shapeCache.end(),
                                                     [&](const face_shape::Result& r) { return r.id == face.id; })
                                      : shapeCache.end();
        if (cached != shapeCache.end()) {
            // The cache keeps the unshifted result because shifted() measures from the face's last
            // update. Caching the moved copy would add the same motion again on the next held
            // frame.
            cache.push_back(*cached);
            list.push_back(shifted(*cached, face, t));
            // The tag travels with the carried result, so it still names the pick the result was
            // computed with, even if facePicks has changed since.
            if (const auto tag = shapeTags.find(face.id); tag != shapeTags.end())
                tags.insert(*tag);
            continue;
        }
        toCompute.push_back(&face);
        if (const auto pick = facePicks.find(face.id); perPerson && pick != facePicks.end())
            tags[face.id] = tagOf(pick->second);
    }

    // Runs on several threads at once: it reads the shared members and writes just its own locals.
    // The face pointers lead into the tracker's list, which must not change until the tasks have
    // finished.
    const auto job = [&, outW, outH, target](const smooth_face::Face* face) {
        std::vector<double> landmarks;
        landmarks.reserve(2 * smooth_face::kPoints);
        for (const auto& p : face->points) {
            landmarks.push_back(p[0]);
            landmarks.push_back(p[1]);
        }
        face_shape::Values values = frameValues;
        // A face without a pick, or whose pick has no values, falls back to the frame's amounts.
        if (const auto pick = facePicks.find(face->id); perPerson && pick != facePicks.end() && pick->second.values)
            values = valuesOf(pick->second.values);
        const bool carries = target && refineBound && face->id == refineFace;
        face_shape::Result r = face_shape::computeFace(landmarks, values, face->weight, face->yaw, outW, outH, 64,
                                                       carries ? &refineEntries : nullptr);
        r.id = face->id;
        return r;
    };
    if (!toCompute.empty()) {
        std::vector<std::future<face_shape::Result>> tasks;
        // The check for an empty list also protects this subtraction, which would wrap around at
        // zero. The first face is computed on the calling thread, so one face alone starts no
        // task.
        tasks.reserve(toCompute.size() - 1);
        for (std::size_t i = 1; i < toCompute.size(); ++i)
            tasks.push_back(std::async(std::launch::async, job, toCompute[i]));
        // A failure leaves the frame; the futures of the other tasks join them as they go.
        std::vector<face_shape::Result> computed;
        computed.push_back(job(toCompute[0]));
        // Results are collected in the order of toCompute, whichever task ends first, which keeps
        // the order of equally wide faces repeatable.
        for (auto& task : tasks)
            computed.push_back(task.get());
        for (face_shape::Result& r : computed) {
            // Copied before the move below, and before combine works on the list, so a later held
            // frame starts from the face's own result.
            cache.push_back(r);
            list.push_back(std::move(r));
        }
    }
    // Replaced only once every result is in: an exception from a task leaves the previous cache
    // and tags in place.
    shapeCache = std::move(cache);
    shapeTags = std::move(tags);

    std::stable_sort(list.begin(), list.end(),
                     [](const face_shape::Result& a, const face_shape::Result& b) { return a.fw > b.fw; });
    // Cut before combine, so faces beyond the limit have no part in the fading. They do stay in
    // the cache.
    if (list.size() > geometry::kMaxRegions)
        list.resize(geometry::kMaxRegions);
    face_shape::combine(list);
    result.shapes.reserve(list.size());
    for (const face_shape::Result& r : list) {
        ShapeFaceGrid grid = gridOf(r, outW, outH);
        if (const auto tag = shapeTags.find(r.id); tag != shapeTags.end())
            grid.tag = tag->second;
        result.shapes.push_back(std::move(grid));
    }
    result.shapeMs = geometry::msSince(start);
}

} // namespace orvane
