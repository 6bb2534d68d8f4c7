// The render road's person stages inside the headless OBS: hub publication only while an adapter
// reads it, line B switched by the feature and the live mode, the plan told to the profile runtime
// for the panel, and the profile loader's UI task.
#include "render_fixture.h"

#include "body/body_worker.h"
#include "core/render/steps/person_road.h"
#include "core/session/session.h"
#include "person/factories.h"
#include "person/hub.h"
#include "person/recognizer_adapter.h"
#include "profiles/anchor_library.h"
#include "profiles/anchor_runtime.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace std::chrono_literals;

using namespace orvane::test;

namespace {

class PersonRoad : public ::testing::Test {
protected:
    void SetUp() override {
        loadPluginWithProjectData();
        ObsHost::instance().clearLog();
    }
    // The line B switch and the environment variable belong to the whole process, so they are put
    // back here or the next test would start with them.
    void TearDown() override {
        body_multi::lineBDejitter().store(false);
        ::unsetenv("OV_BASE_FAKE");
    }
};

const SettingValues kGraded = {{"red_hue", 40}};

TEST_F(PersonRoad, TheHubGetsASnapshotOnlyWhileAnAdapterReadsIt) {
    FilteredPicture scene(sweepPicture(64, 48), kGraded);
    auto& hub = ov::base::impl::Hub::instance();
    body_multi::lineBDejitter().store(false); // the plans' own adapters would observe
    scene.render();
    // Guards the check below: an adapter left alive by another test would make the hub publish.
    ASSERT_EQ(hub.recognizers.load() + hub.bodyTrackers.load(), 0);
    const auto before = hub.newest();
    scene.render();
    EXPECT_EQ(hub.newest(), before) << "nobody observes: nothing is built";
    {
        // The recognizer counts as a reader for as long as it lives, so the block keeps its effect
        // to this one render.
        const auto recognizer = ov::base::makePersonRecognizer();
        scene.render();
        const auto snapshot = hub.newest();
        ASSERT_NE(snapshot, nullptr);
        // hasFaces says that the face part was filled in, not that a face was found: the picture
        // has nobody in it and the people list stays empty.
        EXPECT_TRUE(snapshot->hasFaces);
        EXPECT_FALSE(snapshot->hasBodies);
        EXPECT_EQ(snapshot->anchor.person, 0);
        EXPECT_TRUE(recognizer->latest().people.empty());
    }
}

TEST_F(PersonRoad, TheSnapshotNamesTheMainFacesLastPersonRatherThanTheAppliedProfile) {
    FilteredPicture scene(sweepPicture(64, 48), kGraded);
    body_multi::lineBDejitter().store(false);
    orvane::anchor::Runtime& runtime = *scene.object().session->profileRuntime;
    scene.render(); // the first frame of a source starts the runtime's recognition over
    // The runtime now holds two different answers: profile 3 is applied, while person 5 was the
    // last one recognised. The snapshot must carry 5, although the recognition link's
    // currentPerson gives 3 for the same state.
    runtime.applied(3, "manual", {}, {}, "", 0);
    runtime.live({orvane::anchor::kPresenceSingle, 1.0, 1, 1, {1}, true, 5, 1e18});
    const auto recognizer = ov::base::makePersonRecognizer();
    scene.render();
    const auto snapshot = ov::base::impl::Hub::instance().newest();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->anchor.person, 5);
}

TEST_F(PersonRoad, LineBFollowsTheFeatureAndTheLiveMode) {
    TempFolder folder;
    const auto script = folder.path() / "people.json";
    std::ofstream(script) << R"({"frames": [{"people": [{"track": 1, "person": 3, "face": [0.1, 0.25, 0.1, 0.1]}],
                                 "bodies": [{"track": 4, "bbox": [0.0, 0.2, 0.4, 0.7]}]}]})";
    ::setenv("OV_BASE_FAKE", script.c_str(), 1);
    FilteredPicture scene(sweepPicture(64, 48), kGraded);
    orvane::Filter& filter = scene.object();
    body_multi::lineBDejitter().store(true);
    scene.render();
    scene.render();
    EXPECT_TRUE(ObsHost::instance().logContains("[orvane pair_b_id] on (pair recognition + PairBinder)"));
    EXPECT_NE(filter.road.person.pairGlue, nullptr);
    EXPECT_NE(filter.road.person.pairApplier, nullptr);
    EXPECT_EQ(filter.road.person.pairPlan, nullptr) << "the runtime wants no recognition: no plan in force";

    // Solo live mode alone must end line B: the feature switch stays on.
    filter.session->liveSolo.store(true);
    // Clearing the log means the count below covers only the two renders that follow.
    ObsHost::instance().clearLog();
    scene.render();
    scene.render();
    // Two frames are drawn but one line is expected: the switch is logged when it happens, not on
    // each frame. The whole text is compared, so longer lines with the same prefix don't count.
    size_t offLines = 0;
    for (const auto& line : ObsHost::instance().logLines())
        offLines += line.text == "[orvane pair_b_id] off" ? 1u : 0u;
    EXPECT_EQ(offLines, 1u);
    EXPECT_EQ(filter.road.person.pairGlue, nullptr);
    EXPECT_EQ(filter.road.person.pairApplier, nullptr);
}

