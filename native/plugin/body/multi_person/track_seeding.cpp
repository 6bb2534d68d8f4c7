// How new people enter the tracker: a body seeded below a face, the duplicate test of a seeded
// body, and person boxes confirmed by two landmark passes and a chain of plausibility rules.

#include "body/multi_person/multi_pose.h"
#include "body/multi_person/skeleton_measures.h"
#include "body/multi_person/tracker_masks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace body_multi {
namespace {

constexpr int kSeedCrop = 448;
constexpr double kKeepRadius = 0.9;
constexpr double kSeedMatch = 1.5;
// The most a seeded body's axis may turn from upright (radians): a quarter turn.
constexpr double kMaxSeedTilt = std::numbers::pi / 2;
constexpr double kProbeMinScore = 0.4;
// A waiting box counts as the same person when the overlap exceeds kPendIou and it was seen less
// than kPendTime ago.
constexpr double kPendIou = 0.3;
constexpr double kPendTime = 0.55;

// Boxes are left, top, right, bottom. Clamping at zero makes disjoint boxes give 0, and two empty
// boxes give 0 instead of a division by zero. Two 10 x 10 boxes shifted by 5 along one side give
// 50 / 150 = 0.33, just enough for kPendIou.
double boxIou(const std::array<double, 4>& a, const std::array<double, 4>& b) {
    const double iw = std::max(0.0, std::min(a[2], b[2]) - std::max(a[0], b[0]));
    const double ih = std::max(0.0, std::min(a[3], b[3]) - std::max(a[1], b[1]));
    const double inter = iw * ih;
    const double uni = (a[2] - a[0]) * (a[3] - a[1]) + (b[2] - b[0]) * (b[3] - b[1]) - inter;
    return uni > 0 ? inter / uni : 0.0;
}

// Maps a crop position to the frame through m, the two rows of an affine matrix stored one after
// the other.
Pt apply(const double* m, double u, double v) {
    return {m[0] * u + m[1] * v + m[2], m[3] * u + m[4] * v + m[5]};
}

std::vector<std::shared_ptr<PRes>> resultsOf(const std::vector<std::shared_ptr<PTrack>>& tracks) {
    std::vector<std::shared_ptr<PRes>> out;
    out.reserve(tracks.size());
    for (const auto& t : tracks)
        out.push_back(t->res);
    return out;
}

bool present(const std::shared_ptr<PRes>& r) {
    return r && r->presence >= 0.5 && r->pts.size() >= 39;
}

} // namespace

