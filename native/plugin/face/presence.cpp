/*
 * Decides from each analysed frame's face boxes whether nobody, one person or a group is in view,
 * and which box is the main face. A worker's boxes enter through the gate, which refuses frames
 * that come out of turn, scales the rest to a common size and runs the state machine under its
 * mutex. The machine pairs boxes with tracks, lets the main-face choice pick one, and derives the
 * state from the other moving faces. The gate caches the outcome; a reader gets a copy whose
 * freshness is worked out at the time of the read, and the portrait weight ramps from such a copy.
 */
#include "face/presence.h"

#include <algorithm>
#include <cmath>

namespace ov_live {
namespace {

// Serves twice: a longer gap between feeds counts as a pause in update, and it is the shortest
// time a status stays fresh.
constexpr double kFreshSeconds = 1.5;
// Caps both the feed interval and the delivery delay, so neither can stretch freshness without
// bound.
constexpr double kFreshCadenceSeconds = 5.0;

float centreDistance(const Box& a, const Box& b) {
    return std::hypot((a[0] + a[2] / 2.0f) - (b[0] + b[2] / 2.0f), (a[1] + a[3] / 2.0f) - (b[1] + b[3] / 2.0f));
}

// The first box with the greatest face size among boxes of size > 0, or -1.
std::int32_t largestBox(const std::vector<Box>& boxes) {
    std::int32_t best = -1;
    float bestSize = 0.0f;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const float size = faceSize(boxes[i]);
        if (size > bestSize) {
            bestSize = size;
            best = static_cast<std::int32_t>(i);
        }
    }
    return best;
}

} // namespace

float faceSize(const Box& b) {
    return std::max(b[2], b[3]);
}

// With sizes 100 and 50 the centres may be up to 80 apart; with 100 and 30 the match fails at any
// distance. The distance is written even when the match fails. Two empty boxes at one place would
// match, so callers filter by size first.
bool boxesMatch(const Box& b, const Box& reference, float* distance) {
    const float large = std::max(faceSize(b), faceSize(reference));
    const float small = std::min(faceSize(b), faceSize(reference));
    const float d = centreDistance(b, reference);
    if (distance)
        *distance = d;
    return d <= 0.8f * large && small >= 0.4f * large;
}

// ---------------------------------------------------------------------------------------------
// MainFace

std::int32_t MainFace::match(const std::vector<Box>& boxes, const Box& reference) {
    std::int32_t best = -1;
    float bestDistance = 0.0f;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // Written as a negation so that a NaN size is skipped as well.
        if (!(faceSize(boxes[i]) > 0.0f))
            continue;
        float d = 0.0f;
        if (!boxesMatch(boxes[i], reference, &d))
            continue;
        // The test on best is needed because bestDistance starts at 0; on equal distances the
        // lower index stays.
        if (best < 0 || d < bestDistance) {
            best = static_cast<std::int32_t>(i);
            bestDistance = d;
        }
    }
    return best;
}

// Follows the known face by position first, and lets a clearly larger one take over after a
// second. Only when the known face is not matched does it wait, then choose afresh by size. A
// result of -1 can leave valid set, with box holding the last known place.
std::int32_t MainFace::pick(const std::vector<Box>& boxes, double now) {
    const std::int32_t m = valid ? match(boxes, box) : -1;
    if (m >= 0) {
        // Updated before the challenger test below, so that sizes are compared within the same
        // frame.
        box = boxes[static_cast<std::size_t>(m)];
        lastSeen = now;
        std::int32_t c = -1;
        float cSize = 0.0f;
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            if (static_cast<std::int32_t>(i) == m)
                continue;
            const float size = faceSize(boxes[i]);
            if (size > cSize) {
                cSize = size;
                c = static_cast<std::int32_t>(i);
            }
        }
        // A main face of size 100 is challenged only by one of at least 125. A single frame
        // without such a rival ends the challenge.
        if (c < 0 || cSize < 1.25f * faceSize(box)) {
            challenging = false;
            return m;
        }
        const Box& candidate = boxes[static_cast<std::size_t>(c)];
        // The rival counts as the same one while its centre stays within 0.8 of the larger of its
        // old and new sizes; a different rival restarts the one-second clock.
        const float reach = 0.8f * std::max({challenger[2], challenger[3], cSize});
        if (!(challenging && centreDistance(candidate, challenger) <= reach)) {
            challengerSince = now;
            challenging = true;
        }
        // Follows the rival each frame, so the reach limits its movement between frames and not
        // since the challenge began.
        challenger = candidate;
        if (now - challengerSince < 1.0)
            return m;
        box = candidate;
        challenging = false;
        return c;
    }
    challenging = false;
    // For half a second after its last sighting nobody replaces the main face, so a brief
    // detection gap does not hand the role over.
    if (valid && now - lastSeen < 0.5)
        return -1;
    if (now >= rememberUntil)
        rememberedSize = 0.0f;
    // A main face of size 200 last seen at 5 s is remembered until 15 s, and a replacement must
    // measure at least 80. If a replacement of 100 is then lost too, the larger memory stands
    // until it expires.
    if (valid && faceSize(box) >= rememberedSize && now - lastSeen < 10.0) {
        rememberedSize = faceSize(box);
        rememberUntil = lastSeen + 10.0;
    }
    const std::int32_t largest = largestBox(boxes);
    if (largest >= 0 && faceSize(boxes[static_cast<std::size_t>(largest)]) >= 0.4f * rememberedSize) {
        valid = true;
        box = boxes[static_cast<std::size_t>(largest)];
        lastSeen = now;
        return largest;
    }
    // Until the memory expires the old box stays valid, so a face reappearing there is matched at
    // the top without the size test.
    if (now >= rememberUntil)
        valid = false;
    return -1;
}