TEST_F(PersonRoad, AThrowingScriptStopsLineBForTheFrameAndItRetries) {
    TempFolder folder;
    const auto script = folder.path() / "bad.json";
    // loop has to be a boolean, so this text makes the script reader throw. The temporary stream
    // closes at the end of the statement, so the file is complete before the render.
    std::ofstream(script) << R"({"loop": "often"})";
    ::setenv("OV_BASE_FAKE", script.c_str(), 1);
    FilteredPicture scene(sweepPicture(64, 48), kGraded);
    body_multi::lineBDejitter().store(true);
    scene.render();
    EXPECT_TRUE(ObsHost::instance().logContains("line_b_pair failed; no exception crossed OBS ABI"));
    EXPECT_EQ(scene.object().road.person.pairGlue, nullptr);
    // The same path is overwritten and nothing else is reset. The failed frame must therefore have
    // left no half-built state that stops the next one from trying again.
    std::ofstream(script) << R"({"loop": true})";
    scene.render();
    EXPECT_NE(scene.object().road.person.pairGlue, nullptr);
}

TEST_F(PersonRoad, TheProfileRuntimeHearsWhoEachSlotHoldsAndWhoseSettingsTheyGet) {
    // Runs tasks left by earlier tests, so they can't act on the library folder set below.
    ObsHost::instance().runUiTasks();
    FilteredPicture scene(sweepPicture(64, 48), kGraded);
    orvane::Filter& filter = scene.object();
    orvane::anchor::Runtime& runtime = *filter.session->profileRuntime;
    // A stored profile after the filter is made (its creation points the library at its own folder).
    TempFolder folder;
    orvane::anchor::Library& library = orvane::anchor::Library::instance();
    library.setRoot(folder.path() / "主播档案");
    orvane::anchor::Profile profile;
    profile.name = "小雨";
    profile.settings = {{"face_smooth_strength", 40}};
    // The store picks the id, so the script has to be written afterwards with that id as its
    // person.
    const int32_t id = library.store().create(profile);
    const auto script = folder.path() / "people.json";
    std::ofstream(script) << R"({"frames": [{"people": [{"track": 1, "person": )" << id
                          << R"(, "face": [0.1, 0.25, 0.1, 0.1]}], "bodies": [{"track": 4, "bbox": [0.0, 0.2, 0.4, 0.7]}]}]})";
    ::setenv("OV_BASE_FAKE", script.c_str(), 1);
    body_multi::lineBDejitter().store(true);
    filter.session->liveSolo.store(false);
    orvane::anchor::Options options;
    options.autoSwitch = true;
    // With automatic switching on, the runtime wants recognition. Without it line B would run with
    // no plan in force, as in the feature test above, and no looks would be reported.
    runtime.configure(options, 0, true, true);

    // The binder holds a binding back a moment and the profile loads on the UI thread.
    const orvane::anchor::PairLook own{id, ov::line_b::kProfile, id};
    // Up to 300 frames with 10 ms of sleep each give binding and loading at least 3 s. UI tasks
    // run after every frame because the profile load is queued there.
    bool seen = false;
    for (int frame = 0; frame < 300 && !seen; ++frame) {
        scene.render();
        ObsHost::instance().runUiTasks();
        const orvane::anchor::Status status = runtime.status();
        // The whole list is compared, so a second slot or a look from any other source keeps the
        // loop going.
        seen = status.looksActive && status.pairLooks == std::vector<orvane::anchor::PairLook>{own};
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(seen) << "the slot's person and the profile applied to them";

    filter.session->liveSolo.store(true);
    // One render is enough: the plan is dropped in the same frame that sees solo mode.
    scene.render();
    EXPECT_TRUE(runtime.status().pairLooks.empty()) << "leaving group mode forgets the plan";
    // The library is shared by the whole process and this folder is deleted when the test ends, so
    // the root must not keep pointing at it.
    library.setRoot({});
}

TEST_F(PersonRoad, AProfileLoadThatFailsClearsPendingWithoutProfiles) {
    // The queue has to be empty first, or the count of exactly one task below would include older
    // ones.
    ObsHost::instance().runUiTasks();
    orvane::anchor::Library::instance().setRoot({});
    auto box = std::make_shared<ov::line_b::ProfileBox>();
    // The caller marks the box pending before queueing. The task must clear that even when it
    // fails, because a box left pending would block later requests.
    box->setPending();
    orvane::queueLineBProfiles(box, {3});
    EXPECT_TRUE(box->pending()) << "the load waits for the UI thread";
    EXPECT_EQ(ObsHost::instance().runUiTasks(), 1u);
    EXPECT_FALSE(box->pending());
    EXPECT_EQ(box->snapshot(), nullptr);
}

} // namespace
