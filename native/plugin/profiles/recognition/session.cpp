// One session step: pairing faces with tracks, ageing and inheritance, quality split, scoring and
// voting, one track per person, and the steadied output.

#include "profiles/recognition/session.h"

#include "profiles/recognition/alignment.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace rr {
namespace {

// Turns the faces of each step into a steady identity per face. step() pairs faces with tracks by
// distance and size, ages the tracks left over, opens tracks for unpaired faces, then scores the
// usable faces and passes each score to vote(). onePerPerson() runs after the votes, so it settles
// the identities they leave. An identity of 0 or more is a person index, -1 a stranger and -9
// undecided. The public scale is read during step(), so it must be set beforehand.
constexpr int32_t kMaxMissed = 3;
constexpr double kGoneSeconds = 1.5;
constexpr double kInheritRadius = 1.5;
constexpr int32_t kSlowSwitchVotes = 8;
constexpr int32_t kStrangerVotes = 15;

double faceSize(const FaceIn& f) {
    return std::max(f.w, f.h);
}

void clearSwitch(Track& t) {
    t.switchCandidate = -9;
    t.switchVotes = 0;
    t.weakVotes = 0;
}

} // namespace

std::vector<Out> Session::step(double t, const std::vector<FaceIn>& faces) {
    struct Pair {
        size_t face;
        Track* track;
        double dist;
    };
    // 1-3: candidate pairs, nearest first, each face and track taken once.
    std::vector<Pair> candidates;
    for (size_t f = 0; f < faces.size(); ++f)
        for (const auto& track : tracks_) {
            const double size = faceSize(faces[f]);
            // Measured in units of the larger face, so the gate does not depend on face size: a 30
            // px move of a 100 px face gives 0.3, inside the default gate of 0.8.
            const double dist =
                std::hypot(faces[f].cx - track->cx, faces[f].cy - track->cy) / std::max(track->size, size);
            const double ratio = size / track->size;
            if (dist < config_.matchGate && ratio > 0.6 && ratio < 1.6)
                candidates.push_back({f, track.get(), dist});
        }
    // The stable sort keeps equal distances in face order, then track order, so ties are settled
    // the same way for the same input.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Pair& a, const Pair& b) { return a.dist < b.dist; });
    std::vector<Track*> faceTrack(faces.size(), nullptr);
    std::vector<std::optional<double>> faceDist(faces.size());
    std::vector<Track*> taken;
    for (const Pair& p : candidates) {
        if (faceTrack[p.face] || std::find(taken.begin(), taken.end(), p.track) != taken.end())
            continue;
        faceTrack[p.face] = p.track;
        faceDist[p.face] = p.dist;
        taken.push_back(p.track);
    }

    // 4-5: ageing of unmatched tracks, departed records.
    std::vector<std::unique_ptr<Track>> live;
    for (auto& track : tracks_) {
        const bool matched = std::find(taken.begin(), taken.end(), track.get()) != taken.end();
        // A matched track keeps its old missed count here, because the next stage reads it to
        // recognise a refound track before setting it to 0.
        if (!matched)
            ++track->missed;
        if (track->missed <= kMaxMissed) {
            // The fourth miss in a row ends a track. Moving the unique_ptr leaves the Track at its
            // address, so the pointers in faceTrack stay valid.
            live.push_back(std::move(track));
        } else if (track->identity != -9) {
            gone_.push_back({track->identity, track->cx, track->cy, track->size, t});
        }
    }
    tracks_ = std::move(live);
    std::erase_if(gone_, [t](const Gone& g) { return t - g.time > kGoneSeconds; });

    // 6: new tracks (with inheritance), uncertainty, positions.
    for (size_t f = 0; f < faces.size(); ++f) {
        const FaceIn& face = faces[f];
        const double size = faceSize(face);
        Track* track = faceTrack[f];
        bool inherited = false;
        const bool refound = track && track->missed >= 1;
        if (!track) {
            auto fresh = std::make_unique<Track>();
            fresh->id = nextId_++;
            fresh->cx = face.cx;
            fresh->cy = face.cy;
            fresh->size = size;
            std::optional<size_t> heir;
            double nearest = 0.0;
            for (size_t g = 0; g < gone_.size(); ++g) {
                const Gone& record = gone_[g];
                const double dist = std::hypot(record.cx - face.cx, record.cy - face.cy);
                // Negated so that a distance that is not a number also rules the record out.
                if (!(dist < kInheritRadius * std::max(record.size, size)))
                    continue;
                // tracks_ holds the surviving tracks and those opened earlier in this loop, so an
                // identity still in use is not handed out twice.
                const bool held = std::any_of(tracks_.begin(), tracks_.end(), [&record](const auto& other) {
                    return other->identity == record.identity;
                });
                if (held)
                    continue;
                if (!heir || dist < nearest) {
                    heir = g;
                    nearest = dist;
                }
            }
            if (heir) {
                fresh->identity = gone_[*heir].identity;
                fresh->inherited = true;
                inherited = true;
                // The record is used up, so a second new face cannot inherit from it.
                gone_.erase(gone_.begin() + static_cast<std::ptrdiff_t>(*heir));
            }
            track = fresh.get();
            faceTrack[f] = track;
            tracks_.push_back(std::move(fresh));
        }
        if (config_.uncertainMarking && (refound || inherited))
            track->uncertain = true;
        if (faceDist[f]) {
            // Another pair for the same face or track is a rival when it is nearly as close: a
            // match at 0.1 gives a limit of 0.1 * 1.6 + 0.05 = 0.21, so a rival at 0.2 makes the
            // track uncertain.
            const double limit = *faceDist[f] * config_.ambiguityRatio + 0.05;
            for (const Pair& p : candidates) {
                const bool sameFace = p.face == f && p.track != track;
                const bool sameTrack = p.track == track && p.face != f;
                if ((sameFace || sameTrack) && p.dist < limit)
                    track->uncertain = true;
            }
        }
        track->cx = face.cx;
        track->cy = face.cy;
        track->size = size;
        track->missed = 0;
    }

    // 7-9: quality split, scores, votes.
    std::vector<int32_t> strongs(faces.size(), -9);
    for (size_t f = 0; f < faces.size(); ++f) {
        const FaceIn& face = faces[f];
        // A face skipped here casts no vote: its track's counts stay as they are and its strong
        // result stays -9.
        if (!face.feat || !face.mesh || !pose_ok(face.mesh, face.conf, 0.5, scale))
            continue;
        Scored scored;
        scored.fullFace = face.feat->occ < 0.1;
        const Gallery* gallery = scored.fullFace ? full_ : upper_;
        if (!gallery)
            continue;
        scored.score = gallery->scoreProjected(gallery->ruler().project(*face.feat));
        vote(*faceTrack[f], scored, strongs[f]);
    }

    // 10: one track per person among the tracks matched in this step.
    std::vector<bool> matched;
    matched.reserve(tracks_.size());
    // The flags follow the order of tracks_, because onePerPerson() reads both by the same index.
    for (const auto& track : tracks_)
        matched.push_back(std::find(faceTrack.begin(), faceTrack.end(), track.get()) != faceTrack.end());
    onePerPerson(matched);

    // 11: output.
    std::vector<Out> out(faces.size());
    for (size_t f = 0; f < faces.size(); ++f) {
        const Track& track = *faceTrack[f];
        // A contested or uncertain name goes out as -9 while the track keeps it, so it returns as
        // soon as the doubt clears; -1 passes unchanged.
        out[f].id = track.identity >= 0 && (track.conflicts > 0 || track.uncertain) ? -9 : track.identity;
        out[f].strong = strongs[f];
    }
    return out;
}

