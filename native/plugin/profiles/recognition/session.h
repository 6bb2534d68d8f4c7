#pragma once
// A recognition session: follows the faces of one stream from step to step, matches them to
// tracks, lets a new track inherit the identity of one that just left, and turns per-step gallery
// scores into a steady identity per track by voting.

#include "profiles/recognition/gallery.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace rr {

struct SessionConfig {
    double matchGate = 0.8;
    double ambiguityRatio = 1.6;
    bool uncertainMarking = true;
    double switchMargin = 0.0;
    int32_t conflictSteps = 8;
    int32_t confirmVotes = 3;
    int32_t fastVotes = 3;
    double strongTheta = 0.6;
    double strongMargin = 0.15;
    double weakSim = 0.45;
};

struct FaceIn {
    double cx = 0.0, cy = 0.0, w = 0.0, h = 0.0;
    const float* mesh = nullptr; // 478 x 3
    double conf = 0.0;
    const Feat* feat = nullptr;
};

struct Out {
    int32_t id = -9;
    int32_t strong = -9;
};

struct Track {
    int32_t id = 0;
    double cx = 0.0, cy = 0.0, size = 0.0;
    int32_t missed = 0;
    int32_t identity = -9;
    int32_t candidate = -9, candidateVotes = 0;
    int32_t switchCandidate = -9, switchVotes = 0;
    int32_t weakVotes = 0;
    int32_t strangerVotes = 0;
    int32_t conflicts = 0;
    double marginAvg = 0.0;
    bool inherited = false;
    bool uncertain = false;
};

struct Gone {
    int32_t identity = -9;
    double cx = 0.0, cy = 0.0, size = 0.0;
    double time = 0.0;
};

class Session {
public:
    Session(const Gallery* full, const Gallery* upper, const SessionConfig& config)
        : full_(full), upper_(upper), config_(config) {}

    std::vector<Out> step(double t, const std::vector<FaceIn>& faces);

    double scale = 1.0; // mesh scale of the current step
    const std::vector<std::unique_ptr<Track>>& tracks() const { return tracks_; }
    const std::vector<Gone>& departed() const { return gone_; }

private:
    struct Scored {
        Gallery::Score score;
        bool fullFace = true;
    };
    void vote(Track& track, const Scored& scored, int32_t& strong) const;
    void onePerPerson(const std::vector<bool>& matched);

    const Gallery* full_;
    const Gallery* upper_;
    SessionConfig config_;
    std::vector<std::unique_ptr<Track>> tracks_;
    std::vector<Gone> gone_;
    int32_t nextId_ = 0;
};

} // namespace rr
