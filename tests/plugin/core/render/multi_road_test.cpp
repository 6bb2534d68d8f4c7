// The multi-person field on the render road inside the headless OBS, with scripted face, body and
// multi-person models: two people far apart put the road into group mode, the field thread's
// field is drawn over both people and nowhere far from them, its line is written once a second,
// and going back to one person drops the field.
#include "body_road_fixture.h"

#include "body/body_multi/multi_field.h"
#include "body/body_multi/multi_glue_thread.h"
#include "body/multi_switch.h"
#include "body/multi_person/multi_worker.h"
#include "core/session/session.h"
#include "multi_person/scripted_people.h"
#include "person/factories.h"
#include "person/hub.h"
#include "profiles/anchor_runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

using namespace orvane::test;
using namespace orvane::test::body_scene;
using namespace std::chrono_literals;

namespace {

// The road's analysis copy of the 800 x 450 picture.
constexpr int kAnalysisWidth = 640;
constexpr int kAnalysisHeight = 360;
constexpr double kToOutput = double(kWidth) / kAnalysisWidth;

// Two people standing far apart, in analysis pixels.
const body_multi::test::Person kLeft = body_multi::test::standing(1, 170, 60, 70);
const body_multi::test::Person kRight = body_multi::test::standing(2, 470, 60, 70);

// Holds the worker's analyses while closed; opened, everything waiting goes on.
class AnalysisGate {
public:
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            closed_ = false;
        }
        changed_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.wait(lock, [this] { return !closed_; });
        --waiting_;
    }
    bool held() {
        std::lock_guard lock(mutex_);
        return waiting_ > 0;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closed_ = false;
    int waiting_ = 0;
};

// Opens the gate when it goes, so that no analysis waits past the test.
struct GateOpener {
    AnalysisGate& gate;
    ~GateOpener() { gate.open(); }
};

std::unique_ptr<body_multi::MultiWorker> scriptedMultiWorker(std::shared_ptr<AnalysisGate> gate = {}) {
    body_multi::WorkerSeams seams;
    seams.load = [gate]() -> std::unique_ptr<body_multi::FrameModels> {
        auto models = std::make_unique<body_multi::test::ScriptedModels>(kAnalysisWidth, kAnalysisHeight);
        models->people = {kLeft, kRight};
        if (gate)
            models->beforeLandmarks = [gate] { gate->pass(); };
        return models;
    };
    return std::make_unique<body_multi::MultiWorker>(std::move(seams));
}

orvane::Box4 faceBox(const body_multi::test::Person& p) {
    const double side = 0.5 * p.s;
    return {float((p.cx - 0.5 * side) / kAnalysisWidth), float((p.top - 0.5 * side) / kAnalysisHeight),
            float(side / kAnalysisWidth), float(side / kAnalysisHeight)};
}

// Both people as lighter figures over fine vertical stripes.
Picture twoPeople() {
    Picture p = Picture::filled(kWidth, kHeight, 0, 0, 0);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            bool figure = false;
            for (const auto& person : {kLeft, kRight}) {
                const auto r = person.rect();
                figure = figure || (x >= r[0] * kToOutput && x < r[2] * kToOutput && y >= r[1] * kToOutput &&
                                    y < r[3] * kToOutput);
            }
            uint8_t* px = p.at(x, y);
            px[0] = (x / 3) % 2 ? 200 : 60;
            px[1] = figure ? 220 : 90;
            px[2] = static_cast<uint8_t>(y * 255 / kHeight);
        }
    return p;
}

// Both people as lighter figures over a texture that repeats nowhere, so that measured motion has one
// answer.
Picture twoPeopleOnTexture() {
    Picture p = twoPeople();
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            // Blobs of a few pixels: texture the motion's quarter-scale luma copy still sees.
            uint32_t h = (x / 4) * 73856093u ^ (y / 4) * 19349663u;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            p.at(x, y)[0] = static_cast<uint8_t>(40 + h % 180);
        }
    return p;
}

// The picture moved dx pixels sideways, its edge columns repeated into the uncovered side.
Picture shifted(const Picture& p, int dx) {
    Picture out = p;
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            const auto sx = static_cast<uint32_t>(std::clamp(int(x) - dx, 0, int(p.width) - 1));
            std::copy_n(p.at(sx, y), 4, out.at(x, y));
        }
    return out;
}

// The largest horizontal displacement of the field over a person's body columns.
float shiftOver(const body_multi::MultiField& f, const body_multi::test::Person& p) {
    const auto r = p.rect();
    float most = 0;
    for (int gy = 0; gy < f.gridHeight; ++gy)
        for (int gx = std::max(0, int(r[0] / 4)); gx < std::min(f.gridWidth, int(r[2] / 4) + 1); ++gx)
            most = std::max(most, std::abs(f.data[size_t(gy * f.gridWidth + gx) * 4]));
    return most;
}

