/*
 * Carries faces from one frame to the next and decides when the detector can be skipped. Tracker
 * matches measured meshes to remembered ones by box overlap, blends them and passes on their ids;
 * prepare has to run before rollAt and update, because it drops stale faces and sets the frame
 * size they use. DetectionSchedule holds one anchor per detection: recordDetectorRun empties them,
 * an unscheduled call of measurements builds them, and scheduled calls move them along with the
 * meshes. A failed check empties the anchors, which makes canReuse refuse. The free functions test
 * meshes and filter and order detector candidates.
 */
#include "face/tracking.h"

#include "face/mesh_stage.h"

#include <algorithm>
#include <cmath>

namespace orvane::face_detail {
namespace {

// Serves two purposes: how long an unseen track is kept, and how long after a detector run its
// anchors may be reused.
constexpr std::int64_t kForgetNs = 250'000'000;
constexpr std::int64_t kGapResetNs = 350'000'000;
constexpr std::int64_t kSearchRestNs = 100'000'000;   // detector pace while no face is found
constexpr std::int64_t kRecentRollNs = 1'500'000'000; // how long a face's turn is remembered
constexpr std::size_t kRememberedTracks = 20;
// Compared strictly: the searches below start from this value, so an overlap of exactly 0.15 is no
// match.
constexpr float kMatchOverlap = 0.15f;

// Both bounds are inclusive, and NaN or infinity fails.
bool finiteIn(double v, double lo, double hi) {
    return std::isfinite(v) && v >= lo && v <= hi;
}

float area(const Box4& b) {
    return b[2] * b[3];
}

} // namespace

std::int64_t nanos(SteadyTime t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// ---------------------------------------------------------------------------------------------
// Tracker

void Tracker::prepare(const FaceInput& input) {
    const std::int64_t now = nanos(input.captureTime);
    const std::int64_t last = nanos(last_);
    // A last time of zero means no earlier frame, so the gap test is skipped then. Frames 300 ms
    // apart do not reset, but tracks last seen on the earlier one are dropped below as older than
    // 250 ms, while their recent_ entries survive to supply a roll.
    const bool reset = input.generation != generation_ || input.width != width_ || input.height != height_ ||
                       now < last || (last != 0 && now - last > kGapResetNs);
    if (reset) {
        tracks_.clear();
        recent_.clear();
    }
    // The key is stored after the comparison above and on resets too, so the next frame is
    // compared with this one.
    generation_ = input.generation;
    width_ = input.width;
    height_ = input.height;
    last_ = input.captureTime;
    if (!reset) {
        std::erase_if(tracks_, [now](const TrackState& t) { return now - nanos(t.lastSeen) > kForgetNs; });
        std::erase_if(recent_, [now](const RecentFace& f) { return now - nanos(f.seen) > kRecentRollNs; });
    }
}

std::optional<double> Tracker::rollAt(const Box4& box) const {
    const TrackState* best = nullptr;
    float bestOverlap = kMatchOverlap;
    for (const TrackState& t : tracks_) {
        const float overlap = intersectionOverUnion(box, trackBox(t.track));
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = &t;
        }
    }
    // A live track wins over any remembered place, even one with a larger overlap. Its roll is
    // worked out from the mesh with the frame size that prepare stored.
    if (best)
        return meshRoll(best->track.mesh, width_, height_);
    const RecentFace* seen = nullptr;
    bestOverlap = kMatchOverlap;
    for (const RecentFace& f : recent_) {
        const float overlap = intersectionOverUnion(box, f.box);
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            seen = &f;
        }
    }
    if (seen)
        return seen->roll;
    return std::nullopt;
}