// A stale status, or one without faces, gives no guidance and the largest box wins. A fresh status
// that has faces but no main face yields -1 instead of a guess.
std::int32_t soloPick(const std::vector<Box>& boxes, const SoloStatus& status) {
    if (!status.fresh || status.faceCount == 0)
        return largestBox(boxes);
    if (!status.hasMain || !(faceSize(status.mainBox) > 0.0f))
        return -1;
    return MainFace::match(boxes, status.mainBox);
}

std::vector<Box> presenceBoxes(const std::vector<Box>& boxes, std::uint32_t width, std::uint32_t height,
                               std::vector<std::int32_t>* kept, std::uint32_t* presenceWidth,
                               std::uint32_t* presenceHeight) {
    const std::uint32_t longSide = std::max(width, height);
    // Frames are only shrunk: 1920x1080 is halved to 960x540, while a long side of 960 or less
    // keeps its size.
    const float scale = longSide < 961 ? 1.0f : 960.0f / static_cast<float>(longSide);
    std::vector<Box> out;
    if (kept)
        kept->clear();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box b{boxes[i][0] * scale, boxes[i][1] * scale, boxes[i][2] * scale, boxes[i][3] * scale};
        // Tested after scaling: in a 1920-wide frame a face of 50 pixels gives 37.5 and is
        // dropped, one of 51 gives 38.25 and stays.
        if (!(1.5f * faceSize(b) >= 38.0f))
            continue;
        out.push_back(b);
        if (kept)
            kept->push_back(static_cast<std::int32_t>(i));
    }
    if (presenceWidth)
        *presenceWidth = static_cast<std::uint32_t>(static_cast<float>(width) * scale + 0.5f);
    if (presenceHeight)
        *presenceHeight = static_cast<std::uint32_t>(static_cast<float>(height) * scale + 0.5f);
    return out;
}

// ---------------------------------------------------------------------------------------------
// SoloPresence

void SoloPresence::reset() {
    // The transition count and the track id counter are not cleared, so ids from before a reset
    // are not handed out again.
    if (state_ == kSolo)
        ++transitions_;
    state_ = kStale;
    tracks_.clear();
    mainFace_.valid = false;
    mainFace_.challenging = false;
    mainFace_.rememberUntil = 0.0;
    mainFace_.rememberedSize = 0.0f;
    groupLatched_ = false;
    groupSinceValid_ = false;
    groupSince_ = 0.0;
    hasLastFeed_ = false;
    hasLastActive_ = false;
    lastFeed_ = lastActive_ = lastOthers_ = 0.0;
    soloTrackId_ = 0;
    pausedTotal_ = 0.0;
    missing_ = 0.0;
}