// Hides the known people, looks for a detection near the face, and runs the landmarks in its
// region or in an upright one below the face. On failure it returns null and leaves roiOut
// untouched.
std::shared_ptr<PRes> MultiPose::seed(const FaceF& face, std::optional<Roi>& roiOut) {
    const double s = std::max(face.w, face.h);
    const double fx = face.cx;
    const double fy = face.cy;
    std::vector<std::uint8_t> mask;
    const bool masked = !tracks.empty();
    if (masked) {
        // The circle around the new face is cut out of the known people's masks; otherwise a face
        // close to a tracked person could be blacked out by that person's grown mask.
        const Keep keep{face.cx, face.cy, kKeepRadius * s};
        mask = maskKnown(maskResults(resultsOf(tracks)), height, width, &keep);
    }
    // The crop is at most nine face sizes wide and centred 2.6 below the face, where the body is
    // expected. A face of 100 in a 1920 x 1080 frame gives a side of 900, from 190 above the face
    // centre to 710 below it.
    const double side = std::min(1.2 * std::max(height, width), 9 * s);
    const float tx = face.cx - static_cast<float>(side / 2);
    const float ty = face.cy + static_cast<float>(2.6 * s) - static_cast<float>(side / 2);
    const double m[6] = {side / kSeedCrop, 0, tx, 0, side / kSeedCrop, ty};
    const std::vector<Det> dets = models.detectCrop(m, kSeedCrop, masked ? &mask : nullptr);

    const Det* best = nullptr;
    double bestRatio = std::numeric_limits<double>::infinity();
    for (const Det& d : dets) {
        const Pt c =
            apply(m, static_cast<double>(d.box[0] + d.box[2]) / 2.0, static_cast<double>(d.box[1] + d.box[3]) / 2.0);
        // Measured in face sizes, so kSeedMatch means the same for near and distant faces.
        const double ratio = distance(c, {face.cx, face.cy}) / s;
        if (ratio < bestRatio) {
            bestRatio = ratio;
            best = &d;
        }
    }
    // The matched detection's region, unless its axis puts the head below the hips: that is no body
    // standing under this face (the detector turns a man behind a podium and a microphone that
    // way, and the landmarks fitted in such a region put his hips above his shoulders, so the ghost
    // filter drops the track at once); the upright region below the face serves instead.
    std::optional<Roi> detected;
    if (best && bestRatio < kSeedMatch)
        detected = roiFromPoints(apply(m, best->kp[0][0], best->kp[0][1]), apply(m, best->kp[1][0], best->kp[1][1]),
                                 1.25);
    // The fallback region is centred 3.2 face sizes below the face with its scale point on the
    // face, which gives angle 0 and a side of 2 x 1.25 x 3.2 = 8 face sizes.
    const Roi roi = bounded(detected && std::abs(detected->angle) <= kMaxSeedTilt
                                ? *detected
                                : roiFromPoints({fx, fy + 3.2 * s}, {fx, fy}, 1.25));
    std::shared_ptr<PRes> r = models.landmarks(roi, masked ? &mask : nullptr);
    // The landmarks may have settled on someone else in the region, so the head must still match
    // the face. roiOut gets the region derived from the result, not the one just used.
    if (present(r) && covers(r->pts, Face{face.score, face.cx, face.cy, face.w, face.h}, 2.0)) {
        roiOut = region(*r);
        return r;
    }
    return nullptr;
}

bool MultiPose::seedDup(const PRes& r) {
    for (const auto& t : tracks) {
        const PRes& u = *t->res;
        const double d = distance(shoulderMid(r.pts), shoulderMid(u.pts));
        // The shoulder middles must be closer than the narrower of the two shoulder widths: with
        // widths 80 and 50, less than 50. This also spares distant pairs the mask comparison.
        if (!(d < std::min(std::max(1.0, shoulderWidth(r.pts)), std::max(1.0, shoulderWidth(u.pts)))))
            continue;
        if (bothSegmented(r, u) && static_cast<double>(maskOverlap(r.mask, u.mask)) / std::max(1, r.maskArea) > 0.5)
            return true;
    }
    return false;
}