// Matching is greedy in the order of the measurements: each takes the best track that is still
// free, so an earlier face can claim a track that a later one overlaps more.
std::vector<FaceTrack> Tracker::update(const std::vector<FaceTrack>& measured, SteadyTime now) {
    std::vector<bool> matched(tracks_.size(), false);
    std::vector<FaceTrack> result;
    std::vector<TrackState> next;
    result.reserve(measured.size());
    for (FaceTrack m : measured) {
        const Box4 mBox = trackBox(m);
        // The size serves as the index for "no match".
        std::size_t best = tracks_.size();
        float bestOverlap = kMatchOverlap;
        for (std::size_t j = 0; j < tracks_.size(); ++j) {
            // A track is handed out once, so two measurements in one frame cannot share an id.
            if (matched[j])
                continue;
            const float overlap = intersectionOverUnion(mBox, trackBox(tracks_[j].track));
            if (overlap > bestOverlap) {
                bestOverlap = overlap;
                best = j;
            }
        }
        if (best == tracks_.size()) {
            m.id = nextId_++;
        } else {
            matched[best] = true;
            const FaceTrack& t = tracks_[best].track;
            m.id = t.id;
            // Clamped at zero so that a time before lastSeen cannot make the weight negative.
            const double dt =
                std::max(0.0, std::chrono::duration<double, std::milli>(now - tracks_[best].lastSeen).count());
            // The weight of the new mesh grows with the time since the face was seen: 10 ms gives
            // 0.22, raised to the floor of 0.3, 33 ms gives about 0.56 and 100 ms about 0.92.
            const double a = 1.0 - std::exp(-dt / 40.0);
            double alpha = a < 0.3 ? 0.3 : std::min(1.0, a);
            const Box4 tBox = trackBox(t);
            const double shift = std::hypot(double{(mBox[0] + mBox[2] / 2.0f) - (tBox[0] + tBox[2] / 2.0f)},
                                            double{(mBox[1] + mBox[3] / 2.0f) - (tBox[1] + tBox[3] / 2.0f)});
            // A face whose centre moved by more than 5% of its longer side follows almost at once
            // instead of lagging. For a box of 0.2 by 0.3 that is a shift above 0.015.
            if (alpha < 0.85 && shift > 0.05 * double{std::max(mBox[2], mBox[3])})
                alpha = 0.85;
            for (std::size_t k = 0; k < kMeshPoints; ++k) {
                m.mesh[k].x = static_cast<float>(double{t.mesh[k].x} + double{m.mesh[k].x - t.mesh[k].x} * alpha);
                m.mesh[k].y = static_cast<float>(double{t.mesh[k].y} + double{m.mesh[k].y - t.mesh[k].y} * alpha);
            }
            // The points have moved from where they were measured, so the box is set again to
            // agree with the blended mesh.
            setBoxFromMesh(m);
        }
        result.push_back(m);
        next.push_back(TrackState{m, now});
    }
    for (std::size_t j = 0; j < tracks_.size(); ++j) {
        // Unmatched tracks keep their old lastSeen, so they go on ageing and can still be matched
        // if the face returns in time.
        if (!matched[j] && nanos(now) - nanos(tracks_[j].lastSeen) <= kForgetNs)
            next.push_back(tracks_[j]);
    }
    // This cuts from the end, where the unmatched tracks stand, so faces measured in this frame
    // are the last to go.
    if (next.size() > kRememberedTracks)
        next.resize(kRememberedTracks);
    tracks_ = std::move(next);
    for (const FaceTrack& t : result) {
        const Box4 box = trackBox(t);
        // Replaces whatever was remembered at this place, so rollAt does not find an outdated turn
        // there.
        std::erase_if(recent_, [&](const RecentFace& f) { return intersectionOverUnion(box, f.box) > kMatchOverlap; });
        recent_.push_back(RecentFace{box, meshRoll(t.mesh, width_, height_), now});
    }
    // New entries are added at the back, so the oldest are erased.
    if (recent_.size() > kRememberedTracks)
        recent_.erase(recent_.begin(), recent_.end() - static_cast<std::ptrdiff_t>(kRememberedTracks));
    return result;
}

void Tracker::clear() {
    tracks_.clear();
    recent_.clear();
    generation_ = 0;
    width_ = 0;
    height_ = 0;
    // Zero also switches off the gap test in the next prepare.
    last_ = SteadyTime{};
}

// ---------------------------------------------------------------------------------------------
// DetectionSchedule

void DetectionSchedule::clear() {
    anchors_.clear();
    generation_ = 0;
    width_ = 0;
    height_ = 0;
    count_ = 0;
    detected_ = SteadyTime{};
    seen_ = SteadyTime{};
    valid_ = false;
}

void DetectionSchedule::beginFrame(const FaceInput& input) {
    // An equal capture time is accepted; just an earlier one clears the schedule.
    if (input.generation != generation_ || input.width != width_ || input.height != height_ ||
        input.captureTime < seen_)
        clear();
    generation_ = input.generation;
    width_ = input.width;
    height_ = input.height;
    seen_ = input.captureTime;
}

bool DetectionSchedule::canReuse(const FaceInput& input) const {
    if (input.countOnly || !valid_ || anchors_.empty())
        return false;
    // The age runs from the detector run, not from the latest refresh, so a row of reused frames
    // ends after 250 ms however well the anchors follow.
    const std::int64_t age = nanos(input.captureTime) - nanos(detected_);
    return age >= 0 && age < kForgetNs;
}

