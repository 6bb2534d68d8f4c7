// The tracker's modes and its per-frame step: face evidence, the single-person loop with its
// person-box probe, the multi-mode landmark update with slide vetoes, hygiene, strikes, face
// seeding and person-box seeding.

#include "body/multi_person/multi_pose.h"

#include "body/multi_person/skeleton_measures.h"
#include "body/multi_person/tracker_masks.h"

#include <algorithm>
#include <cmath>

namespace body_multi {
namespace {

constexpr double kMinPresence = 0.5;
// Compared with differences of step()'s `time`, as are the other durations here, so they share its
// unit.
constexpr double kMultiHold = 1.2;
constexpr int kProbeEvery = 15;
constexpr double kProbeSizeRatio = 0.6;
// Three slid answers in a row are tolerated; a fourth drops the track.
constexpr int kMaxSlides = 3;
constexpr double kYoungLoss = 1.0;
constexpr double kStrikeLife = 6.0;
constexpr double kCoverFactor = 2.0;
// A multiple of the face's larger side: a face 100 pixels across is held back within 80 pixels of
// a cooling spot.
constexpr double kCoolRadius = 0.8;
constexpr double kCoolTime = 0.5;
constexpr int kSeedYoloEvery = 10;
// A move of a track's region that undoes its last move to within this share of the region's side
// takes the track back where it was.
constexpr double kBack = 0.02;

bool finite(const Roi& r) {
    return std::isfinite(r.cx) && std::isfinite(r.cy) && std::isfinite(r.size) && std::isfinite(r.angle);
}

Pt moveOf(Pt from, Pt to) {
    return {to.x - from.x, to.y - from.y};
}

double faceSize(const FaceF& f) {
    return std::max(f.w, f.h);
}

} // namespace

// The order of the tests matters: null first, then the point count, and only then the region built
// from the points. A presence of exactly 0.5 is accepted.
bool usableAnswer(const std::shared_ptr<PRes>& r) {
    return r && r->presence >= kMinPresence && r->pts.size() >= 39 && finite(roiOf(*r));
}

// Stands in until a model has answered for a track. The 39 points keep shoulder indexing valid,
// and the zero presence makes usableAnswer() refuse it, so no movement is measured from it.
std::shared_ptr<PRes> placeholderResult() {
    auto r = std::make_shared<PRes>();
    r->id = -1;
    r->pts.assign(39, Pt{});
    return r;
}

// Keeps a reference to the models, which must outlive this object. Height comes before width.
MultiPose::MultiPose(Models& m, int h, int w, bool seeding, bool enabled)
    : models(m), height(h), width(w), yoloSeeding(seeding), yoloEnabled(enabled) {}

std::vector<FaceF> MultiPose::bigFacesF(const std::vector<FaceF>& list) const {
    std::vector<FaceF> out;
    if (list.empty())
        return out;
    double largest = 0;
    for (const FaceF& f : list)
        largest = std::max(largest, faceSize(f));
    // A face must reach both 40% of the largest face and 3% of the frame's shorter side. In a 1280
    // x 720 frame with a largest face of 100 pixels, the limits are 40 and 21.6, so 40 decides.
    const double floor = 0.03 * std::min(height, width);
    for (const FaceF& f : list)
        if (faceSize(f) >= 0.4 * largest && faceSize(f) >= floor)
            out.push_back(f);
    return out;
}

// Follows one person with at most one detection and two landmark runs a call. A held region is
// tried first; if its answer is unusable, the region is dropped and the second attempt detects
// afresh. When a freshly detected region fails too, the call gives up with null and the next one
// starts from detection.
std::shared_ptr<PRes> MultiPose::process() {
    bool detected = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!soloRoi) {
            const std::vector<Det> dets = models.detectFull();
            if (dets.empty())
                return nullptr;
            const auto& kp = dets.front().kp;
            // Only the first detection is used. Its region is built from point 0 and the vector
            // from there to point 1.
            const Roi roi = bounded(roiFromDelta(kp[0][0], kp[0][1], kp[1][0] - kp[0][0], kp[1][1] - kp[0][1], 1.25));
            if (!finite(roi))
                return nullptr;
            soloRoi = roi;
            detected = true;
        }
        std::shared_ptr<PRes> res = models.landmarks(*soloRoi, nullptr);
        if (!usableAnswer(res)) {
            soloRoi.reset();
            if (detected)
                return nullptr;
            continue;
        }
        soloRoi = steadyRoi(*soloRoi, region(*res));
        return res;
    }
    return nullptr;
}

