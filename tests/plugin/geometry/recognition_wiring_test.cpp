// Streamer recognition inside the face geometry worker, with a scripted engine, the real presence
// gate and a recording runtime whose recognizer names faces by where they are: the main face's
// steps and the live frames that deliver them once, enrolment, the doubt flag, recognition
// switched off, a ruler folder that does not load, the two-person tags, and a newly applied
// profile taking the point-control refinement to the largest face at once.
#include "face/presence.h"
#include "geometry/anchor_feed.h"
#include "geometry/recognition_link.h"
#include "geometry/smooth_face_worker.h"

#include "geometry_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace orvane {
namespace {

using test::SceneFace;

constexpr const char* kRefine = R"({"v":1,"manual":[[152,0,0.02,0.2,0.5]]})";

// Faces left of the middle of the 640-pixel analysis frame are person 7, the others person 4.
std::int32_t personAt(const geometry::RecognitionFace& face) {
    // The answer depends on the face passed in, so a step given the wrong face shows up as the
    // wrong person.
    return face.box[0] < 320.0 ? 7 : 4;
}

// Shared by the test and the fakes the worker calls, so every access goes through the mutex. The
// fields down to applied are settings a test changes between frames; the rest is what the fakes
// write down.
struct Record {
    std::mutex mutex;
    bool wantRecognition = true;
    bool wantEnroll = false;
    bool pairMode = false;
    bool loads = true;
    std::int32_t current = 0;
    std::uint64_t applied = 0;