// Everything after the second step runs on active time, which leaves out pauses. Indexes in the
// result refer to the boxes passed in.
SoloResult SoloPresence::update(double now, const std::vector<Box>& boxes, std::uint32_t width, std::uint32_t height) {
    // 1. A pause in the feed is not counted as time.
    if (hasLastFeed_ && now - lastFeed_ > kFreshSeconds) {
        // Feeds at 10 s and 14 s add the whole 4 s, so active time stands still and no track
        // expires over the gap. The pause still counts as a break in solo, even if this feed ends
        // solo again.
        pausedTotal_ += std::max(now - lastFeed_, 0.0);
        if (state_ == kSolo)
            ++transitions_;
        state_ = kStale;
    }
    lastFeed_ = hasLastFeed_ ? std::max(lastFeed_, now) : now;
    hasLastFeed_ = true;

    // 2. Active time.
    const double a = now - pausedTotal_;
    const double dt = hasLastActive_ ? std::max(a - lastActive_, 0.0) : 0.0;
    lastActive_ = a;
    hasLastActive_ = true;

    // 3. Expire tracks.
    std::erase_if(tracks_, [a](const Track& t) { return a - t.lastSeen > 2.0; });

    // 4. Candidates.
    struct Candidate {
        std::int32_t index;
        Box box;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        if (faceSize(boxes[i]) > 0.0f)
            candidates.push_back({static_cast<std::int32_t>(i), boxes[i]});

    // 5. Pair candidates with tracks, nearest first.
    struct Pair {
        float distance;
        // Both numbers are positions in candidates and tracks_, not in the caller's list, so
        // tracks must be expired before pairing.
        std::int32_t box;
        std::int32_t track;
    };
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        for (std::size_t j = 0; j < tracks_.size(); ++j) {
            float d = 0.0f;
            if (boxesMatch(candidates[i].box, tracks_[j].box, &d))
                pairs.push_back({d, static_cast<std::int32_t>(i), static_cast<std::int32_t>(j)});
        }
    }
    // Ties fall back to box and then track order, which makes the pairing repeatable.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
        if (x.distance != y.distance)
            return x.distance < y.distance;
        if (x.box != y.box)
            return x.box < y.box;
        return x.track < y.track;
    });
    std::vector<std::int32_t> trackOf(candidates.size(), -1);
    std::vector<bool> trackTaken(tracks_.size(), false);
    // Greedy: if A is 5 from track 1, and B is 8 from track 1 and 20 from track 2, A takes track 1
    // and B gets track 2.
    for (const Pair& p : pairs) {
        const std::size_t i = static_cast<std::size_t>(p.box), j = static_cast<std::size_t>(p.track);
        if (trackOf[i] >= 0 || trackTaken[j])
            continue;
        trackOf[i] = p.track;
        trackTaken[j] = true;
    }

    // 6. Update the tracks.
    struct Seen {
        std::int32_t index;
        std::int32_t id;
        bool moved;
        bool isStatic;
        Box box;
    };
    std::vector<Seen> seen;
    bool soloPresent = false;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (trackOf[i] < 0) {
            Track t;
            t.birthBox = t.box = candidates[i].box;
            t.firstSeen = t.lastSeen = a;
            // Ids start at 1, which leaves 0 to mean that no solo face has been confirmed yet.
            t.id = ++nextTrackId_;
            tracks_.push_back(t);
            trackOf[i] = static_cast<std::int32_t>(tracks_.size() - 1);
        }
        // Bound only after the push_back above, which may relocate the tracks.
        Track& t = tracks_[static_cast<std::size_t>(trackOf[i])];
        t.box = candidates[i].box;
        t.lastSeen = a;
        // Once set, moved stays set. For a birth size of 100 it takes a centre shift above 15 or a
        // size change above 10; measuring from the birth box lets slow drift add up.
        if (!t.moved) {
            const float birthSize = faceSize(t.birthBox);
            t.moved = centreDistance(t.box, t.birthBox) > 0.15f * birthSize ||
                      std::fabs(faceSize(t.box) - birthSize) > 0.1f * birthSize;
        }
        // Before 8 s an unmoved face is undecided: neither moved nor static.
        const bool isStatic = !t.moved && a - t.firstSeen >= 8.0;
        seen.push_back({candidates[i].index, t.id, t.moved, isStatic, t.box});
        if (soloTrackId_ != 0 && t.id == soloTrackId_)
            soloPresent = true;
    }

    // 7.-8.
    const float minSide = static_cast<float>(std::min(width, height));
    std::vector<Box> seenBoxes;
    for (const Seen& s : seen)
        seenBoxes.push_back(s.box);
    // Finds the current main face by the rule pick uses, so that the filter below cannot remove it
    // for sitting still.
    const std::int32_t m = mainFace_.valid ? MainFace::match(seenBoxes, mainFace_.box) : -1;

    // 9. A still picture is not chosen while a moving face of comparable size is in view.
    std::vector<std::size_t> choice;
    std::vector<Box> choiceBoxes;
    for (std::size_t k = 0; k < seen.size(); ++k) {
        bool skip = false;
        if (seen[k].isStatic && static_cast<std::int32_t>(k) != m) {
            const float size = faceSize(seen[k].box);
            // A still face of size 200 is skipped when a moving one of at least 80 is in view,
            // provided that one also reaches 3% of the frame's shorter side.
            skip = std::any_of(seen.begin(), seen.end(), [&](const Seen& r) {
                return r.moved && faceSize(r.box) >= 0.4f * size && faceSize(r.box) >= 0.03f * minSide;
            });
        }
        if (skip)
            continue;
        choice.push_back(k);
        choiceBoxes.push_back(seen[k].box);
    }

    // 10. Main face.
    SoloResult result;
    const std::int32_t p = mainFace_.pick(choiceBoxes, a);
    if (p >= 0) {
        // The pick indexes the filtered list; choice leads back to seen, whose index leads back to
        // the caller's box.
        const Seen& s = seen[choice[static_cast<std::size_t>(p)]];
        result.mainIndex = s.index;
        result.mainTrackId = s.id;
    }
    result.trackCount = static_cast<std::int32_t>(seen.size());
    for (const Seen& s : seen)
        result.tracks.push_back({s.index, s.id, s.box});

    // 11. Other faces that count against solo.
    bool ambiguous = false;
    if (mainFace_.valid && !seen.empty()) {
        const float mainSize = faceSize(mainFace_.box);
        for (const Seen& r : seen) {
            if (r.index == result.mainIndex)
                continue;
            const float size = faceSize(r.box);
            // Beside a main face of 100, another counts only from size 40 and with its centre at
            // least 80 away. While the main face is briefly lost, its last box is the reference.
            if (size < 0.4f * mainSize || size < 0.03f * minSide ||
                centreDistance(r.box, mainFace_.box) < 0.8f * mainSize)
                continue;
            if (r.moved) {
                // An unmoved face never counts as another person. An undecided one only raises
                // doubt when the confirmed solo face is gone and some other main face was picked.
                ++result.others;
            } else if (!r.isStatic && soloTrackId_ != 0 && !soloPresent && result.mainIndex >= 0) {
                ambiguous = true;
            }
        }
    }

    // 12. Group latch.
    if (result.others >= 1) {
        if (!groupSinceValid_) {
            groupSince_ = a;
            groupSinceValid_ = true;
        }
        lastOthers_ = a;
        // Others first seen at 20 s latch the group at 23 s; gaps of up to 0.5 s do not restart
        // the count.
        if (a - groupSince_ >= 3.0)
            groupLatched_ = true;
    } else if (groupSinceValid_) {
        const double q = a - lastOthers_;
        // A latched group needs 1.5 s without others to dissolve, so one person briefly hidden
        // does not end it.
        if ((groupLatched_ && q >= 1.5) || (!groupLatched_ && q > 0.5)) {
            groupSinceValid_ = false;
            groupLatched_ = false;
        }
    }
    result.group = groupLatched_;

    // 13. State.
    std::uint8_t next = kSolo;
    // Solo remains only if every doubt below fails. Other faces before the latch, or a latch whose
    // others are out of view, give unsure.
    if (result.trackCount == 0)
        next = kNone;
    else if (result.others > 0 && groupLatched_)
        next = kGroup;
    else if (result.mainIndex < 0 || groupLatched_ || result.others != 0)
        next = kUnsure;
    else if (ambiguous || mainFace_.challenging)
        next = kUnsure;
    // Solo implies a main face was picked, so the id stored here is a real one.
    if (next == kSolo)
        soloTrackId_ = result.mainTrackId;
    // A pause has already set the state to stale, so the same departure is not counted twice.
    if (next != kSolo && state_ == kSolo)
        ++transitions_;
    state_ = next;
    result.state = next;

    // 14. Absence of the face last confirmed solo.
    if (next == kSolo || soloPresent) {
        // The confirmed face resets the clock in whatever state it is seen.
        missing_ = 0.0;
        result.mainPresent = true;
    } else {
        result.mainPresent = false;
        if (soloTrackId_ != 0)
            missing_ += dt;
    }
    result.missingSeconds = missing_;
    result.transitions = transitions_;
    return result;
}

