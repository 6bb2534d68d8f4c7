#pragma once
// Inside the face geometry worker: the input slot, the kept results and the pending settings
// (guarded by the worker mutex), and the thread's own state: its engine, the landmark tracker, the
// face regions, the warp-field cache, the per-person picks of the current frame and the streamer
// recognition state. The stages of one frame are member functions defined in their own files.

#include "face/presence.h"
#include "geometry/anchor_feed.h"
#include "geometry/geometry_engine.h"
#include "geometry/pair_face_binder.h"
#include "geometry/person_picks.h"
#include "geometry/person_plan.h"
#include "geometry/recognition_link.h"
#include "geometry/region_tracking.h"
#include "geometry/smooth_face_tracker.h"
#include "geometry/smooth_face_worker.h"
#include "geometry/warp_field.h"
#include "shaping/refine.h"
#include "shaping/shape_model.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

namespace orvane {

struct SmoothFaceWorker::Impl {
    using Engine = geometry::Engine;
    using Roi = geometry::Roi;

    // The settings a frame sees, copied from the pending ones at the start of each frame.
    struct Settings {
        std::array<float, 100> shape{};
        bool shapeOn = true;
        std::array<float, 9> makeup{};
        std::shared_ptr<const ov::line_b::ApplyFrame> plan;
        std::shared_ptr<ov_live::SoloGate> gate;
    };

    explicit Impl(Seams worldSeams);

    Seams seams;

    // Guarded by `mutex`.
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool busy = false; // a frame has been taken and is not finished
    std::uint64_t generation = 1;
    std::shared_ptr<const FaceInput> pending;
    std::uint32_t pendingWidth = 0;
    std::uint32_t pendingHeight = 0;
    std::deque<std::shared_ptr<const SmoothFaceResult>> results; // oldest first
    Settings pendingSettings;
    std::string pendingRefine;
    bool bindRequested = false;
    std::uint64_t bindFace = 0;
    std::shared_ptr<geometry::RecognitionLink> pendingRuntime;
    std::filesystem::path pendingRuler;

    // Read by any thread.
    std::atomic<std::uint32_t> deviceState{0};

    // Worker thread only.
    Settings settings;
    std::shared_ptr<geometry::RecognitionLink> runtime;
    std::filesystem::path rulerDir;
    std::string parsedRefine;
    std::vector<face_shape::RefineEntry> refineEntries;
    bool refineBound = false;
    std::uint64_t refineFace = 0;
    double refineCandidateSince = -1.0;
    double refineLostAt = -1.0;
    std::uint64_t refineCandidate = 0;
    std::vector<face_shape::Result> shapeCache;      // last shaping frame's results, one per face
    std::map<std::uint64_t, ShapeFaceTag> shapeTags; // and their person tags
    std::unique_ptr<Engine> engine;
    bool deviceFailed = false;
    std::uint64_t lastGeneration = 0;
    std::uint32_t failures = 0;
    SteadyTime retryAt{};
    std::string status;
    bool badInputLogged = false;

    smooth_face::Tracker tracker;
    std::int64_t timeOrigin = 0; // capture ns of the first frame after a reset; 0 = unset
    double lastTime = -1.0;      // worker time of the last frame
    bool solo = false;           // this frame runs in live solo mode
    geometry::RegionState regions;
    std::vector<smooth_face::Field> fieldCache;

    // Per-person mode of the current frame.
    bool perPerson = false;
    bool perPersonSmoothing = false;
    bool perPersonShaping = false;
    std::map<std::uint64_t, ov::line_b::FacePick> facePicks;

    // Makeup layer buffers: the worker's own amounts, and one per set of a person's seven amounts.
    std::vector<float> makeupBase;
    std::array<float, 9> makeupBaseValues{};
    bool makeupBaseValid = false;
    std::map<std::array<float, 7>, std::vector<float>> makeupByPerson;

