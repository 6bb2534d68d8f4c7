// The warp-field stage of one geometry-worker frame: a smoothing field per visible face (built in
// parallel, one task per face beyond the first), a held face's previous field carried along with
// its motion, the six widest kept, overlaps faded, per-person amounts applied.
#include "geometry/smooth_face_worker_impl.h"
#include "geometry/worker_clock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>

namespace orvane {
namespace {

// The weight limit equals buildField's own, so a face dropped here for its weight would get no
// field there either.
bool visible(const smooth_face::Face& face) {
    return smooth_face::seenNow(face) && face.weight > 0.001;
}

// The cached field moved by the face's motion since its last update (at most 0.1 s of it).
smooth_face::Field shifted(smooth_face::Field field, const smooth_face::Face& face, double t) {
    // The negated test turns a negative or NaN interval into no motion. With 0.25 s elapsed and a
    // velocity of 40 per second, the cap below leaves a move of 4.
    double d = t - face.lastTime;
    if (!(d > 0.0))
        d = 0.0;
    if (d > 0.1)
        d = 0.1;
    const double dx = d * face.translationVelocity[0], dy = d * face.translationVelocity[1];
    // Rectangle and ring must move together, as combine tests against both. The grid needs no
    // change because its cells are placed relative to the rectangle.
    field.x0 += dx;
    field.x1 += dx;
    field.y0 += dy;
    field.y1 += dy;
    for (auto& p : field.ring) {
        p[0] += dx;
        p[1] += dy;
    }
    return field;
}

// The person's smoothing amount: both halves equal, clamped to 0..1; 0 otherwise.
float personAmount(const ov::line_b::FacePick* pick) {
    if (!pick || !pick->values)
        return 0.0f;
    const float a = pick->values[0], b = pick->values[1];
    if (!std::isfinite(a) || !std::isfinite(b) || a != b)
        return 0.0f;
    return std::clamp(a, 0.0f, 1.0f);
}

} // namespace

void SmoothFaceWorker::Impl::warpFields(double t, std::uint32_t outW, std::uint32_t outH, SmoothFaceResult& result) {
    const auto start = std::chrono::steady_clock::now();
    // The first list is kept for the next frame as built; the second holds this frame's copies,
    // which are moved, faded and scaled.
    std::vector<smooth_face::Field> cache, fields;
    std::vector<const smooth_face::Face*> toBuild;
    for (const smooth_face::Face& face : tracker.faces()) {
        if (!visible(face))
            continue;
        // Only a held face may reuse a field; one without a cached field is built like any other.
        const auto cached = face.held ? std::find_if(fieldCache.begin(), fieldCache.end(),
                                                     [&](const smooth_face::Field& f) { return f.id == face.id; })
                                      : fieldCache.end();
        if (cached == fieldCache.end()) {
            toBuild.push_back(&face);
            continue;
        }
        // Cached unmoved, because the shift is worked out afresh from the face's last update;
        // caching the moved copy would add the same motion again on the next frame.
        cache.push_back(*cached);
        fields.push_back(shifted(*cached, face, t));
        ++result.carriedCount;
    }

    const bool wanted = perPerson ? perPersonSmoothing : settings.shapeOn;
    if (!wanted) {
        // Emptying the cache as well means that a held face gets a new field once smoothing is
        // wanted again.
        toBuild.clear();
        cache.clear();
        fields.clear();
    }

    if (!toBuild.empty()) {
        std::vector<std::future<std::pair<bool, smooth_face::Field>>> tasks;
        tasks.reserve(toBuild.size() - 1);
        // Tasks read their faces by reference, so the tracked faces must stay unchanged until the
        // results are collected. If something throws before that, the futures' destructors wait
        // for the running tasks.
        for (std::size_t i = 1; i < toBuild.size(); ++i)
            tasks.push_back(std::async(std::launch::async, smooth_face::faceField, std::cref(*toBuild[i]), outW, outH));
        auto keep = [&](std::pair<bool, smooth_face::Field> built) {
            if (!built.first)
                return;
            cache.push_back(built.second);
            fields.push_back(std::move(built.second));
        };
        // The first face is built on this thread while the tasks run; collecting in list order
        // keeps the order of fields independent of which task ends first.
        keep(smooth_face::faceField(*toBuild[0], outW, outH));
        for (auto& task : tasks)
            keep(task.get());
    }
    // Replaces the whole cache, so faces without a field this frame drop out. It happens before
    // fading and scaling, which must not carry over into later frames.
    fieldCache = std::move(cache);

    // Sorting must come before the cut, so that the narrowest faces are the ones dropped.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const smooth_face::Field& a, const smooth_face::Field& b) { return a.width > b.width; });
    if (fields.size() > geometry::kMaxRegions)
        fields.resize(geometry::kMaxRegions);
    smooth_face::combine(fields);

    // Applied after combine, so a person with amount 0 still fades the fields of narrower faces
    // that overlap. A face without a pick gets 0.
    if (perPerson) {
        result.perPerson = true;
        for (smooth_face::Field& field : fields) {
            const auto found = facePicks.find(field.id);
            const float amount = personAmount(found == facePicks.end() ? nullptr : &found->second);
            for (float& v : field.grid)
                v *= amount;
        }
    }
    result.grids.reserve(fields.size());
    for (smooth_face::Field& field : fields) {
        SmoothFaceGrid grid;
        grid.rect = {static_cast<float>(field.x0), static_cast<float>(field.y0), static_cast<float>(field.x1),
                     static_cast<float>(field.y1)};
        grid.grid = std::move(field.grid);
        result.grids.push_back(std::move(grid));
    }
    result.fieldMs = geometry::msSince(start);
}

} // namespace orvane