// ---------------------------------------------------------------------------------------------
// SoloGate

bool SoloGate::feed(Feeder feeder, std::uint64_t stamp, double now, const std::vector<Box>& boxes, std::uint32_t width,
                    std::uint32_t height, SoloResult* result, double delay) {
    SoloResult r;
    std::vector<std::int32_t> kept;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The stamp must be the generation read before the frame was analysed; results begun
        // before a reset are then refused.
        if (feeder == none || width == 0 || height == 0 || stamp != generation_)
            return false;
        // The preferred feeder takes over with its first feed. Until then the previously active
        // one is still accepted, so a change of preference leaves no gap.
        if (feeder == preferredFeeder_)
            activeFeeder_ = feeder;
        else if (feeder != activeFeeder_)
            return false;
        if (hasStatus_ && !(now > cached_.time))
            return false;

        std::uint32_t pw = 0, ph = 0;
        const std::vector<Box> scaled = presenceBoxes(boxes, width, height, &kept, &pw, &ph);
        const std::uint8_t before = presence_.state();
        r = presence_.update(now, scaled, pw, ph);

        SoloStatus s;
        s.fresh = false;
        s.state = r.state;
        s.groupLatched = r.group;
        s.faceCount = static_cast<std::uint32_t>(std::max(r.trackCount, 0));
        s.otherFaces = static_cast<std::uint32_t>(std::max(r.others, 0));
        s.hasMain = r.mainIndex >= 0;
        if (s.hasMain)
            s.mainBox = scaled[static_cast<std::size_t>(r.mainIndex)];
        s.mainId = r.mainTrackId;
        s.soloBreaks = static_cast<std::uint32_t>(std::max(r.transitions, 0));
        s.soloRestarted = r.state == kSolo && before != kSolo;
        s.mainPresent = r.mainPresent;
        s.nonSoloTime = r.missingSeconds;
        // Must be computed before cached_ is overwritten below, as it needs the previous feed's
        // time.
        s.feedInterval = hasStatus_ ? now - cached_.time : 0.0;
        // The finite check comes first because clamp would let NaN through.
        s.delay = std::isfinite(delay) ? std::clamp(delay, 0.0, kFreshCadenceSeconds) : 0.0;
        s.time = now;
        cached_ = s;
        hasStatus_ = true;
    }
    if (result) {
        // Turns positions among the kept boxes into the caller's: if boxes 0 and 2 survived, index
        // 1 becomes 2. The cached main box was read earlier, while the index still referred to the
        // scaled list.
        if (r.mainIndex >= 0)
            r.mainIndex = kept[static_cast<std::size_t>(r.mainIndex)];
        for (FaceTrack& t : r.tracks)
            t.index = kept[static_cast<std::size_t>(t.index)];
        *result = std::move(r);
    }
    return true;
}

