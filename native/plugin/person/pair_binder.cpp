// The pair binder's per-frame step: crowd test, motion, overlap hold, face proposals, conflicts
// and commits, and the slots of the frame.
#include "person/pair_binder.h"

#include "person/stable_order.h"

#include <algorithm>
#include <cmath>

namespace ov::line_b {
namespace {

using ov::base::BodyObs;

double centreX(const ov::base::Rect& box) {
    return double(box.x) + 0.5 * double(box.w);
}

double boxArea(const ov::base::Rect& r) {
    return std::max(double(r.w), 0.0) * std::max(double(r.h), 0.0);
}

double overlapOfSmaller(const ov::base::Rect& a, const ov::base::Rect& b) {
    const double w = std::min(a.x + std::max(a.w, 0.0f), b.x + std::max(b.w, 0.0f)) - std::max(a.x, b.x);
    const double h = std::min(a.y + std::max(a.h, 0.0f), b.y + std::max(b.h, 0.0f)) - std::max(a.y, b.y);
    const double smaller = std::min(boxArea(a), boxArea(b));
    if (w <= 0 || h <= 0 || smaller <= 0)
        return 0.0;
    return w * h / smaller;
}

} // namespace

ov::base::Point bodyAnchor(const BodyObs& body) {
    const ov::base::BodyRegion& head = body.regions[0];
    if (head.present)
        return {head.cx, head.cy};
    return {body.bbox.x + 0.5f * body.bbox.w, body.bbox.y + 0.12f * body.bbox.h};
}

void PairBinder::crowdTest(const ov::base::FrameIdentity& identity, double now) {
    float tallest = 0.0f;
    for (const auto& p : identity.people)
        tallest = std::max(tallest, p.face.h);
    std::int32_t counted = 0;
    for (const auto& p : identity.people)
        if (p.face.h >= config_.minFaceHeight && p.face.h >= config_.relFaceHeight * tallest)
            ++counted;
    if (counted > config_.maxPeople) {
        clearSince_ = -1.0;
        if (crowdSince_ < 0)
            crowdSince_ = now;
        if (now - crowdSince_ + 0.000001 >= config_.crowdOn)
            paused_ = true;
    } else {
        crowdSince_ = -1.0;
        if (clearSince_ < 0)
            clearSince_ = now;
        if (paused_ && now - clearSince_ >= config_.crowdOff)
            paused_ = false;
    }
}

bool PairBinder::overlaps(const std::vector<const BodyObs*>& bodies) const {
    if (bodies.size() < 2)
        return false;
    for (const BodyObs* b : bodies)
        if (b->occluded)
            return true;
    for (std::size_t i = 0; i < bodies.size(); ++i)
        for (std::size_t j = i + 1; j < bodies.size(); ++j)
            if (overlapOfSmaller(bodies[i]->bbox, bodies[j]->bbox) > double(config_.overlapRatio))
                return true;
    return false;
}

PairFrame PairBinder::step(const ov::base::FrameIdentity& identity, const ov::base::FrameBody& frameBodies,
                           double now) {
    PairFrame frame;
    step(identity, frameBodies, now, frame);
    return frame;
}

void PairBinder::step(const ov::base::FrameIdentity& identity, const ov::base::FrameBody& frameBodies, double now,
                      PairFrame& frame) {
    frame.time = now;
    frame.crossing = false;
    frame.slots.clear();
    crowdTest(identity, now);
    frame.paused = paused_;

    // Body list: valid tracks, front to back, at most maxPeople.
    std::vector<const BodyObs*>& bodies = scratch_.bodies;
    bodies.clear();
    for (const BodyObs& b : frameBodies.bodies)
        if (b.track >= 0)
            bodies.push_back(&b);
    ov::base::stableOrder(bodies, [](const BodyObs* a, const BodyObs* b) { return a->depth < b->depth; });
    if (bodies.size() > std::size_t(std::max(config_.maxPeople, 0)))
        bodies.resize(std::size_t(std::max(config_.maxPeople, 0)));

    // Motion and jumps.
    for (const BodyObs* b : bodies) {
        const double c = centreX(b->bbox);
        auto [it, created] = tracks_.try_emplace(b->track);
        Track& t = it->second;
        if (created) {
            t.changedAt = now;
            t.centreX = c;
            t.lastMove = now;
        }
        const double dt = now - t.lastMove;
        if (dt <= 0.000001)
            continue;
        const double d = c - t.centreX;
        if (std::abs(d) > double(config_.jumpDistance) &&
            std::abs(d) / std::max(config_.minJumpDt, dt) > config_.jumpSpeed) {
            if (t.person != -2)
                t.changedAt = now;
            t.person = -2;
            t.pending = -2;
            t.suspect = false;
            t.pendingSince = -1.0;
            t.graceUntil = -1.0;
            t.velocity = 0.0;
        } else {
            t.velocity += (d / dt - t.velocity) * std::min(dt / config_.velocityTau, 1.0);
        }
        t.centreX = c;
        t.lastMove = now;
    }

    // Overlap and hold.
    bool held = false;
    if (overlaps(bodies)) {
        if (!frozen_) {
            snaps_.clear();
            for (const BodyObs* b : bodies) {
                const Track& t = tracks_.at(b->track);
                snaps_[b->track] = {t.centreX, t.velocity, now};
            }
        }
        lastOverlap_ = now;
        frozen_ = true;
        frame.crossing = true;
        held = true;
    } else if (now - lastOverlap_ < config_.overlapHold) {
        held = true;
    } else if (frozen_) {
        frozen_ = false;
        for (const BodyObs* b : bodies) {
            Track& t = tracks_.at(b->track);
            t.graceUntil = now + config_.grace;
            t.pending = -2;
            t.pendingSince = -1.0;
        }
    }
    if (held && bodies.size() == 2)
        checkSwap(bodies, now);

    const std::size_t n = bodies.size();
    std::vector<std::int32_t>& want = scratch_.want;
    std::vector<bool>& has = scratch_.has;
    want.assign(n, -2);
    has.assign(n, false);
    if (!held)
        assignFaces(identity, bodies, want, has);
    for (const BodyObs* b : bodies)
        tracks_.at(b->track).lastSeen = now;

    // Proposals to changes.
    std::vector<std::int32_t>& next = scratch_.next;
    std::vector<bool>& changed = scratch_.changed;
    next.assign(n, -2);
    changed.assign(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        Track& t = tracks_.at(bodies[i]->track);
        next[i] = t.person;
        if (held || !has[i]) {
            t.pending = -2;
            t.pendingSince = -1.0;
        } else if (want[i] == t.person) {
            t.pending = -2;
            t.pendingSince = -1.0;
            t.graceUntil = -1.0;
            t.suspect = false;
        } else {
            if (want[i] != t.pending) {
                t.pending = want[i];
                t.pendingSince = now;
            }
            const double hold = (t.person == -2 || now < t.graceUntil) ? config_.bindHold : config_.switchHold;
            if (hold <= now - t.pendingSince + 0.000000001) {
                next[i] = want[i];
                changed[i] = true;
            }
        }
    }

    // Conflicts: a person claimed by two bodies.
    std::vector<std::int32_t>& candidate = scratch_.candidate;
    candidate.assign(n, -3);
    for (std::size_t i = 0; i < n; ++i) {
        if (!changed[i] || next[i] < 0)
            continue;
        for (std::size_t j = 0; j < n; ++j) {
            if (j == i)
                continue;
            const std::int32_t other = changed[j] ? next[j] : tracks_.at(bodies[j]->track).person;
            if (other != next[i])
                continue;
            if (!changed[j] && (!has[j] || want[j] != other)) {
                candidate[j] = tracks_.at(bodies[i]->track).person;
            } else {
                changed[i] = false;
                next[i] = tracks_.at(bodies[i]->track).person;
                break;
            }
        }
    }
    for (std::size_t j = 0; j < n; ++j) {
        if (candidate[j] == -3)
            continue;
        bool otherChanging = false;
        for (std::size_t i = 0; i < n; ++i)
            otherChanging |= i != j && changed[i];
        if (otherChanging) {
            next[j] = candidate[j];
            changed[j] = true;
        }
    }

    // Commit.
    for (std::size_t i = 0; i < n; ++i) {
        if (!changed[i])
            continue;
        if (next[i] >= 0) {
            for (auto& [id, other] : tracks_) {
                const bool selected =
                    std::any_of(bodies.begin(), bodies.end(), [id = id](const BodyObs* b) { return b->track == id; });
                if (!selected && other.person == next[i])
                    other.person = -2;
            }
        }
        Track& t = tracks_.at(bodies[i]->track);
        if (t.person != next[i]) {
            t.person = next[i];
            t.changedAt = now;
        }
        t.pending = -2;
        t.pendingSince = -1.0;
        t.graceUntil = -1.0;
        t.suspect = false;
    }

    // Persons the tracker reports with a body.
    if (!held) {
        for (std::size_t i = 0; i < n; ++i) {
            Track& t = tracks_.at(bodies[i]->track);
            const std::int32_t id = bodies[i]->person;
            if (t.person != -2 || id < 0 || has[i])
                continue;
            bool taken = false;
            for (std::size_t j = 0; j < n; ++j)
                taken |= j != i && tracks_.at(bodies[j]->track).person == id;
            if (!taken) {
                t.person = id;
                t.changedAt = now;
            }
        }
    }

    // On a slow machine a body missed by one or two answers is unseen for seconds: it is gone when
    // it has been missed for long against the worker's pace, as on a fast machine.
    const double expiry = std::max(config_.trackExpiry, config_.trackExpiryGaps * frameBodies.answerGap);
    std::erase_if(tracks_, [&](const auto& entry) { return now - entry.second.lastSeen > expiry; });

    for (const BodyObs* b : bodies) {
        const Track& t = tracks_.at(b->track);
        PairSlot slot;
        slot.track = b->track;
        slot.person = t.suspect || paused_ ? -2 : t.person;
        slot.box = b->bbox;
        slot.anchor = bodyAnchor(*b);
        slot.held = held;
        slot.inGrace = now < t.graceUntil;
        slot.suspect = t.suspect;
        slot.age = now - t.changedAt;
        frame.slots.push_back(slot);
    }
    std::sort(frame.slots.begin(), frame.slots.end(),
              [](const PairSlot& a, const PairSlot& b) { return centreX(a.box) < centreX(b.box); });
}

void PairBinder::checkSwap(const std::vector<const BodyObs*>& bodies, double now) {
    const auto snapA = snaps_.find(bodies[0]->track), snapB = snaps_.find(bodies[1]->track);
    if (snapA == snaps_.end() || snapB == snaps_.end())
        return;
    const auto predict = [&](const Snap& s) { return std::clamp(s.centreX + s.velocity * (now - s.at), 0.0, 1.0); };
    const double pA = predict(snapA->second), pB = predict(snapB->second);
    if (std::abs(pA - pB) < 0.05)
        return;
    const double cA = centreX(bodies[0]->bbox), cB = centreX(bodies[1]->bbox);
    if ((std::abs(cA - pA) + std::abs(cB - pB)) * double(config_.swapRatio) <= std::abs(cA - pB) + std::abs(cB - pA))
        return;
    Track& a = tracks_.at(bodies[0]->track);
    Track& b = tracks_.at(bodies[1]->track);
    if (a.person >= 0 || b.person >= 0) {
        a.suspect = true;
        b.suspect = true;
    }
}

void PairBinder::assignFaces(const ov::base::FrameIdentity& identity, const std::vector<const BodyObs*>& bodies,
                             std::vector<std::int32_t>& want, std::vector<bool>& has) const {
    Assignment& a = scratch_.assignment;
    std::vector<const ov::base::PersonObs*>& faces = a.faces;
    faces.clear();
    for (const auto& p : identity.people)
        if (p.stable && p.conf >= config_.minFaceConf && p.person != -2)
            faces.push_back(&p);
    if (faces.empty() || bodies.empty() || faces.size() > 4 || bodies.size() > 4)
        return;
    a.cost.assign(faces.size() * bodies.size(), -1.0);
    for (std::size_t f = 0; f < faces.size(); ++f)
        for (std::size_t b = 0; b < bodies.size(); ++b) {
            const ov::base::Rect& face = faces[f]->face;
            const ov::base::Rect& box = bodies[b]->bbox;
            const double cx = double(face.x) + double(face.w) / 2.0, cy = double(face.y) + double(face.h) / 2.0;
            const double bx = box.x, by = box.y, bw = box.w, bh = box.h;
            if (cx < bx || cx > bx + bw || cy < by - 0.05 * bh || cy > by + 0.5 * bh)
                continue;
            const ov::base::Point anchor = bodyAnchor(*bodies[b]);
            a.cost[f * bodies.size() + b] = std::hypot(cx - double(anchor.x), cy - double(anchor.y));
        }
    a.path.assign(faces.size(), -1);
    a.best.assign(faces.size(), -1);
    a.taken.assign(bodies.size(), false);
    a.bodies = bodies.size();
    a.bestCount = 0;
    a.bestCost = 0.0;
    a.haveBest = false;
    a.visit(0, 0, 0.0);
    for (std::size_t f = 0; f < faces.size(); ++f) {
        if (a.best[f] < 0)
            continue;
        want[std::size_t(a.best[f])] = faces[f]->person;
        has[std::size_t(a.best[f])] = true;
    }
}

void PairBinder::Assignment::visit(std::size_t f, std::size_t count, double total) {
    if (f == faces.size()) {
        if (!haveBest || count > bestCount || (count == bestCount && total < bestCost)) {
            best = path;
            bestCount = count;
            bestCost = total;
            haveBest = true;
        }
        return;
    }
    path[f] = -1;
    visit(f + 1, count, total);
    for (std::size_t b = 0; b < bodies; ++b) {
        if (taken[b])
            continue;
        const double c = cost[f * bodies + b];
        if (c < 0)
            continue;
        taken[b] = true;
        path[f] = int(b);
        visit(f + 1, count + 1, total + c);
        taken[b] = false;
    }
    path[f] = -1;
}

} // namespace ov::line_b
