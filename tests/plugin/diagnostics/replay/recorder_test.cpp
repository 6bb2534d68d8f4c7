// The recorder on the draw path, over a fake graphics facade and an injected clock: crop choice
// and stability, the three slots, read-back one frame later, the deadline and its grace, and the
// run states.
#include "diagnostics/replay/recorder.h"

#include "replay_test_faces.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace orvane::replay {
namespace {

using namespace std::chrono_literals;

// Stages what it is asked to render and hands it back on read; any step can be made to fail.
struct FakeGraphics : CropGraphics {
    struct Staged {
        bool ready = false;
        uint32_t width = 0, height = 0;
    };
    // Indexed by slot and then by Side, with the same cast that read() uses, so the input and
    // output of one slot are staged and consumed separately.
    std::array<std::array<Staged, 2>, kSlots> staged{};
    // Holds failed renders too, in call order, because renderPair appends before it looks at
    // renderOk.
    std::vector<std::pair<size_t, Crop>> rendered;
    bool saveOk = true, renderOk = true, readOk = true, shortRead = false;
    int releases = 0;

    bool saveValues(gs_effect_t*) override { return saveOk; }
    bool renderPair(size_t slot, const DrawSource&, const Crop& crop) override {
        rendered.emplace_back(slot, crop);
        if (!renderOk)
            return false;
        for (auto& side : staged[slot])
            side = {true, crop.width, crop.height};
        return true;
    }
    bool read(size_t slot, Side side, uint32_t width, uint32_t height, std::vector<uint8_t>& out) override {
        Staged& s = staged[slot][static_cast<size_t>(side)];
        if (!s.ready)
            return false;
        // The flag drops before the failure checks, so a staged picture can be taken once: after a
        // failed read, a second read of the same side also returns false until the slot is
        // rendered again.
        s.ready = false;
        if (!readOk || s.width != width || s.height != height)
            return false;
        // A short read lacks the last pixel's 4 bytes and still returns true, so the recorder has
        // to judge the length itself: a 195 x 195 crop gives 152100 bytes, or 152096 when short.
        // The fills 10 and 20 tell the two sides apart.
        out.assign(static_cast<size_t>(width) * height * 4 - (shortRead ? 4 : 0), side == Side::Input ? 10 : 20);
        return true;
    }
    void clearReady(size_t slot) override {
        for (auto& side : staged[slot])
            side.ready = false;
    }
    void release(size_t slot) noexcept override {
        clearReady(slot);
        ++releases;
    }
};

// What the runs delivered. While `held`, a delivery waits, so a test can see the saving state for
// as long as it needs whatever the analyser thread's pace.
struct Collected {
    // Guards `held` and the sink's append to `runs`, since the sink runs on the analyser thread
    // while the test holds and releases from its own.
    std::mutex mutex;
    std::condition_variable opened;
    bool held = false;
    std::vector<Export> runs;

    void hold() {
        std::lock_guard lock(mutex);
        held = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        // Notified after the inner scope has unlocked, so the woken sink does not run straight
        // into a mutex still held here.
        opened.notify_all();
    }
};

SteadyTime at(int64_t ms) {
    return SteadyTime(std::chrono::milliseconds(ms));
}

// The box is left, top, width and height as fractions of the picture: a width of 0.10 in a 1920
// pixel picture is 192 pixels.
FaceTrack trackOf(uint64_t id, Box4 box) {
    FaceTrack t;
    t.id = id;
    t.origin = {box[0], box[1]};
    t.size = {box[2], box[3]};
    return t;
}

// Picture size and meshes keep their defaults, which is enough for choosing crops; a test that
// needs ground truth fills them in itself.
std::shared_ptr<FaceResult> resultWith(std::vector<FaceTrack> tracks, uint64_t frame = 1) {
    auto r = std::make_shared<FaceResult>();
    r->status = "detected";
    r->tracks = std::move(tracks);
    r->frameNumber = frame;
    return r;
}

struct RecorderRig {
    // Borrowed from the recorder, which owns the fake; valid only as long as `recorder` lives.
    FakeGraphics* graphics = nullptr;
    std::unique_ptr<Recorder> recorder;
    // Shared with the sink. Members are destroyed in reverse order, so the rig's reference goes
    // before the recorder does, and a test may keep its own reference past both.
    std::shared_ptr<Collected> collected = std::make_shared<Collected>();
    uint32_t width = 1920, height = 1080;