// Carries the single person into multi mode under the same id, so the identity survives the
// switch. Without a solo region the track list starts empty.
void MultiPose::enter() {
    multi = true;
    tracks.clear();
    if (soloRoi) {
        auto t = std::make_shared<PTrack>();
        t->id = soloId;
        // Far enough in the past that this track does not count as young when it is lost.
        t->born = -1e9;
        t->roi = soloRoi;
        t->res = placeholderResult();
        tracks = {t};
    }
}

std::vector<std::pair<std::int32_t, std::shared_ptr<PRes>>> MultiPose::exitMulti() {
    multi = false;
    faceFrames = 0;
    if (!tracks.empty()) {
        std::size_t best = 0;
        if (tracks.size() > 1) {
            double bestScore = -1e300;
            for (std::size_t i = 0; i < tracks.size(); ++i) {
                const auto& p = tracks[i]->res->pts;
                const double mx = (p[11].x + p[12].x) / 2;
                // Favours wide shoulders near the middle of the frame. At width 1280, shoulders
                // 200 wide centred at 640 score 200, while 240 wide at 1000 score 240 - 0.3 x 360
                // = 132, so the first wins. Ties keep the earlier track.
                const double score = shoulderWidth(p) - 0.3 * std::fabs(mx - width / 2.0);
                if (score > bestScore) {
                    bestScore = score;
                    best = i;
                }
            }
        }
        soloId = tracks[best]->id;
        soloRoi = tracks[best]->roi;
    }
    tracks.clear();
    // Runs the single-person loop at once in the chosen region, so the step that leaves multi mode
    // can still report someone.
    std::shared_ptr<PRes> res = process();
    if (!res)
        return {};
    return {{soloId, res}};
}

std::shared_ptr<PTrack> MultiPose::newTrack(double time, const Roi& roi, std::shared_ptr<PRes> res) {
    auto t = std::make_shared<PTrack>();
    // The id is used up even if deduplication then discards the track.
    t->id = nextId++;
    t->born = time;
    t->roi = roi;
    t->res = std::move(res);
    return t;
}

// Runs one frame: weigh the faces, then either follow the single person or update, prune and seed
// the tracks. A null `given` means no new face evidence, which leaves the face count as it was; an
// empty list resets it.
MultiPose::Out MultiPose::step(double time, const std::vector<FaceF>* given) {
    Out out;
    ghosts.clear();
    if (given) {
        faces = bigFacesF(*given);
        const std::size_t n = faces.size();
        out.crowd = n >= 4;
        if (n == 2 || n == 3) {
            faceFrames += 1;
            lastMulti = time;
        } else if (n >= 4) {
            // Four or more faces keep multi mode alive but do not count towards entering it, and
            // the crowd flag stops seeding for this step.
            lastMulti = time;
        } else {
            faceFrames = 0;
        }
    }
    // Entering takes two steps with two or three faces. They need not be adjacent, since crowded
    // steps and steps without face evidence do not reset the count. The rest of this step then
    // runs in multi mode.
    if (!multi && faceFrames >= 2)
        enter();

    if (!multi) {
        std::shared_ptr<PRes> res = process();
        if (!yoloEnabled) {
            if (res)
                out.people.emplace_back(soloId, res);
            return out;
        }
        if (!res)
            return out;
        if (res->hasMask) {
            probeFrames += 1;
            if (probeFrames % kProbeEvery == 0) {
                // Two probes in a row must find someone: a hit at probe frame 15 and another at 30
                // switch modes, while an empty probe between hits starts the count over.
                const std::vector<Found> found = probeYolo({res}, kProbeSizeRatio, false);
                if (found.empty()) {
                    probeHits = 0;
                } else if (probeHits <= 0) {
                    probeHits += 1;
                } else {
                    probeHits = 0;
                    // Must precede the push below because enter() clears the tracks. This step
                    // still reports the solo person alone; the new track appears from the next
                    // one.
                    enter();
                    lastMulti = time;
                    tracks.push_back(newTrack(time, found.front().roi, found.front().res));
                }
            }
        }
        out.people.emplace_back(soloId, res);
        return out;
    }

    // Multi mode ends once several people went unseen for kMultiHold, judged on steps that looked:
    // a worker slowed or paused past the hold between two steps keeps the people it saw at the
    // first; a step in between must have seen fewer. The tracks are checked anew at this step.
    const bool missed = lastStep > lastMulti;
    // With lastMulti at 10.0 and a step at 10.5 that saw one person, a step at 11.3 ends the mode.
    // If the step after 10.0 comes at 12.0, lastStep is not later than lastMulti and the tracks
    // get another look.
    if (time - lastMulti >= kMultiHold && missed) {
        out.people = exitMulti();
        return out;
    }

    updateTracks(time);
    strikes.erase(
        std::remove_if(strikes.begin(), strikes.end(), [&](const Strike& s) { return !(time - s.time < kStrikeLife); }),
        strikes.end());
    // Renews the hold from tracks that survived the update; ones seeded below count from the next
    // step.
    if (tracks.size() >= 2)
        lastMulti = time;
    if (given && !out.crowd)
        seedFromFaces(time);
    cools.erase(
        std::remove_if(cools.begin(), cools.end(), [&](const Cool& c) { return !(time - c.time < c.duration); }),
        cools.end());
    lastStep = time;
    multiFrames += 1;
    if (yoloEnabled && yoloSeeding && !out.crowd && !tracks.empty() && tracks.size() <= 2 &&
        multiFrames % kSeedYoloEvery == 0)
        seedYolo(time);
    for (const auto& t : tracks)
        out.people.emplace_back(t->id, t->res);
    return out;
}

