// The scripted person-layer fakes and the factories that choose them.
#include "person/factories.h"
#include "person/fakes.h"
#include "person/hub.h"
#include "person/recognizer_adapter.h"

#include "temp_folder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

namespace {

using namespace ov::base;
using namespace ov::base::fake;

// Gives each test a folder of its own for script files, and clears the variable through which the
// factories choose the fakes.
class ScriptFile : public ::testing::Test {
protected:
    // The running number keeps several scripts of one test apart. The stream is a temporary,
    // closed at the end of its statement, so the text is on disk before the path is handed out.
    std::string write(const std::string& text) {
        const auto path = folder_.path() / ("script" + std::to_string(++count_) + ".json");
        std::ofstream(path) << text;
        return path.string();
    }
    // Script reads its file while it is being constructed, so a wrongly typed top-level value
    // throws from here and not from the fake that uses it.
    std::shared_ptr<const Script> script(const std::string& text) {
        return std::make_shared<const Script>(write(text));
    }
    // The environment belongs to the whole process. A value left behind would make factories in
    // later tests return fakes. This runs after a failed assertion too.
    void TearDown() override { ::unsetenv("OV_BASE_FAKE"); }

    orvane::test::TempFolder folder_;
    int count_ = 0;
};

// The track of the first person of each of n submissions.
std::vector<int> replay(const std::shared_ptr<const Script>& script, int n) {
    FakeRecognizer recognizer(script);
    std::vector<int> tracks;
    for (int i = 0; i < n; ++i) {
        // The fakes need no picture: a null pointer and a time are enough to move the script on by
        // one frame.
        recognizer.submit({nullptr, i});
        tracks.push_back(recognizer.latest().people.at(0).track);
    }
    return tracks;
}

TEST_F(ScriptFile, FramesLoopOrHoldTheLast) {
    const std::string frames =
        R"("frames": [{"people": [{"track": 0}]}, {"people": [{"track": 1}]}, {"people": [{"track": 2}]}])";
    // Without a "loop" key the script starts over: submission 3 takes frame 3 % 3 = 0. With loop
    // set to false, submissions 3 and 4 stay at frame 2.
    EXPECT_EQ(replay(script("{" + frames + "}"), 5), (std::vector<int>{0, 1, 2, 0, 1}));
    EXPECT_EQ(replay(script(R"({"loop": false, )" + frames + "}"), 5), (std::vector<int>{0, 1, 2, 2, 2}));
}

TEST_F(ScriptFile, MissingKeysTakeTheirDefaults) {
    // The person gives only a track and a face that is one number short. Everything else checked
    // below is a default.
    FakeRecognizer recognizer(script(R"({"frames": [{"people": [{"track": 4, "face": [0.1, 0.2, 0.3]}]}]})"));
    EXPECT_TRUE(recognizer.latest().people.empty()) << "nothing before the first submit";
    EXPECT_EQ(recognizer.latest().timeNs, 0);
    recognizer.submit({nullptr, 123});
    const FrameIdentity id = recognizer.latest();
    EXPECT_EQ(id.timeNs, 123);
    ASSERT_EQ(id.people.size(), 1u);
    const PersonObs& p = id.people[0];
    EXPECT_EQ(p.person, kUnknown);
    EXPECT_FLOAT_EQ(p.conf, 0.9f);
    EXPECT_TRUE(p.stable);
    EXPECT_FLOAT_EQ(p.since, 5.0f);
    EXPECT_EQ(p.face.w, 0.0f) << "three numbers give an all-zero box";
}

TEST_F(ScriptFile, BodiesCarryRegionsAndKeypoints) {
    nlohmann::json keypoints = nlohmann::json::array();
    // Entry 1 has no third number and must get visibility 1, while its neighbours keep their own
    // 0.7. The forty entries reach past index 32, the highest one checked.
    for (int i = 0; i < 40; ++i)
        keypoints.push_back(i == 1 ? nlohmann::json{0.25, 0.5} : nlohmann::json{0.1, 0.2, 0.7});
    // The broken entries sit between good ones, so the later check of index 32 also shows that
    // they don't stop the reading.
    keypoints[2] = 3;     // not an array: left zero
    keypoints[3] = {0.5}; // too short: left zero
    nlohmann::json body = {{"track", 7},
                           {"bbox", {0.1, 0.2, 0.3, 0.4}},
                           {"regions", {{"head", {{"cy", 0.2}}}, {"tail", {}}}},
                           {"keypoints", keypoints}};
    FakeBodyTracker tracker(script(nlohmann::json{{"frames", {{{"bodies", {body}}}}}}.dump()));
    tracker.submit({nullptr, 1});
    const FrameBody b = tracker.latest();
    ASSERT_EQ(b.bodies.size(), 1u);
    const BodyObs& o = b.bodies[0];
    EXPECT_EQ(o.track, 7);
    EXPECT_FLOAT_EQ(o.bbox.h, 0.4f);
    EXPECT_FLOAT_EQ(o.conf, 0.9f);
    // The script gives the head only its cy of 0.2. The centre, half width and confidence are
    // defaults, and top and bottom lie 0.03 to either side of cy: 0.17 and 0.23.
    const BodyRegion& head = o.regions[0];
    EXPECT_TRUE(head.present);
    EXPECT_FLOAT_EQ(head.cx, 0.5f);
    EXPECT_FLOAT_EQ(head.cy, 0.2f);
    EXPECT_FLOAT_EQ(head.hw, 0.05f);
    EXPECT_FLOAT_EQ(head.top, 0.17f);
    EXPECT_FLOAT_EQ(head.bottom, 0.23f);
    EXPECT_FLOAT_EQ(head.conf, 0.9f);
    // The "tail" entry must not make any of the other regions present.
    for (std::size_t k = 1; k < kBodyRegions; ++k)
        EXPECT_FALSE(o.regions[k].present) << k;
    EXPECT_FLOAT_EQ(o.keypoints[1].visibility, 1.0f);
    EXPECT_FLOAT_EQ(o.keypoints[0].visibility, 0.7f);
    EXPECT_EQ(o.keypoints[2].x, 0.0f);
    EXPECT_EQ(o.keypoints[3].x, 0.0f);
    EXPECT_FLOAT_EQ(o.keypoints[32].x, 0.1f);
}

TEST_F(ScriptFile, TheTrackerReportsTwoBodiesUntilAskedForMore) {
    const auto s = script(R"({"frames": [{"bodies": [{"track": 1}, {"track": 2}, {"track": 3}]}]})");
    FakeBodyTracker tracker(s);
    // The script has a single frame and loops, so each submit offers the same three bodies and
    // only the limit changes the answer. The limit is set before the submit that it is meant to
    // affect.
    tracker.submit({});
    EXPECT_EQ(tracker.latest().bodies.size(), 2u);
    tracker.setMaxPeople(3);
    tracker.submit({});
    EXPECT_EQ(tracker.latest().bodies.size(), 3u);
    tracker.setMaxPeople(0);
    tracker.submit({});
    EXPECT_TRUE(tracker.latest().bodies.empty());
}

TEST_F(ScriptFile, TheRegistryEnrolsByCountAndRemovesTheFirstMatch) {
    // The second person has only an id, so the three shots checked below are the default.
    FakeRegistry registry(script(R"({"people": [{"id": 0, "name": "a"}, {"id": 5}]})"));
    ASSERT_EQ(registry.list().size(), 2u);
    EXPECT_EQ(registry.list()[1].shots, 3);
    const EnrollResult none = registry.enroll("c", {});
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.message, "没有截图");
    // The new id is the length of the list, not one above the highest id: with ids 0 and 5 present
    // it is 2. The shots are the number of views passed in.
    const EnrollResult r = registry.enroll("c", std::vector<FrameView>(3));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.person, 2);
    EXPECT_EQ(registry.list().back().shots, 3);
    // The second call finds nobody left with id 5, which shows that the first one really took the
    // entry out.
    EXPECT_TRUE(registry.remove(5));
    EXPECT_FALSE(registry.remove(5));
}

