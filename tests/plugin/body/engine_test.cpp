// The pose engine on tiny generated models: detection, tracking, rejections, widths and walls,
// gender, and every model contract error.
#include "body/body_worker.h"
#include "body/pose_engine.h"
#include "body_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>

namespace body_shape {
namespace {

const std::filesystem::path kTiny = ORVANE_TEST_TINY_BODY_MODELS;
const std::filesystem::path kOrt = ORVANE_TEST_ORT_PATH;

// A 640 x 360 analysed picture of a 1280 x 720 frame holding a bright figure at the centre (the
// tiny detector's region), its head in grey `head`.
Input personPicture(std::uint8_t head = 255, double seconds = 1.0) {
    Input in = body_test::blackPicture(640, 360);
    in.frameWidth = 1280;
    in.frameHeight = 720;
    in.captureNs = static_cast<std::int64_t>(seconds * 1e9);
    body_test::paintRect(in, 270, 100, 370, 330);      // torso
    body_test::paintRect(in, 260, 30, 380, 100, head); // head, wider: no edge runs the whole body
    return in;
}

std::string failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

Services switches(std::initializer_list<const char*> on) {
    Services s;
    std::vector<std::string> names(on.begin(), on.end());
    s.featureEnabled = [names](std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    return s;
}

TEST(PoseEngine, FindsAndFollowsTheFigure) {
    Engine engine(kTiny / "good", kOrt, true);
    EXPECT_FALSE(engine.usesGpu());
    EXPECT_EQ(gpuFallbackReason(), 1); // no DirectML library here

    Input in = personPicture();
    in.frame = 7;
    const Observation first = engine.run(in);
    EXPECT_EQ(first.frame, 7u);
    EXPECT_EQ(first.status, kStatusTracked);
    EXPECT_TRUE(first.detected);
    EXPECT_NEAR(first.score, 1, 1e-6);
    EXPECT_FLOAT_EQ(first.presence, first.score);
    // Shoulder 11 at crop (160, 80): picture (355.7, 126.4), frame pixels twice that.
    EXPECT_NEAR(first.points[11].x, 2 * (320 + 32 * 285.714f / 256), 0.5);
    EXPECT_NEAR(first.points[11].y, 2 * (180 - 48 * 285.714f / 256), 0.5);
    EXPECT_NEAR(first.visibility[11], 1, 1e-3);
    // The torso is 50 pixels to each side of the axis: about 0.65 scales of 76 pixels; at the hips
    // the hands beside them bring the width down to 1.9 x the hip's offset (0.557 scales).
    for (std::size_t i : {0u, 1u, 2u, 4u, 5u, 6u})
        EXPECT_NEAR(first.widths[i], 0.65f, 0.03f) << i;
    EXPECT_NEAR(first.widths[3], 1.9f * 20 / 68.2f, 0.01f);
    EXPECT_NEAR(first.widths[7], 1.9f * 20 / 68.2f, 0.01f);
    EXPECT_TRUE(std::isnan(first.walls[0]));
    EXPECT_GT(first.inferMs, 0);

    in.captureNs += 33'000'000;
    const Observation second = engine.run(in);
    EXPECT_EQ(second.status, kStatusTracked);
    EXPECT_FALSE(second.detected); // the region is followed
    EXPECT_EQ(second.points[11], first.points[11]);

    // The figure leaves: the landmarks fail and the detector runs again in the same frame.
    Input gone = body_test::blackPicture(640, 360);
    gone.captureNs = in.captureNs + 33'000'000;
    const Observation lost = engine.run(gone);
    EXPECT_EQ(lost.status, kStatusNobody);
    EXPECT_TRUE(lost.detected);
    EXPECT_FLOAT_EQ(lost.score, 0);
    EXPECT_EQ(lost.points[11], (V2{}));
}

TEST(PoseEngine, WallsBesideTheBodyInFramePixels) {
    Engine engine(kTiny / "good", kOrt, false);
    Input in = personPicture();
    body_test::paintRect(in, 500, 0, 640, 360, 128); // a full-height panel right of the body
    const Observation o = engine.run(in);
    ASSERT_EQ(o.status, kStatusTracked);
    EXPECT_TRUE(std::isnan(o.walls[0]));
    EXPECT_NEAR(o.walls[1], 2 * 500, 4);
}

TEST(PoseEngine, MalformedInputsGiveTheInitialObservation) {
    Engine engine(kTiny / "good", kOrt, false);
    Input empty;
    empty.frame = 3;
    Input shortBuffer = personPicture();
    shortBuffer.rgba.pop_back();
    Input zeroHeight = personPicture();
    zeroHeight.height = 0;
    for (const Input* in : {&empty, &shortBuffer, &zeroHeight}) {
        const Observation o = engine.run(*in);
        EXPECT_EQ(o.frame, in->frame);
        EXPECT_EQ(o.status, 0);
        EXPECT_FLOAT_EQ(o.score, 0);
        EXPECT_FALSE(o.detected);
        EXPECT_EQ(o.inferMs, 0);
        EXPECT_FLOAT_EQ(o.presence, -1);
        EXPECT_FALSE(o.wantGender);
    }
}

TEST(PoseEngine, DetectorThresholdIsInclusive) {
    const Input in = personPicture();
    Engine half(kTiny / "det_half", kOrt, false);
    EXPECT_EQ(half.run(in).status, kStatusTracked);
    Engine below(kTiny / "det_below", kOrt, false);
    const Observation o = below.run(in);
    EXPECT_EQ(o.status, kStatusNobody);
    EXPECT_FLOAT_EQ(o.presence, -1);
}

TEST(PoseEngine, CloseUpsNeedASwitchAndConfidence) {
    const Input in = personPicture();
    Engine plain(kTiny / "closeup", kOrt, false);
    Observation o = plain.run(in);
    EXPECT_EQ(o.status, kStatusCloseUp);
    EXPECT_FLOAT_EQ(o.presence, -1); // the landmark model did not run
    for (const char* name : {"body_closeup", "line_c_hip", "line_d_bust", "line_e_slim"}) {
        Engine allowed(kTiny / "closeup", kOrt, false, switches({name}));
        o = allowed.run(in);
        EXPECT_EQ(o.status, kStatusCloseUp) << name;
        EXPECT_FLOAT_EQ(o.score, 0) << name;
        EXPECT_NEAR(o.presence, 0.6f, 1e-4) << name;
    }
}

TEST(PoseEngine, RegionTooSmallFailsAndTheDetectorRetries) {
    Engine engine(kTiny / "good", kOrt, false);
    engine.forceRoi(320, 180, 90, 0); // below 0.15 x 640
    const Observation o = engine.run(personPicture());
    EXPECT_TRUE(o.detected);
    EXPECT_EQ(o.status, kStatusTracked);
}

TEST(PoseEngine, ModelContractErrors) {
    const Input in = personPicture();
    struct Case {
        const char* set;
        const char* error; // empty: any runtime error
    };
    for (const Case& c :
         {Case{"det_shape", "body_model_shape"}, Case{"lmk_shape", "body_model_shape"}, Case{"lmk_no_heatmap", ""}}) {
        Engine engine(kTiny / c.set, kOrt, false);
        const std::string error = failureOf([&] { engine.run(in); });
        EXPECT_FALSE(error.empty()) << c.set;
        if (*c.error) {
            EXPECT_EQ(error, c.error) << c.set;
        }
    }
    // Non-finite landmarks are no person, and nothing non-finite is published.
    Engine nan(kTiny / "lmk_nan", kOrt, false);
    const Observation o = nan.run(in);
    EXPECT_EQ(o.status, kStatusPresenceLow);
    EXPECT_FLOAT_EQ(o.score, 0);
    for (const V2& p : o.points)
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(PoseEngine, ConstructionErrors) {
    EXPECT_FALSE(failureOf([] { Engine(kTiny / "no_landmarks", kOrt, false); }).empty());
    EXPECT_FALSE(failureOf([] { Engine(kTiny / "missing_folder", kOrt, false); }).empty());
    Services fault;
    fault.faultInjected = [](std::string_view name) { return name == "body_model_missing"; };
    EXPECT_EQ(failureOf([&] { Engine(kTiny / "good", kOrt, false, fault); }), "body_model_missing");
}

std::vector<std::byte> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

TEST(PoseEngine, CarriedModelsComeFirstAndTheTestFaultOverridesThem) {
    const auto landmarks = std::make_shared<std::vector<std::byte>>(fileBytes(kTiny / "good" / kLandmarkModel));
    Services carried;
    carried.embeddedModel = [landmarks](std::string_view name) {
        return name == kLandmarkResource ? std::span<const std::byte>(*landmarks) : std::span<const std::byte>();
    };
    Engine engine(kTiny / "no_landmarks", kOrt, false, carried);
    EXPECT_EQ(engine.run(personPicture()).status, kStatusTracked);

    ::setenv("OV_TEST_FAULT", "x,model_missing", 1);
    const std::string error = failureOf([&] { Engine(kTiny / "good", kOrt, false, carried); });
    ::unsetenv("OV_TEST_FAULT");
    EXPECT_FALSE(error.empty());
}

// Runs 30 frames a second for `seconds` with the head grey alternating between two close values
// (so each classification sees a new picture); returns the last observation.
Observation runFor(Engine& engine, double& t, double seconds, std::uint8_t head, bool want = true) {
    Observation o;
    for (int i = 0; i < static_cast<int>(seconds * 30); ++i, t += 1.0 / 30) {
        Input in = personPicture(static_cast<std::uint8_t>(head + (i % 2) * 2), t);
        in.wantGender = want;
        o = engine.run(in);
    }
    return o;
}

TEST(PoseEngine, GenderLocksOnTheHead) {
    Engine bright(kTiny / "good", kOrt, false);
    double t = 1;
    Observation o = runFor(bright, t, 1.0, 250);
    EXPECT_EQ(o.gender, 0); // two votes in the first second
    o = runFor(bright, t, 1.2, 250);
    EXPECT_EQ(o.gender, 1);
    EXPECT_GE(o.genderVotes, 4);
    EXPECT_NEAR(o.genderLast, 1, 1e-3);
    EXPECT_TRUE(o.wantGender);
    EXPECT_LT(o.frontalRatio, 0.35f);

    Engine dark(kTiny / "good", kOrt, false);
    t = 1;
    o = runFor(dark, t, 2.5, 40);
    EXPECT_EQ(o.gender, 2);

    // Not wanted: nothing classified, the report stays 0.
    Engine unwanted(kTiny / "good", kOrt, false);
    t = 1;
    o = runFor(unwanted, t, 2.5, 250, false);
    EXPECT_EQ(o.gender, 0);
    EXPECT_FLOAT_EQ(o.genderProb, -1);
    EXPECT_EQ(o.genderVotes, 0);
}

TEST(PoseEngine, FemaleLockSurvivesAShortLossUnderRecheck) {
    Engine engine(kTiny / "good", kOrt, false);
    double t = 1;
    ASSERT_EQ(runFor(engine, t, 2.5, 250).gender, 1);
    Observation o;
    for (int i = 0; i < 30 * 4; ++i, t += 1.0 / 30) { // four seconds without the person
        Input gone = body_test::blackPicture(640, 360);
        gone.captureNs = static_cast<std::int64_t>(t * 1e9);
        gone.wantGender = true;
        o = engine.run(gone);
    }
    EXPECT_EQ(o.gender, 3);
    EXPECT_TRUE(o.genderRecheck);
    EXPECT_NEAR(o.genderLost, 4, 0.1);
    o = runFor(engine, t, 2.5, 250);
    EXPECT_EQ(o.gender, 1);
}

TEST(PoseEngine, NoClassifierMeansUndecidedForever) {
    for (const char* set : {"no_gender", "gender_shape"}) {
        Engine engine(kTiny / set, kOrt, false);
        double t = 1;
        const Observation o = runFor(engine, t, 3, 250);
        EXPECT_EQ(o.status, kStatusTracked) << set;
        EXPECT_EQ(o.gender, 0) << set;
    }
}

} // namespace
} // namespace body_shape

namespace body_shape {
namespace {

TEST(PoseEngine, WorkerRunsTheEngineOnItsThread) {
    Worker worker(kTiny / "good", kOrt, {});
    auto in = std::make_shared<Input>(personPicture());
    in->frame = 11;
    worker.submit(in);
    std::shared_ptr<const Observation> o;
    for (int i = 0; i < 5000 && !(o = worker.latest()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->frame, 11u);
    EXPECT_EQ(o->status, kStatusTracked);
    EXPECT_EQ(worker.gpuState(), 2); // DirectML is missing here: the CPU, by choice of the engine
    EXPECT_EQ(worker.lastError(), "");
}

} // namespace
} // namespace body_shape

namespace body_shape {
namespace {

TEST(PoseEngine, TurnedFacesAreCountedAndNotClassified) {
    Engine engine(kTiny / "profile", kOrt, false);
    double t = 1;
    Observation o = runFor(engine, t, 2.1, 250);
    EXPECT_EQ(o.gender, 0);
    EXPECT_EQ(o.genderVotes, 0);
    EXPECT_GE(o.invalidSide, 4); // one refused attempt every half second
    EXPECT_GT(o.frontalRatio, 1);
    EXPECT_FLOAT_EQ(o.genderLast, -1);
    // Not wanted for more than 2 s: the counters empty.
    o = runFor(engine, t, 2.2, 250, false);
    EXPECT_EQ(o.invalidSide, 0);
    EXPECT_FALSE(o.wantGender);
}

} // namespace
} // namespace body_shape