// Works in phases over a copy of the track list: ask the models in the held regions, let the
// person-box pass propose moved regions, measure shoulder movement, then accept, hold or drop each
// track. Ghost filtering and deduplication come last and yield the new list. Masks are built
// before any new answer, so the order of tracks does not affect what each model run sees.
void MultiPose::updateTracks(double time) {
    const std::vector<std::shared_ptr<PTrack>> snapshot = tracks;
    std::vector<bool> has;
    const std::vector<std::vector<std::uint8_t>> masks = othersMasks(snapshot, has);
    // Every track's answer in its held region first, so that the person-box pass after a move and
    // the slide check see them all.
    std::vector<std::shared_ptr<PRes>> fresh(snapshot.size());
    bool moved = false;
    for (std::size_t i = 0; i < snapshot.size(); ++i) {
        const PTrack& t = *snapshot[i];
        if (!t.roi)
            continue;
        fresh[i] = models.landmarks(*t.roi, has[i] ? &masks[i] : nullptr);
        moved = moved || movedOrLost(t, fresh[i]);
    }
    std::vector<std::optional<Roi>> regions(snapshot.size());
    if (moved)
        follow(snapshot, fresh, regions);

    std::map<std::int32_t, Pt> moves;
    // Tracks lacking a usable answer before or now have no entry, so slid() has to cope with
    // absent ids.
    for (std::size_t i = 0; i < snapshot.size(); ++i)
        if (usableAnswer(fresh[i]) && usableAnswer(snapshot[i]->res))
            moves[snapshot[i]->id] = moveOf(shoulderMid(snapshot[i]->res->pts), shoulderMid(fresh[i]->pts));
    std::vector<std::shared_ptr<PTrack>> kept;
    std::vector<std::int32_t> givenBack;
    for (std::size_t i = 0; i < snapshot.size(); ++i) {
        PTrack& t = *snapshot[i];
        const std::optional<Roi> held = t.roi;
        const std::shared_ptr<PRes>& r = fresh[i];
        // A track without a region or a usable answer is left out of `kept`, which ends it.
        if (!held || !usableAnswer(r))
            continue;
        const Roi used = regions[i] ? *regions[i] : *held;
        // A slid answer is thrown away and the track keeps its old region and result. This is
        // checked only when there are at least two tracks.
        if (t.res && snapshot.size() >= 2 && slid(t, *r, moves)) {
            if (t.slides >= kMaxSlides) {
                t.slides = 0;
                continue;
            }
            t.slides += 1;
            kept.push_back(snapshot[i]);
            continue;
        }
        t.slides = 0;
        if (regions[i]) {
            if (takeAlong(t, *held, used, r))
                givenBack.push_back(t.id);
        } else {
            t.roi = steadyRoi(used, region(*r));
            // While the region holds still, the older mask result stays in use, so the area hidden
            // from the other tracks does not change with every answer.
            if (!t.maskRes || *t.roi != *held)
                t.maskRes = r;
        }
        t.prevRes = t.res;
        t.prevRoi = held;
        t.res = r;
        kept.push_back(snapshot[i]);
    }
    // Waits until the loop has updated all kept tracks, since the masks for the new runs are built
    // from their current state.
    if (!givenBack.empty())
        answerGivenBack(kept, givenBack);
    kept = ghostFilter(kept);
    tracks = dedup(kept, time);
    for (const auto& t : snapshot) {
        const bool alive = std::any_of(tracks.begin(), tracks.end(), [&](const auto& k) { return k->id == t->id; });
        // A face-seeded track lost soon after birth leaves a strike at its face: one born at 4.0
        // and gone by 4.6 does, one gone at 5.2 does not.
        if (!alive && t->hasFace && time - t->born < kYoungLoss)
            strike(time, t->faceX, t->faceY, t->faceSize);
    }
}