    explicit RecorderRig(AnalyzerOptions options = {}) {
        auto fake = std::make_unique<FakeGraphics>();
        graphics = fake.get();
        recorder = std::make_unique<Recorder>(std::move(fake), options);
    }
    bool start(int64_t ms, double seconds = 1.0) {
        // The sink captures this copy instead of the rig, so a delivery stays valid whatever has
        // become of the rig's members.
        auto sink = collected;
        return recorder->start(
            seconds, {{"folder", "f"}},
            [sink](Export&& e) {
                std::unique_lock lock(sink->mutex);
                // Waiting gives up the mutex, so hold() and release() can still take it while a
                // delivery is parked here.
                sink->opened.wait(lock, [&] { return !sink->held; });
                sink->runs.push_back(std::move(e));
            },
            at(ms));
    }
    // One drawn frame: values saved (while recording), then the after-draw call.
    void draw(uint64_t frame, int64_t ms, std::shared_ptr<const FaceResult> face = nullptr) {
        // A null effect will do because the fake ignores it. The save has to come first: afterDraw
        // depends on its outcome, as the "values not saved" case shows.
        recorder->saveDrawValues(nullptr, "Draw");
        DrawnFrame d;
        d.draw.width = width;
        d.draw.height = height;
        d.frame = frame;
        d.time = at(ms);
        d.face = std::move(face);
        recorder->afterDraw(std::move(d));
    }
    // Polls in real time for at least 5 seconds before giving up. Running out is not a failure
    // here; the caller's check on the delivered runs reports it.
    void waitDelivered() {
        for (int i = 0; i < 5000 && !recorder->analyserFinished(); ++i)
            std::this_thread::sleep_for(1ms);
    }
};

TEST(ReplayCrop, IdealCropCases) {
    struct Case {
        Box4 box;
        uint32_t width, height;
        Crop expected;
    };
    // In the first row the box is 192 x 216 pixels around (864, 432); 195 samples at step 2 span
    // 390 source pixels, so the corner is 864 - 195 = 669 and 432 - 195 = 237. In the second, 166
    // * 6 = 996 fits the 1000 pixel picture and leaves x = 500 - 498 = 2, while y would be
    // negative and becomes 0. A picture 15 pixels wide gets an empty crop.
    const Case cases[] = {
        {{0.40f, 0.30f, 0.10f, 0.20f}, 1920, 1080, {669, 237, 2, 195, 195}},
        {{-0.1f, 0.2f, 1.2f, 0.5f}, 1000, 1000, {2, 0, 6, 166, 166}},
        {{0.4f, 0.4f, 0.1f, 0.1f}, 15, 1000, {0, 0, 1, 0, 0}},
        {{0.5f, 0.5f, 0.001f, 0.001f}, 640, 480, {304, 224, 1, 32, 32}}, // at least 32 source pixels
        {{0.0f, 0.0f, 0.2f, 0.2f}, 640, 480, {0, 0, 1, 231, 231}},       // clamped to the left and top
    };
    for (const Case& c : cases)
        EXPECT_EQ(idealCrop(c.box, c.width, c.height), c.expected)
            << c.box[0] << "," << c.box[1] << "," << c.box[2] << "," << c.box[3];
}

TEST(ReplayCrop, NonFiniteAndHugeBoxesStayInsideThePicture) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const Box4& box : {Box4{nan, nan, nan, nan}, Box4{inf, -inf, inf, inf}, Box4{1e30f, 1e30f, 1e30f, 1e30f}}) {
        const Crop c = idealCrop(box, 1280, 720);
        EXPECT_GE(c.x, 0);
        EXPECT_GE(c.y, 0);
        // The far edge is computed in 64 bits so that an oversized crop cannot wrap around and
        // pass as a small one.
        EXPECT_LE(static_cast<int64_t>(c.x) + int64_t{c.width} * c.step, 1280);
        EXPECT_LE(static_cast<int64_t>(c.y) + int64_t{c.height} * c.step, 720);
    }
}

