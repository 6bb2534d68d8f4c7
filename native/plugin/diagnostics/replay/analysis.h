#pragma once
// What a replay run measures, on the analyser thread alone: flicker of still skin between
// consecutive frames, head speeds from successive face results, and every recorded frame measured
// against the ground-truth landmarks of the face result computed on it (or interpolated between
// two results), with the short lists of worst frames kept for the comparison panels.

#include "diagnostics/replay/face_regions.h"
#include "diagnostics/replay/replay_records.h"

#include <deque>
#include <map>
#include <memory>

namespace orvane::replay {

struct Counters {
    uint64_t analyzed = 0;
    uint64_t captureFrames = 0;
    uint64_t recognitionResults = 0;
    uint64_t resultsWithoutFace = 0;
    uint64_t facesWithGroundTruth = 0;
    uint64_t groundTruthWithoutCrop = 0;
    uint64_t groundTruthWithoutDrawnMask = 0;
    uint64_t analysisErrors = 0;
    uint64_t sampledFaces = 0;
    uint64_t sampledFacesExact = 0;
    uint64_t droppedWhileBusy = 0; // written by the queue; copied in before the report
};

inline constexpr size_t kRecentFrames = 180;
inline constexpr size_t kPendingFlickers = 900;
inline constexpr size_t kFlickersWithImages = 6;
inline constexpr size_t kMinFlickerPixels = 64;

// output - input in degrees, brought into -180..180.
double hueDifference(double output, double input);

class Analysis {
public:
    void onFrame(const std::shared_ptr<const Frame>& frame);
    void onResult(const FaceResult& result);

    void measure(const Frame& frame, uint64_t track, const Mesh& mesh, double speed, bool exact);
    void classifyFlicker(uint64_t track, bool hasPreviousMesh, int64_t previousMeshTime, int64_t resultTime,
                         double speed);
    // Appends, sorts by score (stable) and keeps the first two.
    static void keep(std::vector<Worst>& list, Worst worst, bool highestFirst);

    Counters counters;
    Values speeds;
    ByMotion ringRatioByMotion, textureRatioByMotion, flickerRatioByMotion, ringProcessingByMotion,
        cheekProcessingByMotion, ringTextureRemovedByMotion, cheekTextureRemovedByMotion;
    std::array<FlickerSums, kMotionClasses> flickerSums{};
    Misalignment misalignAll, misalignMoving, misalignExact;
    std::array<Values, 9> cheekColour; // input L, C, h; output L, C, h; dL, dC %, dh
    std::vector<Worst> worstRing, worstFlicker, worstMisalignment;

    std::shared_ptr<const Frame> previous;
    std::deque<std::shared_ptr<const Frame>> recent;
    std::map<uint64_t, Track> tracks;
    std::deque<Flicker> flickers;
};

} // namespace orvane::replay