std::vector<std::vector<std::uint8_t>> MultiPose::othersMasks(const std::vector<std::shared_ptr<PTrack>>& list,
                                                               std::vector<bool>& has) const {
    has.assign(list.size(), false);
    // With fewer than two tracks the mask list is empty, so callers must test has[i] before
    // indexing it.
    if (list.size() < 2)
        return {};
    std::vector<std::shared_ptr<PRes>> results;
    for (const auto& t : list)
        results.push_back(t->maskRes ? t->maskRes : t->res);
    return otherMasks(maskResults(results), height, width, has, maskMargin);
}

void MultiPose::answerGivenBack(const std::vector<std::shared_ptr<PTrack>>& list, const std::vector<std::int32_t>& ids) {
    std::vector<bool> has;
    const std::vector<std::vector<std::uint8_t>> masks = othersMasks(list, has);
    for (std::size_t i = 0; i < list.size(); ++i) {
        PTrack& t = *list[i];
        if (!t.roi || std::find(ids.begin(), ids.end(), t.id) == ids.end())
            continue;
        // An answer the region no longer gives keeps the one from the carried region.
        std::shared_ptr<PRes> r = models.landmarks(*t.roi, has[i] ? &masks[i] : nullptr);
        if (usableAnswer(r))
            t.res = std::move(r);
    }
}

// Detects a region flipping back and forth. With a held size of 400 the tolerance is 8 pixels:
// after a move of (50, 0), a move of (-45, 3) leaves (5, 3), about 5.8 long, and counts as a
// return. The track then gets its earlier region and mask back, and true tells the caller to ask
// the landmark model again there.
bool MultiPose::takeAlong(PTrack& track, const Roi& held, const Roi& carried, const std::shared_ptr<PRes>& answer) {
    const Pt move{carried.cx - held.cx, carried.cy - held.cy};
    // The region may have settled a little differently since the last move; what counts is that
    // this move takes it back by as much as that one took it away.
    const bool back = track.leftRoi && track.leftMask &&
                      std::hypot(move.x + track.leftMove.x, move.y + track.leftMove.y) <= kBack * held.size;
    // Both must be copied out before the left fields are overwritten below.
    const std::optional<Roi> returnRoi = back ? track.leftRoi : std::nullopt;
    const std::shared_ptr<PRes> returnMask = back ? track.leftMask : nullptr;
    track.leftRoi = held;
    track.leftMask = track.maskRes ? track.maskRes : track.res;
    track.leftMove = move;
    if (back) {
        track.roi = returnRoi;
        track.maskRes = returnMask;
        return true;
    }
    // The carried region keeps the place the move gave it: one built anew from the answer in it
    // would stop short of the move inside the hold's dead zone (the answer's body lags), and hold
    // there.
    track.roi = carried;
    track.maskRes = answer;
    return false;
}

void MultiPose::seedFromFaces(double time) {
    const std::vector<FaceF> list = faces;
    for (const FaceF& f : list) {
        // Seeding from faces stops once there are three tracks.
        if (tracks.size() > 2)
            break;
        const Face asFace{f.score, f.cx, f.cy, f.w, f.h};
        if (std::any_of(tracks.begin(), tracks.end(),
                        [&](const auto& t) { return covers(t->res->pts, asFace, kCoverFactor); }))
            continue;
        const double s = faceSize(f);
        const bool cooling = std::any_of(cools.begin(), cools.end(), [&](const Cool& c) {
            // The age is tested here as well because step() purges expired entries only after
            // seeding.
            return time - c.time < c.duration &&
                   std::hypot(static_cast<double>(c.x - f.cx), static_cast<double>(c.y - f.cy)) < kCoolRadius * s;
        });
        if (cooling)
            continue;
        const Cool spot{time, f.cx, f.cy, kCoolTime};
        std::optional<Roi> roiOut;
        std::shared_ptr<PRes> r = seed(f, roiOut);
        if (!r || !roiOut || seedDup(*r)) {
            cools.push_back(spot);
            continue;
        }
        auto t = newTrack(time, *roiOut, r);
        t->hasFace = true;
        t->faceX = f.cx;
        t->faceY = f.cy;
        t->faceSize = s;
        const std::size_t before = tracks.size();
        std::vector<std::shared_ptr<PTrack>> grown = tracks;
        grown.push_back(t);
        tracks = dedup(grown, std::nullopt);
        // If the list did not grow, the seed gained nothing, so the spot cools and the same face
        // is not tried again at once.
        if (tracks.size() <= before)
            cools.push_back(spot);
    }
}

} // namespace body_multi