bool DetectionSchedule::canRest(const FaceInput& input) const {
    // If the last run did find faces but measurements rejected them, count_ is not zero and the
    // anchors are empty. Then neither canRest nor canReuse holds.
    if (input.countOnly || !valid_ || count_ != 0 || !anchors_.empty())
        return false;
    const std::int64_t age = nanos(input.captureTime) - nanos(detected_);
    return age >= 0 && age < kSearchRestNs;
}

std::vector<Detection> DetectionSchedule::reusedDetections() const {
    std::vector<Detection> out;
    out.reserve(anchors_.size());
    for (const Anchor& a : anchors_)
        out.push_back(a.current);
    return out;
}

void DetectionSchedule::recordDetectorRun(const FaceInput& input, std::int32_t detectionCount) {
    // Until measurements rebuilds the anchors, canReuse stays false.
    anchors_.clear();
    generation_ = input.generation;
    width_ = input.width;
    height_ = input.height;
    detected_ = input.captureTime;
    seen_ = input.captureTime;
    valid_ = true;
    count_ = detectionCount;
}

// Detections, tracks and, when scheduled, anchors are paired by index, so the three lists must be
// in the same order.
bool DetectionSchedule::measurements(const std::vector<Detection>& detections, const std::vector<FaceTrack>& tracks,
                                     bool scheduled) {
    // valid_ and count_ are left as they are; the empty anchors are enough to stop reuse.
    const auto fail = [this] {
        anchors_.clear();
        return false;
    };
    if (detections.empty() || detections.size() != tracks.size())
        return fail();
    if (scheduled && anchors_.size() != detections.size())
        return fail();
    // The new anchors are built aside and moved in at the end, so a partly updated set is never
    // kept.
    std::vector<Anchor> copy = scheduled ? anchors_ : std::vector<Anchor>{};
    const float W = static_cast<float>(width_);
    const float H = static_cast<float>(height_);
    for (std::size_t i = 0; i < detections.size(); ++i) {
        const Detection& d = detections[i];
        const FaceTrack& t = tracks[i];
        if (!finiteIn(t.detectionScore, 0.75, 1.0) || !finiteIn(t.meshConfidence, 0.5, 1.0))
            return fail();
        if (!geometryReliable(t.mesh, width_, height_))
            return fail();
        if (!finiteIn(d.score, 0.75, 1.0) || !validDetection(d))
            return fail();
        if (width_ < 16 || height_ < 16)
            return fail();
        const Box4 box = meshBounds(t.mesh);
        // After a detector run the detection and its mesh box become the reference that later
        // frames are measured from.
        if (!scheduled) {
            copy.push_back(Anchor{d, d, box, box});
            continue;
        }
        Anchor& a = copy[i];
        // Two comparisons follow: a strict one with the previous box, against sudden jumps, and a
        // looser one with the source box, against slow drift adding up. Written as a negated >=,
        // the test also rejects NaN.
        if (!(intersectionOverUnion(box, a.lastBox) >= 0.35f))
            return fail();
        const float r1 = area(box) / area(a.lastBox);
        if (!finiteIn(r1, 0.5, 2.0))
            return fail();
        if (!(intersectionOverUnion(box, a.sourceBox) >= 0.2f))
            return fail();
        const float r2 = area(box) / area(a.sourceBox);
        if (!finiteIn(r2, 0.35, 2.8))
            return fail();
        // The change from source box to current box is a scale per axis and a move of the centre.
        // With a width going from 0.2 to 0.25, sx is 1.25; if the centre goes from 400 to 450
        // pixels, a detection centred at 410 lands at (410 - 400) * 1.25 + 450 = 462.5.
        const float sx = box[2] / a.sourceBox[2];
        const float sy = box[3] / a.sourceBox[3];
        const float c0x = (a.sourceBox[0] + a.sourceBox[2] / 2.0f) * W;
        const float c0y = (a.sourceBox[1] + a.sourceBox[3] / 2.0f) * H;
        const float c1x = (box[0] + box[2] / 2.0f) * W;
        const float c1y = (box[1] + box[3] / 2.0f) * H;
        // Starting from the source, not from current, keeps rounding errors from building up over
        // frames. Score and reserved are carried over unchanged.
        Detection moved = a.source;
        moved.cx = (a.source.cx - c0x) * sx + c1x;
        moved.cy = (a.source.cy - c0y) * sy + c1y;
        moved.w = a.source.w * sx;
        moved.h = a.source.h * sy;
        // The first two points are read straight from the mesh, scaled to pixels; the other three
        // are moved with the box.
        moved.points[0] = t.mesh[33].x * W;
        moved.points[1] = t.mesh[33].y * H;
        moved.points[2] = t.mesh[263].x * W;
        moved.points[3] = t.mesh[263].y * H;
        for (std::size_t p = 2; p < 5; ++p) {
            moved.points[2 * p] = (a.source.points[2 * p] - c0x) * sx + c1x;
            moved.points[2 * p + 1] = (a.source.points[2 * p + 1] - c0y) * sy + c1y;
        }
        bool finite =
            std::isfinite(moved.cx) && std::isfinite(moved.cy) && std::isfinite(moved.w) && std::isfinite(moved.h);
        for (float v : moved.points)
            finite = finite && std::isfinite(v);
        for (float v : moved.reserved)
            finite = finite && std::isfinite(v);
        if (!finite)
            return fail();
        // source and sourceBox stay untouched until the next detector run.
        a.current = moved;
        a.lastBox = box;
    }
    anchors_ = std::move(copy);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Rules

bool geometryReliable(const Mesh& mesh, std::uint32_t width, std::uint32_t height) {
    if (width < 16 || width > 8192 || height < 16 || height > 8192)
        return false;
    for (const MeshPoint& p : mesh)
        if (!finiteIn(p.x, -1.0, 2.0) || !finiteIn(p.y, -1.0, 2.0))
            return false;
    const Box4 b = meshBounds(mesh);
    if (!finiteIn(b[2], 0.012, 0.92) || !finiteIn(b[3], 0.012, 0.92))
        return false;
    // At least 35% of the box must lie inside the frame on each axis. A box 0.2 wide starting at
    // -0.1 shows 0.1 and passes the limit of 0.07; starting at -0.15 it shows 0.05 and fails.
    if (std::min(1.0f, b[0] + b[2]) - std::max(0.0f, b[0]) < 0.35f * b[2])
        return false;
    if (std::min(1.0f, b[1] + b[3]) - std::max(0.0f, b[1]) < 0.35f * b[3])
        return false;
    // Distances are taken in pixels, because normalised x and y have different scales unless the
    // frame is square.
    const double W = width, H = height;
    const auto d = [&](std::size_t a, std::size_t c) {
        return std::hypot(W * (double{mesh[a].x} - double{mesh[c].x}), H * (double{mesh[a].y} - double{mesh[c].y}));
    };
    const double eyes = d(33, 263), faceWidth = d(234, 454), faceHeight = d(10, 152);
    // For a face 100 pixels wide, the eye distance must lie between 24 and 94 and the height
    // between 50 and 350. A width of zero fails.
    return 0.24 * faceWidth < eyes && eyes < 0.94 * faceWidth && 0.5 * faceWidth < faceHeight &&
           faceHeight < 3.5 * faceWidth;
}

Box4 normalisedBox(const Detection& d, std::uint32_t width, std::uint32_t height) {
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    // Turns a centre in pixels into a normalised corner: cx 320 and w 64 on a frame 640 wide give
    // a left edge of 0.45 and a width of 0.1. Neither frame side may be zero.
    return {(d.cx - d.w / 2.0f) / W, (d.cy - d.h / 2.0f) / H, d.w / W, d.h / H};
}

bool continuesTrack(const Detection& d, const std::vector<TrackState>& tracks, std::uint32_t width,
                    std::uint32_t height) {
    const Box4 box = normalisedBox(d, width, height);
    return std::any_of(tracks.begin(), tracks.end(), [&](const TrackState& t) {
        return intersectionOverUnion(box, trackBox(t.track)) > kMatchOverlap;
    });
}

bool keepCandidate(const Detection& d, bool reducedPass, const std::vector<TrackState>& tracks, std::uint32_t width,
                   std::uint32_t height, bool liveSolo, const std::vector<Detection>& previous) {
    if (d.score >= 0.75f)
        return true;
    // The order matters: in the reduced pass a weak candidate is dropped even if it continues a
    // track.
    if (reducedPass)
        return false;
    if (continuesTrack(d, tracks, width, height))
        return true;
    if (!liveSolo)
        return false;
    // The reach depends on the previous box, not the candidate's: one of 80 by 100 accepts centres
    // less than 50 pixels away.
    return std::any_of(previous.begin(), previous.end(), [&](const Detection& e) {
        return std::hypot(d.cx - e.cx, d.cy - e.cy) < 0.5f * std::max(e.w, e.h);
    });
}

void orderTrackedFirst(std::vector<Detection>& detections, const std::vector<TrackState>& tracks, std::uint32_t width,
                       std::uint32_t height) {
    std::vector<std::pair<bool, Detection>> keyed;
    keyed.reserve(detections.size());
    // The overlap test runs once per detection here, not in every comparison of the sort.
    for (const Detection& d : detections)
        keyed.emplace_back(continuesTrack(d, tracks, width, height), d);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first;
        return detectionOrder(a.second, b.second);
    });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        detections[i] = keyed[i].second;
}

} // namespace orvane::face_detail
