// Following people who moved further than their held region follows: the person-box pass, the
// matching of boxes to tracks that moves everyone least, the masks of the others that still lie on
// their own boxes, and the region taken anew from a track's box.

#include "body/multi_person/multi_pose.h"
#include "body/multi_person/skeleton_measures.h"
#include "body/multi_person/tracker_masks.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

namespace body_multi {
namespace {

// A track whose answer moved more than this share of its scale since its last result is checked
// against the person boxes: a still or slowly moving person stays in their held region. Moves are
// measured at the head (headMid): the landmark model finds a head where it is in any region that
// shows it, but places a body that the frame cuts off below the shoulders partly where the region
// expects it, so in a region the person moved out of the shoulders move by part of the move only.
constexpr double kFollowMove = 0.3;
// A box further than this many of a track's scales from its last place is not theirs.
constexpr double kFollowReach = 3.0;
// A region that follows a move goes along until a pass moves the answer's head by no more than this
// share of a scale (the head's own unsteadiness between passes), in at most this many passes.
constexpr double kSettled = 0.03;
constexpr int kFollowPasses = 3;
// Boxes the matching considers: the highest scores.
constexpr std::size_t kMostBoxes = 8;
constexpr double kMinBoxScore = 0.4;
// A mask lies on a box when at least this share of its cells is inside the box.
constexpr double kMaskOnBox = 0.5;

Pt centreOf(const std::array<double, 4>& b) {
    return {(b[0] + b[2]) / 2, (b[1] + b[3]) / 2};
}

bool inside(Pt p, const std::array<double, 4>& b) {
    return p.x >= b[0] && p.x <= b[2] && p.y >= b[1] && p.y <= b[3];
}

// A skeleton on a person box: the shoulder middle inside it, and across it no further from its
// middle than this share of its width.
constexpr double kOffMiddle = 0.25;
bool onBox(const std::vector<Pt>& pts, const std::array<double, 4>& b) {
    const Pt neck = shoulderMid(pts);
    return inside(neck, b) && std::abs(neck.x - (b[0] + b[2]) / 2) <= kOffMiddle * (b[2] - b[0]);
}

// The share of a quarter-resolution mask's cells whose centres lie inside `box` (frame pixels).
double shareOnBox(const std::vector<std::uint8_t>& mask, int width, int height, const std::array<double, 4>& box) {
    const int w4 = (width + 3) / 4;
    const int h4 = (height + 3) / 4;
    std::size_t set = 0;
    std::size_t in = 0;
    for (int y = 0; y < h4; ++y)
        for (int x = 0; x < w4; ++x) {
            const std::size_t i =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(w4) + static_cast<std::size_t>(x);
            if (i >= mask.size() || mask[i] == 0)
                continue;
            set += 1;
            if (inside({(x + 0.5) * 4, (y + 0.5) * 4}, box))
                in += 1;
        }
    return set == 0 ? 0.0 : static_cast<double>(in) / static_cast<double>(set);
}

// For each track the index of its box (none where no box is within reach), chosen so that the sum
// of the squared distances from the tracks' last places to their boxes, a track left without one
// counting its reach squared, is least. Any common move of everyone adds the same to every
// matching, so a picture that moved keeps each track on their own box however far it moved.
std::vector<std::optional<std::size_t>> matchBoxes(const std::vector<std::optional<Pt>>& from,
                                                   const std::vector<double>& reach, const std::vector<Pt>& boxes) {
    const std::size_t n = from.size();
    std::vector<std::optional<std::size_t>> best(n), current(n);
    std::vector<bool> taken(boxes.size(), false);
    double bestCost = std::numeric_limits<double>::infinity();
    const std::function<void(std::size_t, double)> visit = [&](std::size_t i, double cost) {
        if (cost >= bestCost)
            return;
        if (i == n) {
            bestCost = cost;
            best = current;
            return;
        }
        current[i].reset();
        visit(i + 1, cost + (from[i] ? reach[i] * reach[i] : 0.0));
        if (!from[i])
            return;
        for (std::size_t b = 0; b < boxes.size(); ++b) {
            const double d = distance(*from[i], boxes[b]);
            if (taken[b] || !(d < reach[i]))
                continue;
            taken[b] = true;
            current[i] = b;
            visit(i + 1, cost + d * d);
            current[i].reset();
            taken[b] = false;
        }
    };
    visit(0, 0.0);
    return best;
}

} // namespace

bool MultiPose::movedOrLost(const PTrack& track, const std::shared_ptr<PRes>& fresh) const {
    if (!usableAnswer(track.res))
        return false; // nothing to compare with (a track carried over from single mode)
    if (!usableAnswer(fresh))
        return true;
    const auto& old = track.res->pts;
    return distance(headMid(fresh->pts), headMid(old)) > kFollowMove * bodyScale(old);
}

void MultiPose::follow(const std::vector<std::shared_ptr<PTrack>>& snapshot, std::vector<std::shared_ptr<PRes>>& fresh,
                       std::vector<std::optional<Roi>>& regions) {
    std::vector<YDet> found = yoloEnabled ? models.yolox(nullptr) : std::vector<YDet>{};
    std::erase_if(found, [](const YDet& y) { return !(y.score >= kMinBoxScore); });
    std::stable_sort(found.begin(), found.end(), [](const YDet& a, const YDet& b) { return a.score > b.score; });
    if (found.size() > kMostBoxes)
        found.resize(kMostBoxes);

    const std::size_t n = snapshot.size();
    std::vector<std::optional<Pt>> from(n);
    std::vector<double> reach(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const PTrack& t = *snapshot[i];
        if (!t.roi || !usableAnswer(t.res))
            continue;
        const auto& pts = t.res->pts;
        from[i] = centreOf(kpBox(pts, t.res->vis.empty() ? nullptr : &t.res->vis));
        // A skeleton squeezed by a poor answer still reaches as far as its region is wide.
        reach[i] = kFollowReach * std::max(bodyScale(pts), t.roi->size / 4);
    }
    std::vector<Pt> centres;
    for (const YDet& y : found)
        centres.push_back(centreOf(y.box));
    const std::vector<std::optional<std::size_t>> boxOf = matchBoxes(from, reach, centres);

    // Whether each track's answer lies where the person is now: one that stayed (on its own box
    // where it has one), and, as the pass goes on, one just taken to the person's new place. An
    // answer made in a region the person moved out of shows them part way, and its segmentation
    // takes in whatever the old region now holds, often a neighbour's limbs; a mask held from before
    // the move lies where the person was. Either can still lie mostly on the person's box and
    // would black out the arm of whoever is being followed next to them.
    std::vector<bool> placed(n, false);
    for (std::size_t j = 0; j < n; ++j)
        placed[j] = usableAnswer(fresh[j]) && !movedOrLost(*snapshot[j], fresh[j]) &&
                    (!boxOf[j] || onBox(fresh[j]->pts, found[*boxOf[j]].box));
    // The mask each track hides itself from the others with now: its answer where it is now, kept
    // only while it lies on the track's own box.
    const auto maskOf = [&](std::size_t j) -> const PRes* {
        const PRes* r = placed[j] ? fresh[j].get() : nullptr;
        if (!r || !r->hasMask)
            return nullptr;
        if (!boxOf[j])
            return r;
        return shareOnBox(r->mask, width, height, found[*boxOf[j]].box) >= kMaskOnBox ? r : nullptr;
    };

    for (std::size_t i = 0; i < n; ++i) {
        const PTrack& t = *snapshot[i];
        if (!t.roi || !usableAnswer(t.res))
            continue;
        const std::optional<std::array<double, 4>> box =
            boxOf[i] ? std::optional<std::array<double, 4>>(found[*boxOf[i]].box) : std::nullopt;
        const bool moved = movedOrLost(t, fresh[i]);
        // An answer that stayed but lies off the track's own box took someone who moved into the
        // region: the person is looked for at their box.
        const bool strayed = !moved && box && !onBox(fresh[i]->pts, *box);
        if (!moved && !strayed)
            continue;
        std::vector<MaskTrack> people;
        bool anyMask = false;
        for (std::size_t j = 0; j < n; ++j) {
            const PRes* shown = usableAnswer(fresh[j]) ? fresh[j].get() : snapshot[j]->res.get();
            const PRes* hides = j == i ? nullptr : maskOf(j);
            anyMask = anyMask || hides;
            people.push_back({hides ? &hides->mask : nullptr, shown->pts});
        }
        std::vector<bool> has;
        std::vector<std::vector<std::uint8_t>> masks;
        if (anyMask)
            masks = otherMasks(people, height, width, has, maskMargin);
        const std::vector<std::uint8_t>* mask = anyMask && has[i] ? &masks[i] : nullptr;

        std::optional<Answer> taken;
        if (usableAnswer(fresh[i]) && !strayed) {
            // One that went along with someone else is looked for at the box instead.
            Answer along = followMove(*t.roi, t.res, fresh[i], mask);
            if (!box || onBox(along.res->pts, *box))
                taken = std::move(along);
        }
        if (!taken && box) {
            // The box's own region finds the person; a region as large as the held one, taken
            // along to them, answers with a whole skeleton where the box's region shows less.
            taken = fromBox(*box, mask);
            if (taken) {
                const Answer along = followMove(*t.roi, t.res, taken->res, mask);
                if (along.res != taken->res && onBox(along.res->pts, *box))
                    taken = along;
            }
        }
        if (!taken || (box && !onBox(taken->res->pts, *box)))
            continue;
        fresh[i] = taken->res;
        regions[i] = taken->roi;
        placed[i] = true;
    }
}

MultiPose::Answer MultiPose::followMove(const Roi& held, const std::shared_ptr<PRes>& last,
                                        const std::shared_ptr<PRes>& fresh, const std::vector<std::uint8_t>* mask) {
    // The answer in a region the person has moved within lies between where they were and where
    // they are: the region goes along by what the answer's head moved, until a pass moves it no
    // further.
    Answer best{held, fresh};
    Pt before = headMid(last->pts);
    const double settled = kSettled * bodyScale(last->pts);
    for (int pass = 0; pass < kFollowPasses; ++pass) {
        const Pt now = headMid(best.res->pts);
        const Pt step{now.x - before.x, now.y - before.y};
        if (std::hypot(step.x, step.y) <= settled)
            break;
        const Roi moved = bounded(Roi{best.roi.cx + step.x, best.roi.cy + step.y, best.roi.size, best.roi.angle});
        const std::shared_ptr<PRes> r = models.landmarks(moved, mask);
        if (!usableAnswer(r))
            break;
        before = now;
        best = {moved, r};
    }
    return best;
}

std::optional<MultiPose::Answer> MultiPose::fromBox(const std::array<double, 4>& b,
                                                    const std::vector<std::uint8_t>* mask) {
    const Pt c = centreOf(b);
    const double side = std::max(b[2] - b[0], b[3] - b[1]);
    const std::shared_ptr<PRes> first =
        models.landmarks(bounded(roiFromPoints(c, {c.x, c.y - 1.1 * side / 2.5}, 1.25)), mask);
    if (!usableAnswer(first))
        return std::nullopt;
    const Roi roi = region(*first);
    const std::shared_ptr<PRes> r = models.landmarks(roi, mask);
    if (!usableAnswer(r))
        return std::nullopt;
    return Answer{roi, r};
}

} // namespace body_multi