    // Streamer recognition: the single-streamer path follows the main face, the two-person path
    // two recognition slots for the two largest tracked faces.
    struct PairSlot {
        std::uint32_t track = 0;
        std::unique_ptr<geometry::FaceRecognizer> recognizer;
        bool tried = false;
        std::unique_ptr<geometry::StepThrottle> throttle;
        bool supported = false;
        double lastScore = std::numeric_limits<double>::quiet_NaN();
    };
    std::uint64_t appliedCount = 0;
    std::unique_ptr<geometry::FaceRecognizer> anchorRecognizer;
    bool anchorTried = false;
    std::unique_ptr<geometry::StepThrottle> anchorThrottle;
    anchor::Feed feed;
    bool feedActive = false;
    bool recogFed = false;
    std::array<PairSlot, 2> pairSlots;
    multi::Binder binder;
    bool pairMode = false;

    // The recognised-face snapshot, under its own mutex.
    std::atomic<bool> snapshotWanted{false};
    std::mutex snapshotMutex;
    AnchorFaceSet snapshot;

    std::thread thread;

    // The thread loop.
    void work();
    // Frame-to-frame state back to its start (engine, settings and caches of parsed text are kept).
    void reset();
    // One frame; throws on any failure.
    std::shared_ptr<SmoothFaceResult> process(const FaceInput& input, std::uint32_t outW, std::uint32_t outH);

    // Face finding: detector or followed regions, meshes, the tracker step.
    void findFaces(const FaceInput& input, std::uint32_t outW, std::uint32_t outH, SmoothFaceResult& result);
    std::vector<face_detail::Detection> detect(const FaceInput& input);
    bool meshAt(const FaceInput& input, const Roi& roi, geometry::Landmarks& mesh, double& score);
    // The per-person picks of the tracked faces.
    void pickPersons(std::uint32_t outW, std::uint32_t outH);
    // The smoothing warp fields of the tracked faces.
    void warpFields(double t, std::uint32_t outW, std::uint32_t outH, SmoothFaceResult& result);
    // The face-shaping grids and masks of the tracked faces (`start`: when the stage's clock began).
    void shapeFaces(double t, std::uint32_t outW, std::uint32_t outH, std::chrono::steady_clock::time_point start,
                    SmoothFaceResult& result);
    // Streamer recognition on the single-streamer path (anchor) and the two-person path (pair).
    void adoptRuntime(std::shared_ptr<geometry::RecognitionLink> link, std::filesystem::path ruler);
    void anchorDetect(const FaceInput& input, bool fed, const ov_live::SoloResult& soloResult, std::size_t count,
                      std::vector<std::uint32_t>& trackOf);
    void anchorStep(const FaceInput& input, const geometry::Landmarks& mesh, double meshScore, std::uint32_t track);
    void anchorEnroll(const FaceInput& input, const geometry::Landmarks& mesh, double meshScore);
    void anchorVouch(const FaceInput& input, const geometry::Landmarks* mainMesh, double meshScore, bool mainSkipped);
    bool anchorRecog();
    void exportSingle(const FaceInput& input, std::uint32_t track, const std::array<double, 4>& box,
                      std::int32_t person, double similarity);
    void pairDetect(const FaceInput& input, bool fed, const std::vector<face_detail::Detection>& detections,
                    const std::vector<std::uint32_t>& trackOf);
    void pairStep(const FaceInput& input, const geometry::Landmarks& mesh, double meshScore, std::uint32_t track);
    bool pairRecog(PairSlot& slot);
    void pairPublish(const FaceInput& input);
    void pairReset();
    // Whether this frame carries the refinement, updating the binding to faces.
    bool refineTarget(double t);
    // One makeup tile for each of the six widest faces.
    void makeupTiles(double t, std::uint32_t outW, std::uint32_t outH, SmoothFaceResult& result);

    void log(std::string_view line) const;
    SteadyTime now() const;
};

} // namespace orvane
