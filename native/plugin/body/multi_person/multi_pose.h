#pragma once
// The multi-person pose tracker. In single mode it follows one person with one region carried from
// frame to frame; evidence of several people (large faces, or a second body confirmed by person-box
// probes) switches it to multi mode, where each track keeps its own region and is seeded from faces
// and person boxes, updated every frame with the others masked out, taken to where the person-box
// model finds them when they moved further than their region follows, and cleaned of slides, ghosts
// and duplicates. Runs on the model provider it is given; one thread, no locks.

#include "body/multi_person/model_records.h"
#include "body/multi_person/skeleton_measures.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace body_multi {

struct PTrack {
    std::int32_t id = 0;
    double born = 0;
    std::shared_ptr<PRes> res;
    std::shared_ptr<PRes> prevRes;
    // The result whose mask keeps this person out of the others' landmark passes (`res` when
    // none): renewed only when the person's region moves, so that two still people do not feed
    // each other a new mask, and with it a new picture, on every pass.
    std::shared_ptr<PRes> maskRes;
    // The region and the mask result the track held where it was before its last move, and that
    // move (how far the region was taken). The landmark model answers a body the frame cuts off
    // with limbs that depend on the exact region and on the others' masks, and any region within
    // the hold's dead zone holds: a move that undoes the last one takes back what the track held
    // there, and with it the same answers.
    std::optional<Roi> leftRoi;
    std::shared_ptr<PRes> leftMask;
    Pt leftMove;
    std::optional<Roi> prevRoi;
    std::optional<Roi> roi;
    std::int32_t slides = 0;
    std::int32_t reverts = 0;
    bool hasFace = false;
    float faceX = 0;
    float faceY = 0;
    double faceSize = 0;
};

// A place where young face-seeded tracks were lost.
struct Strike {
    float x = 0;
    float y = 0;
    std::int32_t count = 0;
    double time = 0;
};

// A spot where face seeding is suspended while time - `time` < `duration`.
struct Cool {
    double time = 0;
    float x = 0;
    float y = 0;
    double duration = 0;
};

// A confirmed person box waiting for a second sighting.
struct Pend {
    double time = 0;
    std::array<double, 4> box{};
    std::int32_t hits = 0;
};

class MultiPose {
public:
    struct Found {
        Roi roi;
        std::shared_ptr<PRes> res;
        std::array<double, 4> box{};
    };
    struct Out {
        std::vector<std::pair<std::int32_t, std::shared_ptr<PRes>>> people;
        bool crowd = false;
    };

    MultiPose(Models& models, int height, int width, bool yoloSeeding, bool yoloEnabled);

    Out step(double time, const std::vector<FaceF>* faces);

    std::shared_ptr<PRes> process();
    void enter();
    std::vector<std::pair<std::int32_t, std::shared_ptr<PRes>>> exitMulti();
    std::vector<FaceF> bigFacesF(const std::vector<FaceF>& faces) const;

    // Seeding.
    std::shared_ptr<PRes> seed(const FaceF& face, std::optional<Roi>& roiOut);
    bool seedDup(const PRes& res);
    std::vector<Found> probeYolo(const std::vector<std::shared_ptr<PRes>>& known, double sizeRatio, bool useMask);
    void seedYolo(double time);

    // Hygiene. `moves` holds this update's move of each track's shoulder middle (by track id): a
    // track that moved like the other did is not sliding onto them.
    bool slid(const PTrack& track, const PRes& r, const std::map<std::int32_t, Pt>& moves = {}) const;
    std::vector<std::shared_ptr<PTrack>> ghostFilter(const std::vector<std::shared_ptr<PTrack>>& tracks);
    std::vector<std::shared_ptr<PTrack>> dedup(const std::vector<std::shared_ptr<PTrack>>& tracks,
                                               std::optional<double> time);
    bool revert(PTrack& a, PTrack& b);
    void strike(double time, float x, float y, double size);