void Session::vote(Track& track, const Scored& scored, int32_t& strong) const {
    const Gallery::Score& s = scored.score;
    const int32_t b = s.best;
    // For a full face, -1 means scored without a strong match; an upper-face score leaves the
    // caller's -9.
    if (scored.fullFace)
        strong =
            s.accepted && s.bestSim >= config_.strongTheta && s.bestSim - s.secondSim >= config_.strongMargin ? b : -1;
    // A person missing from the scores gets -1e9, so a rival easily clears the switch margin.
    const auto own = [&s](int32_t person) {
        return person >= 0 && static_cast<size_t>(person) < s.sims.size() ? s.sims[static_cast<size_t>(person)] : -1e9;
    };

    if (track.identity >= 0) {
        const bool conflict = b != track.identity && s.bestSim - own(track.identity) > config_.switchMargin;
        if (conflict) {
            // At the limit the identity is dropped and control runs on into the undecided branch
            // at the end, so this same score, if accepted, is already the first vote for a new
            // name.
            if (++track.conflicts >= config_.conflictSteps) {
                track.identity = -9;
                track.candidate = -9;
                track.candidateVotes = 0;
                clearSwitch(track);
                track.strangerVotes = 0;
                track.conflicts = 0;
                track.inherited = false;
                track.uncertain = false;
            }
        } else {
            track.conflicts = 0;
            // Agreement clears the doubt even when the score is not accepted; a rival without
            // enough lead merely ends the conflict run.
            if (b == track.identity)
                track.uncertain = false;
        }
    }

    if (track.identity >= 0) {
        if (!scored.fullFace)
            return;
        if (!s.accepted) {
            // Breaks the run needed for a fast switch but leaves switchVotes alone, so the votes
            // for a slow switch may have gaps.
            track.weakVotes = 0;
            return;
        }
        if (b == track.identity) {
            clearSwitch(track);
            // Running average of the lead, compared in onePerPerson(): starting from 0, two leads
            // of 0.2 give 0.02 and then 0.038.
            track.marginAvg = 0.9 * track.marginAvg + 0.1 * (s.bestSim - s.secondSim);
            return;
        }
        // Must be read before switchCandidate is overwritten, or a new rival would look known.
        const bool known = b == track.switchCandidate;
        track.switchVotes = known ? track.switchVotes + 1 : 1;
        track.switchCandidate = b;
        if (strong == b && own(track.identity) < config_.weakSim)
            track.weakVotes = known ? track.weakVotes + 1 : 1;
        else
            track.weakVotes = 0;
        // The fast route needs a run of strong votes for one rival while the current person scores
        // below weakSim; the slow route needs eight accepted votes for the same rival, strong or
        // not.
        if (track.weakVotes >= config_.fastVotes) {
            track.identity = b;
            clearSwitch(track);
            track.inherited = false;
            track.conflicts = 0;
            track.uncertain = false;
            track.candidate = -9;
            track.candidateVotes = 0;
            track.strangerVotes = 0;
        } else if (track.switchVotes >= kSlowSwitchVotes) {
            track.identity = b;
            clearSwitch(track);
            track.inherited = false;
        }
        return;
    }

    if (s.accepted) {
        // A change of person restarts the count at 1 and a rejected score sets it to 0. Strangers
        // (-1) come through here too, so they can still be named.
        track.candidateVotes = b == track.candidate ? track.candidateVotes + 1 : 1;
        track.candidate = b;
        track.strangerVotes = 0;
        if (track.candidateVotes >= config_.confirmVotes) {
            track.identity = b;
            track.switchCandidate = -9;
            track.switchVotes = 0;
            track.conflicts = 0;
            track.uncertain = false;
        }
    } else {
        track.candidateVotes = 0;
        ++track.strangerVotes;
        track.candidate = b;
        // Rejected upper-face scores add to the count, but the one that declares a stranger must
        // come from a full face.
        if (track.identity == -9 && scored.fullFace && track.strangerVotes >= kStrangerVotes)
            track.identity = -1;
    }
}

// Leaves each person with at most one of the tracks matched in this step, the one with the larger
// average lead; the others go back to undecided. Strangers may repeat, and unmatched tracks keep
// their names.
void Session::onePerPerson(const std::vector<bool>& matched) {
    std::vector<Track*> holders; // the current holder of each person met so far
    for (size_t i = 0; i < tracks_.size(); ++i) {
        Track& track = *tracks_[i];
        if (!matched[i] || track.identity < 0)
            continue;
        auto holder = std::find_if(holders.begin(), holders.end(),
                                   [&track](const Track* h) { return h->identity == track.identity; });
        if (holder == holders.end()) {
            holders.push_back(&track);
            continue;
        }
        Track* loser = &track;
        // On equal averages the later track wins, for instance when both are still 0.
        if (track.marginAvg >= (*holder)->marginAvg) {
            loser = *holder;
            *holder = &track;
        }
        loser->identity = -9;
        loser->candidateVotes = 0;
        loser->inherited = false;
    }
}

} // namespace rr