SoloStatus freshStatus(const SoloStatus& stored, bool hasStatus, double now) {
    if (!hasStatus)
        return SoloStatus{};
    SoloStatus s = stored;
    // A slow render rate feeds the gate seldom: the status stays fresh for two of its own feed
    // intervals (at most kFreshCadenceSeconds each), so only a feeder that stopped makes it stale.
    // Its age runs from the capture, and a busy feeder delivers a capture as late as its analysis
    // took: that delay is added, or a status would lapse just before each next delivery.
    const double limit = std::max(kFreshSeconds, 2.0 * std::min(s.feedInterval, kFreshCadenceSeconds)) + s.delay;
    // An interval of 0.1 s with a delay of 0.2 s gives a limit of 1.7 s; 2 s with 0.5 s gives 4.5
    // s. A stale copy keeps its other fields, so readers must check fresh before relying on them.
    s.fresh = now - s.time <= limit;
    if (!s.fresh)
        s.state = kStale;
    return s;
}

SoloStatus SoloGate::status(double now) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return freshStatus(cached_, hasStatus_, now);
}

void SoloGate::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Raised under the same lock that clears the state, so no older frame can slip in between. The
    // preferred feeder is kept and must be the first to feed again.
    ++generation_;
    presence_.reset();
    cached_ = SoloStatus{};
    activeFeeder_ = none;
    hasStatus_ = false;
}

void SoloGate::setPreferredFeeder(Feeder feeder) {
    std::lock_guard<std::mutex> lock(mutex_);
    preferredFeeder_ = feeder;
}

std::uint64_t SoloGate::generation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

// ---------------------------------------------------------------------------------------------
// SoloWeights

float SoloWeights::stepPortrait(double now, bool liveSolo, const SoloStatus& status) {
    // An unsure state alone does not lower the weight; only a stale status or a latched group
    // does.
    const bool target = !liveSolo || (status.fresh && !status.groupLatched);
    if (!started) {
        started = true;
        lastStep = now;
        // The first step jumps straight to the target, with no ramp from the initial 0.
        portrait = target ? 1.0f : 0.0f;
    } else {
        // A step of 0.03 s moves the weight by 0.1. A one-second stall is held to 0.5, and a clock
        // that goes back gives 0.
        const double step = std::clamp((now - lastStep) / 0.3, 0.0, 0.5);
        lastStep = std::max(lastStep, now);
        portrait = target ? std::min(portrait + static_cast<float>(step), 1.0f)
                          : std::max(portrait - static_cast<float>(step), 0.0f);
    }
    output[0] = portrait;
    return portrait;
}

} // namespace ov_live
