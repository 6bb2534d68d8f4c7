#pragma once
// Keeps faces stable from frame to frame: lasting track ids with blended meshes, a detection
// schedule that lets the detector rest for up to 250 ms, a mesh plausibility test and the rules
// that decide which detector candidates are kept and meshed first. Worker thread only.

#include "face/detection.h"
#include "face/face_records.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane::face_detail {

// Signed nanoseconds of a steady-clock time point since the clock's epoch.
std::int64_t nanos(SteadyTime t);

// One remembered face.
struct TrackState {
    FaceTrack track;
    SteadyTime lastSeen{};
};

class Tracker {
public:
    // Called first for every frame: resets on a new source, size, time going backwards or a gap of
    // more than 350 ms; otherwise forgets faces not seen for more than 250 ms.
    void prepare(const FaceInput& input);
    // Gives every measured face an id (matching the remembered faces by box overlap above 0.15) and
    // blends its mesh with the face's previous one. One output per measurement, same order.
    std::vector<FaceTrack> update(const std::vector<FaceTrack>& measured, SteadyTime now);
    // Forgets the faces and the frame key; the next id is kept.
    void clear();

    // The roll (radians) of the face a box (normalised) continues: a remembered face's it overlaps
    // by more than 0.15 (the best overlap), else that of a face seen there within the last 1.5 s
    // on this source, size and turn of the picture; none for a new face.
    std::optional<double> rollAt(const Box4& box) const;

    const std::vector<TrackState>& tracks() const noexcept { return tracks_; }
    std::uint64_t nextId() const noexcept { return nextId_; }

private:
    // Where a face stood, and how it was turned, when last seen.
    struct RecentFace {
        Box4 box{};
        double roll = 0.0;
        SteadyTime seen{};
    };

    std::vector<TrackState> tracks_; // at most 20 after each update
    std::vector<RecentFace> recent_; // at most 20
    std::uint64_t nextId_ = 1;       // never reset while the engine lives
    std::uint64_t generation_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    SteadyTime last_{};
};

class DetectionSchedule {
public:
    struct Anchor {
        Detection source;  // as the detector produced it
        Detection current; // moved to the latest measured position
        Box4 sourceBox{};  // normalised mesh box on the detector's frame
        Box4 lastBox{};    // normalised mesh box on the latest refreshing frame
    };

    // Clears the schedule when the source, size or time order changed, then records the frame's key
    // and time as the last seen.
    void beginFrame(const FaceInput& input);
    // The frame may reuse the anchors instead of running the detector.
    bool canReuse(const FaceInput& input) const;
    // The last detector run on this source found no face less than 100 ms ago: a picture without
    // faces is searched at that pace, so the frame needs no detector run (never for count-only).
    bool canRest(const FaceInput& input) const;
    // The anchors' current detections, in anchor order.
    std::vector<Detection> reusedDetections() const;
    // After a detector run: anchors emptied, key and times from the input, valid, count recorded.
    void recordDetectorRun(const FaceInput& input, std::int32_t detectionCount);
    // Checks this frame's detections against their meshes and (re)builds the anchors; false (and
    // the anchors emptied) when anything does not hold, so the next frame runs the detector.
    bool measurements(const std::vector<Detection>& detections, const std::vector<FaceTrack>& tracks, bool scheduled);
    // Forgets everything (engine resets).
    void clear();

    const std::vector<Anchor>& anchors() const noexcept { return anchors_; }
    std::int32_t count() const noexcept { return count_; }
    bool valid() const noexcept { return valid_; }

private:
    std::vector<Anchor> anchors_;
    std::uint64_t generation_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::int32_t count_ = 0;
    SteadyTime detected_{};
    SteadyTime seen_{};
    bool valid_ = false;
};

// Plausibility of one mesh (normalised) on a frame of the given pixel size.
bool geometryReliable(const Mesh& mesh, std::uint32_t width, std::uint32_t height);

// The detector candidate's box normalised to the frame.
Box4 normalisedBox(const Detection& d, std::uint32_t width, std::uint32_t height);
// The candidate overlaps a remembered track by more than 0.15.
bool continuesTrack(const Detection& d, const std::vector<TrackState>& tracks, std::uint32_t width,
                    std::uint32_t height);

// The weak-candidate rule: a candidate below 0.75 survives only in the full-size pass, next to a
// remembered track or (live solo) within half a box of a previous detection.
bool keepCandidate(const Detection& d, bool reducedPass, const std::vector<TrackState>& tracks, std::uint32_t width,
                   std::uint32_t height, bool liveSolo, const std::vector<Detection>& previous);

// Tracked candidates first, then detectionOrder within each group (stable).
void orderTrackedFirst(std::vector<Detection>& detections, const std::vector<TrackState>& tracks, std::uint32_t width,
                       std::uint32_t height);

} // namespace orvane::face_detail