class MultiRoad : public BodyRoad {
protected:
    // The scripted face worker finds both people's faces; the road may run the multi-person worker.
    static void seeBothFaces(orvane::Filter& filter, ScriptedFace& faces) {
        faces.box = faceBox(kLeft);
        faces.addOthers({faceBox(kRight)});
        filter.faceWorker = faces.worker();
        if (filter.modelDir.empty())
            filter.modelDir = "scripted";
    }

    // The scripted multi-person worker behind `gate`: drawn until a field that shapes both people is
    // in use, then the gate closes and the worker holds its next analysis, so that field stays the
    // newest. The caller keeps a GateOpener for the gate.
    static void holdAFieldOnBoth(FilteredPicture& f, const std::shared_ptr<AnalysisGate>& gate, const char* name) {
        orvane::MultiRoadState& multi = f.object().road.multi;
        multi.worker = scriptedMultiWorker(gate);
        ASSERT_TRUE(renderUntil(
            f,
            [&](const Picture&) {
                return multi.fieldSource && multi.weight > 0.5f && shiftOver(*multi.fieldSource, kLeft) > 0.2f &&
                       shiftOver(*multi.fieldSource, kRight) > 0.2f;
            },
            1000))
            << name << ": a field that shapes both people is drawn";
        gate->close();
        ASSERT_TRUE(renderUntil(f, [&](const Picture&) { return gate->held(); }, 400)) << name;
    }
};

} // namespace

TEST_F(MultiRoad, TwoPeopleAreShapedByTheFieldAndTheFarBackgroundStays) {
    const Picture original = twoPeople();
    FilteredPicture f(original, kSlimming);
    const WorkerGuard guard = attach(f);
    ScriptedFace faces;
    orvane::Filter& filter = f.object();
    seeBothFaces(filter, faces);
    filter.road.multi.worker = scriptedMultiWorker();

    const orvane::MultiRoadState& multi = filter.road.multi;
    Picture drawn;
    ASSERT_TRUE(renderUntil(
        f,
        [&](const Picture& p) {
            drawn = p;
            return multi.fieldSource && multi.weight > 0.5f && shiftOver(*multi.fieldSource, kLeft) > 0.2f &&
                   shiftOver(*multi.fieldSource, kRight) > 0.2f;
        },
        1000))
        << "a field that shapes both people is drawn; worker: "
        << (multi.worker ? multi.worker->status() : "none");
    drawn = f.render();
    const std::shared_ptr<const body_multi::MultiField> field = multi.fieldSource;
    ASSERT_TRUE(field);
    EXPECT_EQ(field->width, kAnalysisWidth);
    EXPECT_EQ(field->height, kAnalysisHeight);
    EXPECT_EQ(field->people, 2);

    // Each torso is reshaped; the columns well left of, between and right of the people are not.
    for (const auto& person : {kLeft, kRight}) {
        const auto r = person.rect();
        const auto x0 = uint32_t(std::max(0.0, (r[0] - 20) * kToOutput));
        const auto x1 = uint32_t(std::min(double(kWidth), (r[2] + 20) * kToOutput));
        const auto y0 = uint32_t((person.top + 0.8 * person.s) * kToOutput);
        const auto y1 = uint32_t((person.top + 1.8 * person.s) * kToOutput);
        EXPECT_GT(largestChange(original, drawn, x0, y0, x1, y1), 40) << "person " << person.key;
    }
    const auto leftEdge = uint32_t((kLeft.rect()[0] - 0.6 * kLeft.s) * kToOutput);
    const auto rightEdge = uint32_t((kRight.rect()[2] + 0.6 * kRight.s) * kToOutput);
    EXPECT_LE(largestChange(original, drawn, 0, 0, leftEdge, kHeight), 2);
    EXPECT_LE(largestChange(original, drawn, rightEdge, 0, kWidth, kHeight), 2);

    // The per-second line of the field.
    ASSERT_TRUE(renderUntil(
        f, [&](const Picture&) { return ObsHost::instance().logContains("[orvane body_multi] people=2 "); }, 400));

    // Back to one person: the field is dropped and no longer drawn.
    filter.session->liveSolo.store(true);
    ASSERT_TRUE(renderUntil(
        f, [&](const Picture&) { return ObsHost::instance().logContains("[orvane body_multi] back to single"); },
        200));
    f.render();
    EXPECT_EQ(multi.fieldSource, nullptr);
    EXPECT_EQ(multi.glue->latest(), nullptr);
    EXPECT_EQ(multi.weight, 0.0f);
    filter.session->liveSolo.store(false);
}

