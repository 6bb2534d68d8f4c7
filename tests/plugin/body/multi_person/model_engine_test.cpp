// The multi-person engine over ONNX Runtime with tiny generated models: opening on the CPU, the
// person-box model's side and names read from the file, missing and malformed models, the three
// model runs on a frame (masked or not), output checks, and the worker publishing through it.

#include "body/multi_person/model_engine.h"
#include "body/multi_person/multi_worker.h"
#include "face/ort/ort_loader.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

using namespace body_multi;
using namespace body_multi::mr;

namespace {

const std::filesystem::path kTiny = ORVANE_TEST_TINY_MULTI_MODELS;
const std::filesystem::path kOrt = ORVANE_TEST_ORT_PATH;

EngineOptions withRuntime() {
    EngineOptions o;
    o.runtimePath = kOrt;
    return o;
}

// Gives the text of the exception the constructor throws, or an empty string when the engine
// opens. The engine lives only inside the try block, so it is gone again before the caller goes
// on. The options come in by value and are moved on, which lets a test pass the same set twice.
std::string openError(const std::filesystem::path& folder, EngineOptions options = withRuntime()) {
    try {
        Engine engine(folder, true, std::move(options));
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

Rgb filled(int w, int h, std::uint8_t value) {
    return Rgb{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 3), value)};
}

std::vector<std::byte> bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this line from being parsed as a
    // function declaration. A file that can't be opened yields an empty vector, not an error.
    std::vector<char> chars((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::byte> out(chars.size());
    std::transform(chars.begin(), chars.end(), out.begin(), [](char c) { return static_cast<std::byte>(c); });
    return out;
}

} // namespace

TEST(MultiEngine, AFolderWithoutTheRuntimeReportsItMissing) {
    // The runtime belongs to the whole process: once another test has loaded it, its absence can't
    // be observed here, so the result would depend on the test order.
    if (orvane::ortApi())
        GTEST_SKIP() << "the runtime is already loaded in this process";
    orvane::test::TempFolder empty;
    EXPECT_EQ(openError(empty.path(), EngineOptions{}), "multi_runtime_missing");
}

TEST(MultiEngine, OpensOnTheCpuWithoutDirectMlAndReadsThePersonBoxSide) {
    // The cell count follows from the side with grids at strides 8, 16 and 32: 640 gives 80² + 40²
    // + 20² = 8400, and 320 gives 40² + 20² + 10² = 2100.
    const struct {
        const char* set;
        int side;
        std::size_t cells;
    } cases[] = {{"good", 640, 8400}, {"yolox_320", 320, 2100}};
    for (const auto& c : cases) {
        Engine engine(kTiny / c.set, true, withRuntime());
        EXPECT_FALSE(engine.onGpu()) << c.set;
        EXPECT_EQ(engine.yoloxSize(), c.side) << c.set;
        EXPECT_EQ(engine.yoloxCells(), c.cells) << c.set;
    }
}

TEST(MultiEngine, MissingOrMalformedModelsAreLoadErrors) {
    const struct {
        const char* set;
        const char* error;
    } cases[] = {
        {"no_yolox", "multi_model_missing:yolox_s.onnx"},
        {"yolox_dynamic", "multi_yolox_input"},
        {"yolox_nonsquare", "multi_yolox_input"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openError(kTiny / c.set), c.error) << c.set;
}

TEST(MultiEngine, CarriedModelsAreUsedBeforeTheFolder) {
    orvane::test::TempFolder folder;
    std::filesystem::copy_file(kTiny / "good" / kYoloxFile, folder.path() / kYoloxFile);
    const auto detector = bytesOf(kTiny / "good" / kDetectorFile);
    const auto landmarks = bytesOf(kTiny / "good" / kLandmarkFile);
    EngineOptions options = withRuntime();
    // The returned spans only view the two vectors captured by reference, so those must outlive
    // every engine opened with these options.
    options.embeddedModel = [&](std::string_view name) -> std::span<const std::byte> {
        if (name == kDetectorResource)
            return detector;
        if (name == kLandmarkResource)
            return landmarks;
        return {};
    };
    EXPECT_EQ(openError(folder.path(), options), "");
    std::filesystem::remove(folder.path() / kYoloxFile);
    EXPECT_EQ(openError(folder.path(), options), "multi_model_missing:yolox_s.onnx");
}

TEST(MultiEngine, ModelRunsOnTheCurrentFrame) {
    Engine engine(kTiny / "good", true, withRuntime());
    const Rgb white = filled(320, 180, 255);
    engine.setFrame(&white);
    const auto dets = engine.detectFull();
    ASSERT_EQ(dets.size(), 1u);
    // Detections come back in frame pixels: 160 is the middle of the 320 pixel wide frame.
    EXPECT_NEAR(dets[0].kp[0][0], 160, 2);
    const auto r = engine.landmarks(Roi{160, 90, 150, 0}, nullptr);
    EXPECT_GT(r->presence, 0.9);
    EXPECT_TRUE(r->hasMask);
    // The landmark mask has a quarter of the frame's size on each axis, 320 / 4 by 180 / 4;
    // fullMask below brings it back to one value per frame pixel.
    EXPECT_EQ(r->mask.size(), 80u * 45u);
    EXPECT_GT(r->maskArea, 0);
    // Results are numbered from 0 in the order of the landmark runs, so the same region run again
    // gets 1.
    EXPECT_EQ(r->id, 0);
    EXPECT_EQ(engine.landmarks(Roi{160, 90, 150, 0}, nullptr)->id, 1);
    const auto full = engine.fullMask(*r, 320, 180);
    EXPECT_GT(full[90 * 320 + 160], 200);
    const auto boxes = engine.yolox(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    // The tiny model scores the input's mean squared: 360 white rows of 640, the rest padding 114.
    const double mean = (360.0 * 255 + 280.0 * 114) / 640 / 255;
    // In numbers, the mean is 123720 / 163200, about 0.758, and the expected score about 0.575.
    EXPECT_NEAR(boxes[0].score, mean * mean, 0.01); // the model sums in float

    // Everything masked: the models see a black frame.
    const std::vector<std::uint8_t> all(320 * 180, 1);
    // The mask holds one byte per frame pixel, and a nonzero byte hides that pixel.
    EXPECT_TRUE(engine.yolox(&all).empty());
    EXPECT_LT(engine.landmarks(Roi{160, 90, 150, 0}, &all)->presence, 0.5);
    const double identity[6] = {1, 0, 0, 0, 1, 0};
    EXPECT_TRUE(engine.detectCrop(identity, 224, &all).empty());

    const ModelCounters c = engine.counters();
    // Two open landmark runs and one masked; detectFull and detectCrop share the detector's count.
    // The snapshot is taken before the detectFull call that throws.
    EXPECT_EQ(c.landmarkCalls, 3);
    EXPECT_EQ(c.detectCalls, 2);
    EXPECT_EQ(c.yoloxCalls, 2);
    engine.setFrame(nullptr);
    EXPECT_THROW(engine.detectFull(), std::logic_error);
}

TEST(MultiEngine, BadRegionsAndShortOutputsAreAnalysisErrors) {
    Engine good(kTiny / "good", false, withRuntime());
    const Rgb white = filled(64, 64, 255);
    good.setFrame(&white);
    EXPECT_THROW(good.landmarks(Roi{std::numeric_limits<double>::quiet_NaN(), 10, 50, 0}, nullptr),
                 std::invalid_argument);
    EXPECT_THROW(good.landmarks(Roi{10, 10, std::numeric_limits<double>::infinity(), 0}, nullptr),
                 std::invalid_argument);

    const struct {
        const char* set;
        const char* error;
        int op; // 0 landmarks, 1 detector, 2 person boxes
    } cases[] = {{"lmk_shape", "multi_model_shape", 0},
                 {"det_shape", "multi_model_shape", 1},
                 {"yolox_five", "multi_yolox_shape", 2}};
    for (const auto& c : cases) {
        // These sets open without error and fail only when run. The constructor stands outside the
        // try block, so a failure to open would not pass for the expected one.
        Engine engine(kTiny / c.set, false, withRuntime());
        engine.setFrame(&white);
        try {
            if (c.op == 0)
                engine.landmarks(Roi{32, 32, 64, 0}, nullptr);
            else if (c.op == 1)
                engine.detectFull();
            else
                engine.yolox(nullptr);
            ADD_FAILURE() << c.set << " accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error) << c.set;
        }
    }
}

TEST(MultiEngine, TheWorkerPublishesThroughTheEngine) {
    // The worker's own engine finds the runtime already loaded by the first engine of the process.
    { Engine warm(kTiny / "good", false, withRuntime()); }
    MultiWorker worker(kTiny / "good");
    std::vector<std::uint8_t> rgba(160 * 90 * 4, 255);
    std::shared_ptr<const MultiResult> r;
    // Waits about five seconds at most, submitting the frame again every 50 rounds, roughly each
    // half second, until a result appears.
    for (int i = 0; i < 500 && !r; ++i) {
        if (i % 50 == 0)
            worker.submit(rgba, 160, 90, i * 0.01, std::nullopt);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        r = worker.latest();
    }
    ASSERT_TRUE(r) << worker.status();
    EXPECT_TRUE(r->error.empty()) << r->error;
    ASSERT_EQ(r->frame.persons.size(), 1u);
    // The published mask covers the full frame, unlike the quarter-size one from a landmark run.
    EXPECT_EQ(r->frame.persons[0].mask.size(), 160u * 90u);
    // The trailing space keeps a frame count such as 10 or 12 from matching.
    EXPECT_NE(worker.status().find("多人识别 cpu 帧1 "), std::string::npos) << worker.status();
}