    int recognizers = 0;
    int steps = 0;
    std::vector<std::int32_t> stepped; // the person each step named
    int sourceResets = 0;
    int enrolOffers = 0;
    std::vector<bool> available;
    std::vector<anchor::FeedFrame> lives;
    std::vector<bool> doubts;
    std::vector<std::vector<geometry::PairFaceTag>> published;
    std::vector<double> rates;
};

// Grants every request, so the number of steps in these tests is not limited by time. held()
// counts the grants since the last clear().
class FakeThrottle final : public geometry::StepThrottle {
public:
    bool take(double) override { return ++held_, true; }
    std::uint32_t held() const override { return held_; }
    void clear() override { held_ = 0; }

private:
    std::uint32_t held_ = 0;
};

// Names a face by its position and keeps one lease: the last person named and the time it runs
// out. Results go to the shared Record, while the lease stays in this object.
class FakeRecognizer final : public geometry::FaceRecognizer {
public:
    explicit FakeRecognizer(Record& record) : record_(record) {}
    // The folder has to be the one given to setAnchor(). Returning the loads setting lets a test
    // play a folder that fails.
    bool load(const std::filesystem::path& dir) override {
        std::lock_guard lock(record_.mutex);
        EXPECT_EQ(dir, std::filesystem::path("/rulers"));
        return record_.loads;
    }
    void followGallery() override {}
    std::int32_t step(double t, const geometry::RecognitionFace& face, double& similarity) override {
        {
            // The lock covers just the shared counters; the block ends it before the checks and
            // the lease, which need no lock.
            std::lock_guard lock(record_.mutex);
            ++record_.steps;
            record_.stepped.push_back(personAt(face));
        }
        EXPECT_NE(face.crop, nullptr);
        EXPECT_GT(face.box[2], 0.0);
        EXPECT_DOUBLE_EQ(face.scale, 1600.0 / 640.0);
        similarity = 0.8;
        leased_ = personAt(face);
        // The lease ends 2.5 s after the step, so the until of a delivered result lies later than
        // the live frame's own time.
        until_ = t + 2.5;
        return leased_;
    }
    // Looks at the position and not at the lease, so a face supports its own person even when no
    // step has run for it.
    bool supports(std::int32_t person, const geometry::RecognitionFace& face) const override {
        return person == personAt(face);
    }
    void noFace(double) override { leased_ = 0; }
    void clearLease() override { leased_ = 0; }
    void clearStreak() override {}
    void resetSession() override { leased_ = 0; }
    // For a person other than the leased one the answer is far in the past, which reads as a lease
    // that has run out.
    double leaseUntil(std::int32_t person) const override { return person == leased_ ? until_ : -1e18; }

private:
    Record& record_;
    std::int32_t leased_ = 0;
    double until_ = -1e18;
};

// Recording runtime: settings are read from the Record on each call, so a change made between two
// frames is seen by the next one. Every recognizer it makes writes to that same Record.
class FakeLink final : public geometry::RecognitionLink {
public:
    explicit FakeLink(Record& record) : record_(record) {}
    std::unique_ptr<geometry::FaceRecognizer> makeRecognizer() const override {
        std::lock_guard lock(record_.mutex);
        // Counting here shows whether the worker builds a recognizer again. The lock is still held
        // while the recognizer is constructed, so that constructor must not lock the Record, as
        // the mutex is not recursive.
        ++record_.recognizers;
        return std::make_unique<FakeRecognizer>(record_);
    }
    std::unique_ptr<geometry::StepThrottle> makeThrottle() const override { return std::make_unique<FakeThrottle>(); }
    // Accepts every face, so alignment keeps none from the recognizer. It writes one byte of the
    // crop, 1 for a finite first coordinate and 0 otherwise; the fake recognizer checks just that
    // the crop pointer is set.
    bool align(const FaceInput&, const float* points, double, std::uint8_t* crop) const override {
        crop[0] = static_cast<std::uint8_t>(std::isfinite(points[0]));
        return true;
    }
    bool wantRecognition() const override {
        std::lock_guard lock(record_.mutex);
        return record_.wantRecognition;
    }
    bool wantEnroll() const override {
        std::lock_guard lock(record_.mutex);
        return record_.wantEnroll;
    }
    bool pairMode() const override {
        std::lock_guard lock(record_.mutex);
        return record_.pairMode;
    }
    std::int32_t currentPerson(double) const override {
        std::lock_guard lock(record_.mutex);
        return record_.current;
    }
    std::uint64_t appliedCount() const override {
        std::lock_guard lock(record_.mutex);
        return record_.applied;
    }
    void noteRate(double, std::uint32_t steps) override {
        std::lock_guard lock(record_.mutex);
        record_.rates.push_back(steps);
    }
    void setAvailable(bool on) override {
        std::lock_guard lock(record_.mutex);
        record_.available.push_back(on);
    }
    void offerEnrolment(const geometry::RecognitionFace&, double) override {
        std::lock_guard lock(record_.mutex);
        ++record_.enrolOffers;
    }
    void live(const anchor::FeedFrame& frame) override {
        std::lock_guard lock(record_.mutex);
        record_.lives.push_back(frame);
    }
    void sourceReset() override {
        std::lock_guard lock(record_.mutex);
        ++record_.sourceResets;
    }
    void publishPair(double, std::vector<geometry::PairFaceTag> tags) override {
        std::lock_guard lock(record_.mutex);
        record_.published.push_back(std::move(tags));
    }
    void setDoubt(bool doubt) override {
        std::lock_guard lock(record_.mutex);
        record_.doubts.push_back(doubt);
    }

private:
    Record& record_;
};

// Drives a real worker with a scripted engine, one frame at a time. A test sets the scene and the
// settings, calls run() or runFor(), then looks at the Record through read().
class RecognitionWiring : public ::testing::Test {
protected:
    RecognitionWiring() {
        SmoothFaceWorker::Seams seams;
        seams.engines = engine.factory();
        seams.log = [](std::string_view) {};
        worker = std::make_unique<SmoothFaceWorker>(std::move(seams));
        // The gate is told that the geometry side feeds it, then handed to the worker, so presence
        // comes from the scripted faces. The log seam discards its text.
        gate->setPreferredFeeder(ov_live::geometry);
        worker->setSoloGate(gate);
        worker->setAnchor(std::make_shared<FakeLink>(record), "/rulers");
    }