// The crop spans 669 to 1059 across and 237 to 627 down. Both refused boxes still lie inside it,
// but too near an edge: the moved one ends at 1056, 3 pixels short of the right side, and the
// grown one starts at 270, 33 pixels below the top. A crop of zero width fits nothing.
TEST(ReplayCrop, StillFitsWhileTheFaceStaysInside) {
    const Box4 box{0.40f, 0.30f, 0.10f, 0.20f};
    const Crop crop = idealCrop(box, 1920, 1080);
    EXPECT_TRUE(cropStillFits(crop, box, 1920, 1080));
    EXPECT_TRUE(cropStillFits(crop, Box4{0.401f, 0.301f, 0.10f, 0.20f}, 1920, 1080)) << "a small move";
    EXPECT_FALSE(cropStillFits(crop, Box4{0.45f, 0.30f, 0.10f, 0.20f}, 1920, 1080)) << "moved past the margin";
    EXPECT_FALSE(cropStillFits(crop, Box4{0.38f, 0.25f, 0.14f, 0.28f}, 1920, 1080)) << "grew out";
    EXPECT_FALSE(cropStillFits(Crop{669, 237, 2, 0, 195}, box, 1920, 1080));
}

TEST(ReplayRecorder, CropsAreReadOneFrameLaterAndHandedOver) {
    RecorderRig rig;
    const auto face = resultWith({trackOf(7, {0.40f, 0.30f, 0.10f, 0.20f})});
    rig.recorder->result(face);
    ASSERT_TRUE(rig.start(0));
    EXPECT_TRUE(rig.recorder->recording());
    // Frame 1 is rendered here, but its pixels are read back during the draw of frame 2.
    rig.draw(1, 10, face);
    ASSERT_EQ(rig.graphics->rendered.size(), 1u);
    EXPECT_EQ(rig.graphics->rendered[0].second, (Crop{669, 237, 2, 195, 195}));
    EXPECT_EQ(rig.recorder->slotTrack(0), 7u);
    rig.draw(2, 43, face);
    rig.draw(3, 76, face);
    EXPECT_EQ(rig.graphics->rendered.size(), 3u);
    EXPECT_EQ(rig.graphics->rendered[2].second, rig.graphics->rendered[0].second) << "a still face keeps its crop";
    rig.draw(4, 1000, face); // the deadline: collects frame 3, renders nothing
    EXPECT_EQ(rig.graphics->rendered.size(), 3u);
    EXPECT_FALSE(rig.recorder->recordingFinished());
    // The planned second ends at 1000 ms and the grace adds 600, so 1599 is the last millisecond
    // still inside and 1600 ends the recording.
    rig.draw(5, 1599, face); // within the grace
    EXPECT_FALSE(rig.recorder->recordingFinished());
    // Held before the draw that ends the recording; otherwise the run could be delivered at once
    // and the start at 1601 accepted.
    rig.collected->hold();
    rig.draw(6, 1600, face);
    EXPECT_TRUE(rig.recorder->recordingFinished());
    EXPECT_EQ(rig.start(1601), false) << "saving: refused";
    rig.collected->release();
    rig.waitDelivered();
    ASSERT_EQ(rig.collected->runs.size(), 1u);
    // Frames 1 to 3 count; the draws from the deadline on add none.
    EXPECT_EQ(rig.collected->runs[0].metrics["frames"]["analyzed"], 3u);
    EXPECT_TRUE(rig.start(1700)) << "a new run after delivery";
}