    std::int32_t soloId = 0;
    std::int32_t faceFrames = 0;
    std::int32_t nextId = 1;
    std::int32_t multiFrames = 0;
    std::int32_t probeFrames = 0;
    std::int32_t probeHits = 0;
    bool multi = false;
    double lastMulti = -1e9;
    double lastStep = -1e9; // time of the last step in multi mode
    std::vector<std::shared_ptr<PTrack>> tracks;
    std::vector<FaceF> faces;
    std::vector<Cool> cools;
    std::vector<Strike> strikes;
    std::vector<Pend> pends;
    std::vector<std::int32_t> ghosts;
    std::optional<Roi> soloRoi;
    double maskMargin = 0.12;
    Models& models;
    std::int32_t height = 0;
    std::int32_t width = 0;
    bool yoloSeeding = true;
    bool yoloEnabled = true;
    // Mask comparisons that met a result without segmentation; each counted as no overlap.
    std::int32_t missingSegmentation = 0;

    // The landmark region of a result, and any region, limited to the frame's longer side.
    Roi region(const PRes& result) const { return bounded(roiOf(result)); }
    Roi bounded(const Roi& roi) const { return boundRoi(roi, width, height); }

private:
    // True when both results carry a segmentation; otherwise counts the miss.
    bool bothSegmented(const PRes& a, const PRes& b);
    void updateTracks(double time);
    // True when a track's answer in its held region moved far from its last result, or is lost.
    bool movedOrLost(const PTrack& track, const std::shared_ptr<PRes>& fresh) const;
    // After a move: a track whose answer's head moved has its region taken along with the head until
    // it settles; a track lost in its region is looked for in a region taken from its person box. The
    // person-box pass matches each track to the box its last result fits best (the matching that
    // moves everyone least overall, so a picture that moved carries each track to their own box)
    // and keeps only answers on the track's own box; the others are masked out only by answers
    // made where they are now, whose mask lies on their own box. Replaces such answers in `fresh`
    // and the regions they came from in `regions`.
    void follow(const std::vector<std::shared_ptr<PTrack>>& snapshot, std::vector<std::shared_ptr<PRes>>& fresh,
                std::vector<std::optional<Roi>>& regions);
    struct Answer {
        Roi roi;
        std::shared_ptr<PRes> res;
    };
    Answer followMove(const Roi& held, const std::shared_ptr<PRes>& last, const std::shared_ptr<PRes>& fresh,
                      const std::vector<std::uint8_t>* mask);
    std::optional<Answer> fromBox(const std::array<double, 4>& box, const std::vector<std::uint8_t>* mask);
    // A track's update from a region a move took it to: remembers the region and mask it held
    // before the move, and holds the carried region with the new answer's mask, or, when the move
    // undoes the last one, the region and mask it held before that. True when it was given back.
    bool takeAlong(PTrack& track, const Roi& held, const Roi& carried, const std::shared_ptr<PRes>& answer);
    // Per track the mask of the others that its landmark pass runs with (none with fewer than two
    // tracks); has[i] says whether entry i was built.
    std::vector<std::vector<std::uint8_t>> othersMasks(const std::vector<std::shared_ptr<PTrack>>& list,
                                                       std::vector<bool>& has) const;
    // The tracks of `list` named in `ids` were given back their region and mask: each is answered
    // anew in it, with the others' masks as the next frame will have them, so that the frame of the
    // return already shows what the track held there instead of the answer from the region it was
    // carried to.
    void answerGivenBack(const std::vector<std::shared_ptr<PTrack>>& list, const std::vector<std::int32_t>& ids);
    void seedFromFaces(double time);
    std::shared_ptr<PTrack> newTrack(double time, const Roi& roi, std::shared_ptr<PRes> res);
};

// A landmark answer the tracker takes: present, with a finite next region.
bool usableAnswer(const std::shared_ptr<PRes>& r);

// The placeholder result of a track carried over from single mode: id -1, 39 points at the
// origin, no presence, no mask.
std::shared_ptr<PRes> placeholderResult();

} // namespace body_multi