TEST_F(MultiRoad, ABusyWorkerGetsNoNewInputAndNothingIsReadBackForIt) {
    FilteredPicture f(twoPeople(), kSlimming);
    const WorkerGuard guard = attach(f);
    ScriptedFace faces;
    orvane::Filter& filter = f.object();
    seeBothFaces(filter, faces);
    const auto gate = std::make_shared<AnalysisGate>();
    gate->close();
    filter.road.multi.worker = scriptedMultiWorker(gate);
    const GateOpener opener{*gate};

    const orvane::face_gpu::AsyncReadback& readback = filter.road.multi.readback;
    ASSERT_TRUE(renderUntil(f, [&](const Picture&) { return gate->held(); }, 1000)) << "group mode fed the worker";
    EXPECT_TRUE(nothingStagedOrReadOver(f, readback, 15));
    const uint64_t stages = readback.stages();
    gate->open();
    ASSERT_TRUE(renderUntil(f, [&](const Picture&) { return readback.stages() > stages; }, 200))
        << "an idle worker is fed again";
}

TEST_F(MultiRoad, AFieldWhoseAnalysedFrameIsNoLongerKnownIsNotDrawnWhereItsPeopleWere) {
    const Picture original = twoPeople();
    FilteredPicture f(original, kSlimming);
    const WorkerGuard guard = attach(f);
    ScriptedFace faces;
    orvane::Filter& filter = f.object();
    seeBothFaces(filter, faces);
    const auto gate = std::make_shared<AnalysisGate>();
    const GateOpener opener{*gate};
    holdAFieldOnBoth(f, gate, "still");
    if (HasFatalFailure())
        return;
    orvane::MultiRoadState& multi = filter.road.multi;

    // Which frame the field was analysed on is forgotten, and the picture moves 123 pixels left: most
    // of where the right person was, and the field slims them, is bare background now.
    multi.submitted = {};
    const Picture now = shifted(original, -123);
    ObsHost::instance().updatePicture(f.source, now);
    const auto x0 = uint32_t(kRight.rect()[2] * kToOutput) - 123 + 12;
    const auto x1 = uint32_t(kRight.rect()[2] * kToOutput) + 20;
    const auto y0 = uint32_t((kRight.top + 0.8 * kRight.s) * kToOutput);
    const auto y1 = uint32_t((kRight.top + 1.8 * kRight.s) * kToOutput);
    Picture drawn;
    ASSERT_TRUE(renderUntil(
        f,
        [&](const Picture& p) {
            drawn = p;
            return largestChange(now, p, 0, 0, 20, kHeight) <= 2; // the moved picture is the one drawn
        },
        200));
    ASSERT_GT(multi.weight, 0.5f) << "the field is still current";
    EXPECT_LE(largestChange(now, drawn, x0, y0, x1, y1), 2)
        << "nothing of the field is drawn where the person was";
}

TEST_F(MultiRoad, AFieldAnalysedBeforeThePictureMovedIsDrawnWhereThePeopleAreNowOrNotAtAll) {
    // Everyone moves sideways at once while the worker holds its next analysis: the field in use
    // was analysed before the move. Within the measured motion's reach it is drawn on the people
    // where they are now; a jump beyond it draws nothing of the field, never a copy where they were.
    struct Case {
        const char* name;
        int move; // output pixels
        bool placed;
    };
    const Case cases[] = {{"a step", 60, true}, {"a jump", 150, false}};
    for (const Case& c : cases) {
        const Picture original = twoPeopleOnTexture();
        FilteredPicture f(original, kSlimming);
        const WorkerGuard guard = attach(f);
        ScriptedFace faces;
        orvane::Filter& filter = f.object();
        seeBothFaces(filter, faces);
        const auto gate = std::make_shared<AnalysisGate>();
        const GateOpener opener{*gate};
        holdAFieldOnBoth(f, gate, c.name);
        if (HasFatalFailure())
            return;
        orvane::MultiRoadState& multi = filter.road.multi;
        const Picture shaped = f.render();

        const Picture now = shifted(original, c.move);
        const Picture expected = c.placed ? shifted(shaped, c.move) : now;
        ObsHost::instance().updatePicture(f.source, now);
        Picture drawn;
        ASSERT_TRUE(renderUntil(
            f,
            [&](const Picture& p) {
                drawn = p;
                return largestChange(now, p, 0, 0, 20, kHeight) <= 2; // the moved picture is the one drawn
            },
            200))
            << c.name;
        ASSERT_GT(multi.weight, 0.5f) << c.name << ": the field is still current";
        // Over each torso's rows and the columns its warp reaches, where the person is now and where
        // they were: how far the drawn frame is from the expected one, as a share of what the look
        // changes there.
        for (const auto& person : {kLeft, kRight}) {
            const auto r = person.rect();
            const auto x0 = uint32_t(std::max(0.0, (r[0] - 0.6 * person.s) * kToOutput));
            const auto x1 = uint32_t(std::min(double(kWidth), (r[2] + 0.6 * person.s) * kToOutput + c.move));
            const auto y0 = uint32_t((person.top + 0.8 * person.s) * kToOutput);
            const auto y1 = uint32_t((person.top + 1.8 * person.s) * kToOutput);
            double off = 0, look = 0;
            for (uint32_t y = y0; y < y1; ++y)
                for (uint32_t x = x0; x < x1; ++x)
                    for (size_t k = 0; k < 3; ++k) {
                        off += std::abs(int(drawn.at(x, y)[k]) - int(expected.at(x, y)[k]));
                        look += std::abs(int(shaped.at(x, y)[k]) - int(original.at(x, y)[k]));
                    }
            ASSERT_GT(look, 0.0) << c.name << ", person " << person.key;
            EXPECT_LT(off / look, 0.25) << c.name << ", person " << person.key
                                        << (c.placed ? ": shaped where they are" : ": nothing drawn where they were");
        }
    }
}