TEST_F(ScriptFile, WronglyTypedValuesThrowAtConstructionOrAtSubmit) {
    // Each text is valid JSON with a value of the wrong type, and that throws. Text that is not
    // JSON at all is treated differently: it gives an empty script.
    for (const char* text : {R"({"loop": "yes"})", R"({"people": [3]})", R"({"people": {"id": 1}})", R"({"frames": 1})",
                             R"([1, 2])", R"({"people": [{"name": 4}]})"})
        EXPECT_THROW(Script{write(text)}, nlohmann::json::exception) << text;

    // The bad "conf" sits inside the second frame. Construction accepts it, because the contents
    // of a frame are converted only when a submit reaches it.
    FakeRecognizer recognizer(script(R"({"frames": [{"people": [{"track": 1}]}, {"people": [{"conf": "high"}]}]})"));
    recognizer.submit({nullptr, 1});
    EXPECT_THROW(recognizer.submit({nullptr, 2}), nlohmann::json::exception);
    EXPECT_EQ(recognizer.latest().people.at(0).track, 1) << "the current list stays";
    EXPECT_EQ(recognizer.latest().timeNs, 1);
    // This third submission wraps round to frame 0. Had the throwing submit not been counted,
    // frame 1 would come up again and throw once more.
    recognizer.submit({nullptr, 3});
    EXPECT_EQ(recognizer.latest().people.at(0).track, 1) << "the counter advanced past the bad frame";
}