TEST(ReplayRecorder, FourFacesShareThreeSlotsByBoxSize) {
    RecorderRig rig;
    ASSERT_TRUE(rig.start(0));
    const FaceTrack a = trackOf(1, {0.05f, 0.1f, 0.10f, 0.2f}), b = trackOf(2, {0.3f, 0.1f, 0.09f, 0.18f}),
                    c = trackOf(3, {0.5f, 0.1f, 0.08f, 0.16f}), d = trackOf(4, {0.7f, 0.1f, 0.05f, 0.1f});
    // Listed smallest first, so the slots can't simply follow list order. The areas are 0.02,
    // 0.0162, 0.0128 and 0.005 for tracks 1 to 4, which leaves track 4 without a slot.
    rig.recorder->result(resultWith({d, c, b, a}));
    rig.draw(1, 10);
    EXPECT_EQ(
        (std::array<uint64_t, 3>{rig.recorder->slotTrack(0), rig.recorder->slotTrack(1), rig.recorder->slotTrack(2)}),
        (std::array<uint64_t, 3>{1, 2, 3}));
    // Tracks 1 and 3 must stay where they are when track 2 leaves: moving them up would break the
    // pairing of adjacent crops within a slot.
    rig.recorder->result(resultWith({d, c, a}));
    rig.draw(2, 20);
    EXPECT_EQ(rig.recorder->slotTrack(1), 4u) << "the face that left gives its slot to the fourth";
    EXPECT_EQ(rig.recorder->slotTrack(0), 1u);
    EXPECT_EQ(rig.recorder->slotTrack(2), 3u);
}

TEST(ReplayRecorder, FailuresLeaveTheSlotOutOfTheFrame) {
    struct Case {
        const char* what;
        bool saveOk, renderOk, readOk, shortRead;
        uint32_t width;
    };
    // The first row breaks nothing; each later row breaks one step. The last relies on idealCrop
    // giving an empty crop for a picture 15 pixels wide.
    const Case cases[] = {
        {"", true, true, true, false, 1920},
        {"values not saved", false, true, true, false, 1920},
        {"render failed", true, false, true, false, 1920},
        {"read failed", true, true, false, false, 1920},
        {"short read", true, true, true, true, 1920},
        {"picture too narrow", true, true, true, false, 15},
    };
    for (const Case& c : cases) {
        RecorderRig rig;
        rig.width = c.width;
        rig.graphics->saveOk = c.saveOk;
        rig.graphics->renderOk = c.renderOk;
        rig.graphics->readOk = c.readOk;
        rig.graphics->shortRead = c.shortRead;
        // Planned for 50 ms, so with the 600 ms grace the draw at 700 is past the end, while those
        // at 10 and 20 are inside.
        ASSERT_TRUE(rig.start(0, 0.05));
        auto face = resultWith({trackOf(7, {0.4f, 0.3f, 0.1f, 0.2f})});
        face->width = c.width;
        face->height = 1080;
        face->meshes.resize(1);
        rig.recorder->result(face); // frame 1's ground truth, queued before frame 1 itself
        rig.draw(1, 10);
        rig.draw(2, 20); // hands frame 1 over
        // The same ground truth arrives again once frame 1 has been handed over; the expected
        // count of 1 below shows that the two arrivals are counted once.
        auto truth = std::make_shared<FaceResult>(*face);
        truth->frameNumber = 1;
        rig.recorder->result(truth);
        rig.draw(3, 700);
        rig.waitDelivered();
        ASSERT_EQ(rig.collected->runs.size(), 1u) << c.what;
        const nlohmann::json& frames = rig.collected->runs[0].metrics["frames"];
        // Frames 1 and 2 are analysed in every case: a failure costs a frame its crops, not its
        // place in the run.
        EXPECT_EQ(frames["analyzed"], 2u) << c.what;
        // Frame 1 is measured against its ground truth only when its crop pair arrived.
        const bool crop = *c.what == '\0';
        EXPECT_EQ(frames["sampled_faces"], crop ? 1u : 0u) << c.what;
        EXPECT_EQ(frames["ground_truth_without_crop"], crop ? 0u : 1u) << c.what;
    }
}