TEST_F(MultiRoad, ThePersonLayerSeesEveryTrackedPersonAndACrowdPausesThePlans) {
    // Two people, and two more faces of like size in view: a crowd the multi-person worker does not
    // follow.
    struct Case {
        const char* name;
        std::vector<orvane::Box4> moreFaces;
        bool crowd;
    };
    const Case cases[] = {
        {"two people", {}, false},
        {"four faces", {faceBox(body_multi::test::standing(3, 320, 60, 70)),
                        faceBox(body_multi::test::standing(4, 580, 60, 70))}, true},
    };
    for (const Case& c : cases) {
        const Picture original = twoPeople();
        FilteredPicture f(original, kSlimming);
        const WorkerGuard guard = attach(f);
        ScriptedFace faces;
        faces.box = faceBox(kLeft);
        std::vector<orvane::Box4> others = {faceBox(kRight)};
        others.insert(others.end(), c.moreFaces.begin(), c.moreFaces.end());
        faces.addOthers(others);
        orvane::Filter& filter = f.object();
        filter.faceWorker = faces.worker();
        if (filter.modelDir.empty())
            filter.modelDir = "scripted";
        filter.road.multi.worker = scriptedMultiWorker();
        // Group live mode with per-person plans that follow recognised persons.
        body_multi::lineBDejitter().store(true);
        filter.session->liveSolo.store(false);
        orvane::anchor::Options options;
        options.autoSwitch = true;
        filter.session->profileRuntime->configure(options, 0, true, true);
        const auto bodies = ov::base::makeBodyTracker();

        const orvane::MultiRoadState& multi = filter.road.multi;
        std::shared_ptr<const ov::base::impl::Snapshot> seen;
        ASSERT_TRUE(renderUntil(
            f,
            [&](const Picture&) {
                const auto field = multi.glue ? multi.glue->latest() : nullptr;
                seen = ov::base::impl::Hub::instance().newest();
                return field && field->tooMany == c.crowd && seen && seen->hasBodies &&
                       seen->body.people.size() == 2;
            },
            1000))
            << c.name << ": bodies seen " << (seen ? seen->body.people.size() : 0);
        EXPECT_EQ(seen->body.score, -1.0f) << c.name;
        EXPECT_EQ(seen->body.width, float(kAnalysisWidth)) << c.name;
        std::vector<std::int32_t> ids;
        for (const auto& person : seen->body.people)
            ids.push_back(person.id);
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << c.name << ": one track id each";
        EXPECT_EQ(bodies->latest().bodies.size(), 2u) << c.name << ": the binder gets both bodies";
        // The applier follows the newest field's crowd flag (which the worker may change between
        // two frames): a frame drawn while the field says so has the plans paused, or not.
        bool followed = false;
        for (int frame = 0; frame < 200 && !followed; ++frame) {
            f.render();
            const auto field = multi.glue ? multi.glue->latest() : nullptr;
            followed = field && field->tooMany == c.crowd && filter.road.person.pairApplier &&
                       filter.road.person.pairApplier->frame().paused == c.crowd;
        }
        EXPECT_TRUE(followed) << c.name << ": the plans are paused exactly in a crowd";
        body_multi::lineBDejitter().store(false);
    }
}