TEST_F(ScriptFile, UnreadableScriptsGiveEmptyFakes) {
    // Broken text, an empty file and a missing file all end in the same state: no people, no
    // frames, looping on.
    for (const std::string& path : {write("{not json"), write(""), (folder_.path() / "missing.json").string()}) {
        const Script s(path);
        EXPECT_TRUE(s.people.empty());
        EXPECT_TRUE(s.frames.empty());
        EXPECT_TRUE(s.loop);
    }
}

TEST_F(ScriptFile, FactoriesChooseByTheEnvironment) {
    auto& hub = impl::Hub::instance();
    // The hub is shared by the whole process, so the count is compared with its value at the start
    // and not with zero.
    const std::int32_t before = hub.recognizers.load();
    {
        // This block needs OV_BASE_FAKE to be unset; then the factories return the adapters that
        // read the hub. The inner scope destroys the recognizer before the count is checked again.
        const auto engine = makePersonRecognizer();
        EXPECT_NE(dynamic_cast<impl::Recognizer*>(engine.get()), nullptr);
        EXPECT_EQ(hub.recognizers.load(), before + 1);
        const auto registry = makePersonRegistry();
        EXPECT_NE(dynamic_cast<impl::Registry*>(registry.get()), nullptr);
    }
    EXPECT_EQ(hub.recognizers.load(), before);

    // Setting the variable is enough to choose the fakes, even when its path leads to no file.
    // They then run without any frames: submits are accepted and the answers are empty.
    for (const std::string& value : {std::string(), (folder_.path() / "missing.json").string()}) {
        ::setenv("OV_BASE_FAKE", value.c_str(), 1);
        const auto recognizer = makePersonRecognizer();
        const auto tracker = makeBodyTracker();
        EXPECT_NE(dynamic_cast<FakeRecognizer*>(recognizer.get()), nullptr);
        EXPECT_NE(dynamic_cast<FakeBodyTracker*>(tracker.get()), nullptr);
        EXPECT_NE(dynamic_cast<FakeRegistry*>(makePersonRegistry().get()), nullptr);
        recognizer->submit({});
        tracker->submit({});
        EXPECT_TRUE(recognizer->latest().people.empty());
        EXPECT_TRUE(tracker->latest().bodies.empty());
        EXPECT_EQ(hub.recognizers.load(), before) << "fakes are not counted";
    }
    ::setenv("OV_BASE_FAKE", write(R"({"loop": 1})").c_str(), 1);
    // The file parses, but its "loop" is a number, not a boolean. The exception passes through the
    // factory to the caller.
    EXPECT_THROW(makeBodyTracker(), nlohmann::json::exception);
}

} // namespace