std::vector<MultiPose::Found> MultiPose::probeYolo(const std::vector<std::shared_ptr<PRes>>& known, double sizeRatio,
                                                   bool useMask) {
    std::vector<std::array<double, 4>> knownBoxes;
    double smallestScale = std::numeric_limits<double>::infinity();
    for (const auto& k : known) {
        knownBoxes.push_back(kpBox(k->pts, k->vis.empty() ? nullptr : &k->vis));
        smallestScale = std::min(smallestScale, bodyScale(k->pts));
    }
    std::vector<std::uint8_t> mask;
    const bool masked = useMask && !known.empty();
    if (masked)
        mask = maskKnown(maskResults(known), height, width, nullptr);
    const std::vector<std::uint8_t>* maskArg = masked ? &mask : nullptr;
    // With the known people blacked out, a box that still appears beside one of them is more
    // likely another person, so more overlap is tolerated.
    const double limit = masked ? 0.7 : 0.4;

    std::vector<Found> found;
    bool sharpKnown = false;
    double sk = 0;
    for (const YDet& y : models.yolox(maskArg)) {
        if (y.score < kProbeMinScore)
            continue;
        const auto& b = y.box;
        const double w = b[2] - b[0];
        const double h = b[3] - b[1];
        if (std::any_of(knownBoxes.begin(), knownBoxes.end(), [&](const auto& k) { return boxIou(b, k) > limit; }))
            continue;
        const Pt centre{(b[0] + b[2]) / 2, (b[1] + b[3]) / 2};
        // An upright region around the box, with a side of 2 x 1.25 x 1.1 / 2.5 = 1.1 times the
        // longer box side: a 200 x 400 box gives 440.
        const Roi first = bounded(roiFromPoints(centre, {centre.x, centre.y - 1.1 * std::max(w, h) / 2.5}, 1.25));
        const std::shared_ptr<PRes> r1 = models.landmarks(first, maskArg);
        if (!present(r1))
            continue;
        // The second pass runs in the region the first skeleton gives, and the rules below judge
        // only this second result.
        const std::shared_ptr<PRes> r = models.landmarks(region(*r1), maskArg);
        if (!present(r))
            continue;
        // Landmarks that slipped to a neighbour have their shoulder middle outside the box that
        // started the search.
        const Pt neck = shoulderMid(r->pts);
        if (neck.x < b[0] || neck.x > b[2] || neck.y < b[1] || neck.y > b[3])
            continue;
        // Compared with the smallest known person: at a ratio of 0.4 and a smallest scale of 100,
        // bodies below 40 are dropped. With nobody known there is no size limit.
        if (!known.empty() && smallestScale * sizeRatio > bodyScale(r->pts))
            continue;
        // The same measure as the upside-down test of ghostFilter, applied here before the body
        // can become a track.
        if (neck.y - hipMid(r->pts).y > 0.25 * std::max({torsoLength(r->pts), shoulderWidth(r->pts), 1.0}))
            continue;
        if (std::any_of(known.begin(), known.end(), [&](const auto& k) { return samePerson(r->pts, k->pts); }))
            continue;
        bool covered = false;
        for (const auto& k : known) {
            // hasMask is tested first so that a known person without a mask does not raise
            // missingSegmentation for each candidate.
            if (!k->hasMask || !bothSegmented(*k, *r))
                continue;
            if (static_cast<double>(maskOverlap(k->mask, r->mask)) / std::max(1, r->maskArea) > 0.75) {
                covered = true;
                break;
            }
        }
        if (covered)
            continue;
        if (!known.empty()) {
            // The sharpest known person sets the standard, computed once and only when a candidate
            // gets this far. If that is 10, a candidate below 3 is dropped.
            if (!sharpKnown) {
                for (const auto& k : known)
                    sk = std::max(sk, models.sharp(k->pts));
                sharpKnown = true;
            }
            if (0.3 * sk > models.sharp(r->pts))
                continue;
        }
        found.push_back({region(*r), r, b});
    }
    return found;
}

// A box becomes a track only on its second sighting: the first leaves a Pend with one hit, and an
// overlapping box soon enough afterwards confirms it.
void MultiPose::seedYolo(double time) {
    const std::vector<Found> found = probeYolo(resultsOf(tracks), 0.4, true);
    std::vector<Pend> renewed;
    for (const Found& f : found) {
        const bool seen = std::any_of(pends.begin(), pends.end(), [&](const Pend& p) {
            return boxIou(p.box, f.box) > kPendIou && time - p.time < kPendTime;
        });
        std::int32_t e = 0;
        if (seen)
            for (const Pend& p : pends)
                if (boxIou(p.box, f.box) > kPendIou)
                    e = std::max(e, p.hits);
        if (seen && e > 0) {
            // The size is read anew for each box, so a pass that starts with two tracks adds one
            // at most. With three or more, a confirmed box keeps waiting with a growing hit count.
            if (tracks.size() > 2)
                renewed.push_back({time, f.box, e + 1});
            else
                tracks.push_back(newTrack(time, f.roi, f.res));
            continue;
        }
        renewed.push_back({time, f.box, 1});
    }
    // Only boxes found in this pass are carried over, so a person missed once has to be seen twice
    // again.
    pends = std::move(renewed);
}

} // namespace body_multi