TEST(ReplayRecorder, ResultsAreForwardedOnlyWhileRecording) {
    RecorderRig rig;
    auto none = std::make_shared<FaceResult>();
    none->status = "no_face";
    rig.recorder->result(none); // no run: nothing to forward
    ASSERT_TRUE(rig.start(0, 0.05));
    rig.recorder->result(none);
    rig.recorder->result(none);
    rig.draw(1, 10);
    // Past 50 ms planned plus 600 ms grace, so this draw stops the recording.
    rig.draw(2, 700);
    rig.recorder->result(none); // stopped: not forwarded
    rig.waitDelivered();
    ASSERT_EQ(rig.collected->runs.size(), 1u);
    // Two of the four results count: the one before the start and the one after the stop are left
    // out.
    EXPECT_EQ(rig.collected->runs[0].metrics["frames"]["recognition_results"], 2u);
    EXPECT_EQ(rig.collected->runs[0].metrics["frames"]["results_without_face"], 2u);
}

TEST(ReplayRecorder, NotDrawnAfterTheDeadlineTheAnalyserEndsOnItsOwn) {
    // The analyser measures real time while the recorder sees only the injected clock, so short
    // real limits let the analyser end with no further draw.
    RecorderRig rig(AnalyzerOptions{50ms, 50ms, {}});
    ASSERT_TRUE(rig.start(0, 0.01));
    rig.draw(1, 5);
    rig.waitDelivered(); // the analyser's own deadline: planned + idle grace after its creation
    EXPECT_TRUE(rig.recorder->analyserFinished());
    // The recorder learns that time has passed from a draw, so it still counts as recording
    // although its analyser is done.
    EXPECT_FALSE(rig.recorder->recordingFinished());
    EXPECT_FALSE(rig.start(100)) << "still recording as far as the recorder knows";
    rig.draw(2, 5000); // drawn again long after: finish on a closed analyser, then stopped
    EXPECT_TRUE(rig.recorder->recordingFinished());
    // Still one run: finishing an analyser that has already closed must not deliver a second time.
    EXPECT_EQ(rig.collected->runs.size(), 1u);
    EXPECT_TRUE(rig.start(5001));
}

TEST(ReplayRecorder, DestroyedMidRunDeliversNothingAndGpuReleaseDropsThePending) {
    auto collected = std::make_shared<Collected>();
    {
        RecorderRig rig;
        // Keeps the collection alive past the rig, so it can be inspected after the recorder's
        // destruction.
        collected = rig.collected;
        // Thirty seconds, so the run can't reach its deadline during the test.
        ASSERT_TRUE(rig.start(0, 30));
        rig.recorder->result(resultWith({trackOf(7, {0.4f, 0.3f, 0.1f, 0.2f})}));
        rig.draw(1, 10);
        rig.recorder->releaseGpu();
        // One release for each of the three slots; a slot without a track reports 0.
        EXPECT_EQ(rig.graphics->releases, 3);
        EXPECT_EQ(rig.recorder->slotTrack(0), 0u);
    }
    EXPECT_TRUE(collected->runs.empty());
}

TEST(ReplayRecorder, ACancelledRunNeverDeliversAndANewRunMayStart) {
    RecorderRig rig(AnalyzerOptions{50ms, 50ms, {}});
    ASSERT_TRUE(rig.start(0, 0.01));
    rig.draw(1, 5);
    rig.recorder->cancel();
    EXPECT_FALSE(rig.recorder->hasAnalyser());
    EXPECT_FALSE(rig.recorder->recording());
    std::this_thread::sleep_for(200ms); // well past the run's own deadline and grace
    EXPECT_TRUE(rig.collected->runs.empty()) << "the analyser was joined before its time ended";
    ASSERT_TRUE(rig.start(300, 0.01));
    // No frame is drawn in this run, so it is the analyser's own time limit that ends and delivers
    // it.
    rig.waitDelivered();
    // The single run is the second one, as nothing had arrived before it started.
    EXPECT_EQ(rig.collected->runs.size(), 1u);
}

TEST(ReplayRecorder, ValuesAreSavedOnlyWhileRecording) {
    // With no run started, a draw must render nothing and create no analyser.
    RecorderRig rig;
    rig.draw(1, 10);
    EXPECT_TRUE(rig.graphics->rendered.empty());
    EXPECT_FALSE(rig.recorder->hasAnalyser());
}

} // namespace
} // namespace orvane::replay