    // One 640 x 480 frame fed to the presence gate, 33 ms after the last one.
    std::shared_ptr<const SmoothFaceResult> run() {
        auto input = test::frame(640, 480, ++frame, ms += 33.0);
        // The stamp is the gate's generation at the time of submission, so it has to be taken anew
        // for every frame.
        input->soloStamp = gate->generation();
        worker->submit(std::move(input), 1280, 960);
        // Waiting until the worker is idle makes the run step by step: when run() returns, the
        // frame's effects are in the Record and the next frame cannot overtake it.
        EXPECT_TRUE(test::waitIdle(*worker, std::chrono::seconds(60)));
        return worker->pick(kNewestFrame);
    }
    void runFor(int frames) {
        for (int i = 0; i < frames; ++i)
            run();
    }
    // Runs f under the Record's lock and returns its result by value, so a copied vector can be
    // used after the lock is gone. Tests change settings through it too. f must not call the
    // fakes, which would lock the same mutex again. It covers record, not secondRecord.
    template <typename F>
    auto read(F f) {
        std::lock_guard lock(record.mutex);
        return f(record);
    }

    // Members are destroyed in reverse order: the worker goes first, then the gate and the engine,
    // and the Records last. The fakes hold plain references to them, so the worker must stay
    // declared below.
    Record record;
    Record secondRecord; // outlives the worker, like the first
    test::ScriptedEngine engine;
    std::shared_ptr<ov_live::SoloGate> gate = std::make_shared<ov_live::SoloGate>();
    std::unique_ptr<SmoothFaceWorker> worker;
    std::uint64_t frame = 0;
    double ms = 10000.0;
};

TEST_F(RecognitionWiring, TheMainFaceIsRecognisedAndEachResultIsDeliveredOnce) {
    engine.setScene({SceneFace{200, 240, 120}});
    worker->anchorFaces();
    runFor(30);
    // Both values are copied under one lock, so the step count and the live frames belong to the
    // same moment.
    const auto [steps, lives] = read([](Record& r) { return std::pair(r.steps, r.lives); });
    ASSERT_GT(steps, 0);
    int delivered = 0;
    for (const anchor::FeedFrame& live : lives) {
        if (!live.recognized)
            continue;
        ++delivered;
        EXPECT_EQ(live.state, 1);
        EXPECT_NE(live.mainTrack, 0);
        EXPECT_EQ(live.person, 7);
        EXPECT_GT(live.until, live.time);
    }
    // Steps run on every meshed frame, live frames only on detection passes: each live frame
    // delivers the newest result at most once, and a solo frame always has one waiting.
    int solo = 0;
    for (const anchor::FeedFrame& live : lives)
        solo += live.state == 1 ? 1 : 0;
    EXPECT_LE(delivered, steps);
    // One solo frame may go out before a result is waiting, hence the allowance of one.
    EXPECT_GE(delivered, solo - 1);

    const AnchorFaceSet set = worker->anchorFaces();
    ASSERT_EQ(set.tags.size(), 1u);
    EXPECT_FALSE(set.pairMode);
    EXPECT_EQ(set.width, 640u);
    EXPECT_EQ(set.tags[0].person, 7);
    EXPECT_EQ(set.tags[0].similarity, 0.8);
    EXPECT_EQ(static_cast<std::int32_t>(set.tags[0].track), lives.back().mainTrack);
    // Tag boxes are in pixels of the 640-wide analysis frame, so the middle of the box comes out
    // near the scene's 200 and not near 400 as in the 1280-wide size given to submit().
    EXPECT_NEAR(set.tags[0].x + 0.5f * set.tags[0].w, 200.0f, 2.0f);
}

TEST_F(RecognitionWiring, WithoutPairModeOnlyTheMainFaceIsRecognised) {
    // The faces stand on either side of 320, so a step on the smaller right one would be recorded
    // as person 4 and fail the loop below.
    engine.setScene({SceneFace{200, 240, 120}, SceneFace{450, 240, 110}});
    runFor(30);
    const auto [stepped, lives] = read([](Record& r) { return std::pair(r.stepped, r.lives); });
    ASSERT_FALSE(lives.empty());
    EXPECT_EQ(lives.back().tracks.size(), 2u);
    // Two faces may leave the gate without a solo state. Then there is no main face, and the right
    // outcome is that no step ran at all.
    if (lives.back().state != 1) {
        EXPECT_TRUE(stepped.empty()) << "no main face, no recognition";
        return;
    }
    ASSERT_FALSE(stepped.empty());
    for (const std::int32_t person : stepped)
        EXPECT_EQ(person, 7) << "the main face is the larger one on the left";
}

TEST_F(RecognitionWiring, TheDoubtFlagFollowsWhetherTheMainFaceShowsTheCurrentPerson) {
    engine.setScene({SceneFace{200, 240, 120}});
    // Lets the gate settle on a main face first, since the flag is about that face.
    runFor(20);
    struct Case {
        const char* name;
        std::int32_t current;
        bool doubt;
    };
    // The face at 200 is person 7. With 7 current it supports the person and there is no doubt;
    // with 4 it does not, and the flag goes up. With 0 there is nobody to doubt.
    for (const Case& c : {Case{"no current person", 0, false}, Case{"the face's own person", 7, false},
                          Case{"somebody else", 4, true}}) {
        SCOPED_TRACE(c.name);
        read([&](Record& r) { return r.current = c.current; });
        run();
        EXPECT_EQ(read([](Record& r) { return r.doubts.back(); }), c.doubt);
    }
}

TEST_F(RecognitionWiring, TheLargestFaceIsOfferedForEnrolment) {
    engine.setScene({SceneFace{200, 240, 120}});
    runFor(3);
    EXPECT_EQ(read([](Record& r) { return r.enrolOffers; }), 0);
    read([](Record& r) { return r.wantEnroll = true; });
    // Three frames give three offers, one per frame. The switch takes effect on the very next
    // frame.
    runFor(3);
    EXPECT_EQ(read([](Record& r) { return r.enrolOffers; }), 3);
}

TEST_F(RecognitionWiring, SwitchingRecognitionOffResetsTheLiveSourceOnce) {
    engine.setScene({SceneFace{200, 240, 120}});
    runFor(10);
    // Resets may already have happened while the scene started up, so the test compares with this
    // count instead of with zero.
    const int before = read([](Record& r) { return r.sourceResets; });
    read([](Record& r) { return r.wantRecognition = false; });
    runFor(10);
    // Ten frames without recognition add a single reset: it belongs to the switch from on to off,
    // not to each frame spent off.
    EXPECT_EQ(read([](Record& r) { return r.sourceResets; }), before + 1);
    const std::size_t lives = read([](Record& r) { return r.lives.size(); });
    runFor(5);
    EXPECT_EQ(read([](Record& r) { return r.lives.size(); }), lives);
}

TEST_F(RecognitionWiring, StartingAfreshResetsTheLiveSourceAndAnotherRuntimeLoadsItsOwnRecognizer) {
    engine.setScene({SceneFace{200, 240, 120}});
    runFor(20);
    const auto [resets, recognizers] = read([](Record& r) { return std::pair(r.sourceResets, r.recognizers); });
    ASSERT_EQ(recognizers, 1);
    worker->clear();
    // The reset shows once a frame has run after clear(), so one is needed before counting.
    run();
    EXPECT_EQ(read([](Record& r) { return r.sourceResets; }), resets + 1);

    Record& other = secondRecord;
    // The new link writes to the second Record, which keeps the two runtimes' work apart. The old
    // count staying at 1 also shows that clear() did not build another recognizer.
    worker->setAnchor(std::make_shared<FakeLink>(other), "/rulers");
    runFor(20);
    EXPECT_EQ(read([](Record& r) { return r.recognizers; }), 1) << "the old runtime gets no more work";
    // read() locks the first Record, so this one needs its own lock, held to the end of the test.
    std::lock_guard lock(other.mutex);
    EXPECT_EQ(other.recognizers, 1);
    EXPECT_GT(other.steps, 0);
}

TEST_F(RecognitionWiring, ARulerFolderThatDoesNotLoadMakesRecognitionUnavailableAndIsNotRetried) {
    // Set before the first frame, because the recognizer is made and loaded while frames are being
    // processed.
    read([](Record& r) { return r.loads = false; });
    engine.setScene({SceneFace{200, 240, 120}});
    runFor(30);
    const auto [recognizers, steps, available] =
        read([](Record& r) { return std::tuple(r.recognizers, r.steps, r.available); });
    // Thirty frames and still one recognizer: the failure is remembered and not tried again on
    // every frame.
    EXPECT_EQ(recognizers, 1);
    EXPECT_EQ(steps, 0);
    ASSERT_FALSE(available.empty());
    EXPECT_FALSE(available.back());
}

TEST_F(RecognitionWiring, InPairModeEachFaceIsTaggedWithItsOwnPerson) {
    read([](Record& r) { return r.pairMode = true; });
    // The centres 150 and 480 lie on either side of 320, so the two faces must come out as 7 and
    // 4; swapped or shared results would be noticed.
    engine.setScene({SceneFace{150, 240, 120}, SceneFace{480, 240, 110}});
    worker->anchorFaces();
    runFor(30);
    const auto [published, lives] = read([](Record& r) { return std::pair(r.published, r.lives); });
    EXPECT_TRUE(lives.empty()) << "the single-streamer path rests in pair mode";
    ASSERT_FALSE(published.empty());
    const std::vector<geometry::PairFaceTag>& tags = published.back();
    ASSERT_EQ(tags.size(), 2u);
    for (const geometry::PairFaceTag& tag : tags) {
        EXPECT_NE(tag.track, 0u);
        EXPECT_TRUE(tag.vouched);
        EXPECT_EQ(tag.person, tag.x + 0.5f * tag.w < 320.0f ? 7 : 4);
    }
    const AnchorFaceSet set = worker->anchorFaces();
    EXPECT_TRUE(set.pairMode);
    ASSERT_EQ(set.tags.size(), 2u);
    EXPECT_EQ(set.tags[0].similarity, 0.8);

    // Faces close together are crowded: nobody is named.
    engine.setScene({SceneFace{280, 240, 120}, SceneFace{380, 240, 110}});
    runFor(10);
    for (const geometry::PairFaceTag& tag : read([](Record& r) { return r.published.back(); }))
        EXPECT_EQ(tag.person, 0);
}

TEST_F(RecognitionWiring, ANewlyAppliedProfileTakesTheRefinementToTheLargestFaceAtOnce) {
    engine.setScene({SceneFace{320, 240, 120}});
    // With recognition off, the count of applied profiles alone has to bring the refinement to the
    // face.
    read([](Record& r) { return r.wantRecognition = false; });
    runFor(2);
    worker->setRefine(kRefine);
    // This third frame comes 66 ms after the first, well short of the half second.
    EXPECT_TRUE(run()->shapes.empty()) << "an unbound face waits half a second";
    // The count going from 0 to 1 is what the worker notices. The next frame is just 99 ms after
    // the first, so the shape it carries cannot come from the half second having passed.
    read([](Record& r) { return r.applied = 1; });
    const auto r = run();
    ASSERT_EQ(r->shapes.size(), 1u);
    EXPECT_EQ(r->shapes[0].grid.size(), 8192u);
}

} // namespace
} // namespace orvane
