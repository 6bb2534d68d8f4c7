/*
 * Exercises a filter's Session as a panel, the host and the profile switcher use it, against a
 * real filter on a picture source. A panel takes a studioSnapshot with its revision, edits a Model
 * restored from it and hands both to applySession, which writes only while that revision is still
 * current. Host edits go through updateFilter, which notes the settings and publishes a new record
 * in renderInput. Profiles are queued with the ticket of the decision behind them and take effect
 * only when the UI tasks run. The tests check that stale or orphaned work at each of these points
 * leaves the settings alone.
 */
#include "core_fixture.h"

#include "core/filter/filter_settings.h"
#include "core/module/module_files.h"
#include "core/session/session.h"
#include "core/ui/anchor_apply.h"
#include "profiles/anchor_runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>

using namespace orvane::test;

namespace {

// Drives the filter's runtime to an automatic decision for the neutral profile (a stranger on the
// main face, switching on, no default profile) and takes it as the render thread would.
uint32_t decideNeutral(orvane::anchor::Runtime& runtime, uint32_t generation) {
    orvane::anchor::Options options;
    options.autoSwitch = true;
    runtime.configure(options, 0, true, true);
    // Thirty steps of 0.1 feed times 0.0 to 2.9, all with the same generation. A later call on the
    // same runtime has to continue after 2.9, as the stale-decision test does with 3.1.
    for (int step = 0; step < 30; ++step)
        runtime.live(
            {orvane::anchor::kPresenceSingle, step * 0.1, 1, generation, {1}, true, orvane::anchor::kStranger, 1e18});
    std::string reason, log;
    // Filled in by takePending. This ticket is what queueAnchorProfile has to quote for the
    // decision to count.
    uint32_t taken = 0;
    EXPECT_EQ(runtime.takePending(reason, taken, log), orvane::anchor::kNeutralProfileId);
    return taken;
}

class SessionStudio : public ::testing::Test {
protected:
    // The log is cleared after the plugin has loaded and before the filter is created, so
    // logContains sees only lines from this test's own filter.
    void SetUp() override {
        loadPluginInProcess();
        orvane::setDataDirectory(effectFolder().string());
        ObsHost::instance().clearLog();
        picture = std::make_unique<FilterOnPicture>();
        ASSERT_NE(f().filter, nullptr);
        session = f().object()->session;
        ASSERT_TRUE(session->bindParent());
    }

    // obs_source_get_settings adds a reference that has to be released. The result may be a
    // default, so this alone cannot prove that a key was written; userValue can.
    double setting(const char* key) {
        obs_data_t* settings = obs_source_get_settings(f().filter);
        const double value = obs_data_get_double(settings, key);
        obs_data_release(settings);
        return value;
    }

    // True only for a value that was explicitly set, which separates a write from a default that
    // happens to be equal.
    bool userValue(const char* key) {
        obs_data_t* settings = obs_source_get_settings(f().filter);
        const bool has = obs_data_has_user_value(settings, key);
        obs_data_release(settings);
        return has;
    }

    // An edit of one number in the filter's own settings, then the filter's update on this thread.
    // OBS is not asked to update: it would run the filter's update once more on its video thread, a
    // frame later, racing this one.
    void editAndUpdate(const char* key, double value) {
        // This is the source's live settings object and not a copy, so the number set here is also
        // what setting() reads afterwards.
        obs_data_t* settings = obs_source_get_settings(f().filter);
        obs_data_set_double(settings, key, value);
        orvane::updateFilter(f().object(), settings);
        obs_data_release(settings);
    }

    // Restores only the scheme. The snapshot's extra part travels separately, as the third
    // argument of applySession.
    orvane::Model modelOf(const orvane::StudioSnapshot& snapshot) {
        orvane::Model model;
        model.restore(snapshot.scheme);
        return model;
    }

    FilterOnPicture& f() { return *picture; }
    std::unique_ptr<FilterOnPicture> picture;
    // Declared after picture and therefore released first, before the fixture's filter is torn
    // down.
    std::shared_ptr<orvane::Session> session;
};

} // namespace

TEST_F(SessionStudio, ApplyingTheCurrentStateWritesNothingAndSucceeds) {
    uint64_t revision = 0;
    const orvane::StudioSnapshot snapshot = session->studioSnapshot(&revision);
    EXPECT_EQ(revision, 1u);
    EXPECT_TRUE(orvane::applySession(*session, modelOf(snapshot), snapshot.extra, revision));
    // Comparing values would prove nothing here, since writing the current value back would leave
    // it equal. The missing user value shows that no write took place.
    EXPECT_FALSE(userValue("global_intensity"));
    EXPECT_TRUE(session->reconciler.pending().empty());
}

TEST_F(SessionStudio, ApplyingAnEditWritesOnlyTheChangedKey) {
    uint64_t revision = 0;
    orvane::Model model = modelOf(session->studioSnapshot(&revision));
    model.values["global_intensity"] = 40;
    // Passing nullopt leaves the extra payload out of the write, which the check on its key below
    // confirms.
    EXPECT_TRUE(orvane::applySession(*session, model, std::nullopt, revision));
    EXPECT_EQ(setting("global_intensity"), 40);
    EXPECT_TRUE(userValue("global_intensity"));
    EXPECT_FALSE(userValue("enabled"));
    EXPECT_FALSE(userValue("orvane_studio_extra_v1"));

    uint64_t again = 0;
    session->studioSnapshot(&again);
    EXPECT_EQ(again, revision) << "the panel's own write is not an outside change";
}

TEST_F(SessionStudio, AStaleRevisionIsRefusedWithoutWriting) {
    uint64_t revision = 0;
    orvane::Model model = modelOf(session->studioSnapshot(&revision));
    obs_data_t* outside = obs_data_create();
    obs_data_set_double(outside, "global_intensity", 10);
    // OBS merges the new value into the settings at once but may run the filter's update later on
    // its video thread. The refusal below therefore has to work even if that update has not
    // happened yet.
    obs_source_update(f().filter, outside);
    obs_data_release(outside);

    model.values["global_intensity"] = 90;
    EXPECT_FALSE(orvane::applySession(*session, model, std::nullopt, revision));
    EXPECT_EQ(setting("global_intensity"), 10);
}

TEST_F(SessionStudio, EditsAndUndoesMadeWhileAPanelHoldsTheLockAreEachRecorded) {
    // OBS's own edits of the filter and its undo of each, while a panel holds the session mutex:
    // update never waits for the panel, and the panel still learns of every state in turn, so a
    // write quoting the revision from before them is refused although the last undo put the
    // settings back where they were.
    uint64_t revision = 0;
    orvane::Model model = modelOf(session->studioSnapshot(&revision));
    const double original = setting("global_intensity");
    {
        std::unique_lock held(session->mutex);
        // launch::async forces a real second thread. A deferred task would run only inside wait(),
        // after the lock had been released, and would test nothing.
        auto edits = std::async(std::launch::async, [&] {
            for (const double value : {10.0, 20.0, 30.0, 20.0, 10.0, original})
                editAndUpdate("global_intensity", value);
        });
        // The time limit turns a blocked update into a failed check instead of a hung test run.
        const bool finished = edits.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        // Unlock before waiting and before the assertion: if update did block on the mutex, both
        // wait() and the future's destructor would otherwise never return.
        held.unlock();
        edits.wait();
        ASSERT_TRUE(finished) << "update waited for the panel's lock";
    }
    EXPECT_EQ(session->renderInput.newest()->values.at("global_intensity"), original);
    uint64_t after = 0;
    session->studioSnapshot(&after);
    // The loop sets 10, 20, 30, 20, 10 and the original value: six states, none equal to the one
    // before it. Merging any two of them would lose a revision.
    EXPECT_GE(after, revision + 6) << "three edits and three undoes, each an outside change";
    model.values["global_intensity"] = 90;
    EXPECT_FALSE(orvane::applySession(*session, model, std::nullopt, revision));
    EXPECT_EQ(setting("global_intensity"), original);
}

TEST_F(SessionStudio, ASettingsReadOlderThanAPanelWriteIsNoOutsideChange) {
    // Update reads the settings before it notes them; a panel write in between makes that read
    // older than the panel's own read-back after writing.
    uint64_t revision = 0;
    orvane::Model model = modelOf(session->studioSnapshot(&revision));
    // The counter is read before the settings. In the other order a write falling between the two
    // steps would already be counted, and the outdated read would pass for a fresh one.
    const uint64_t writesBefore = session->settingsWrites.load();
    obs_data_t* settings = obs_source_get_settings(f().filter);
    orvane::HostState read = orvane::readHostData(settings);
    obs_data_release(settings);
    model.values["global_intensity"] = 40;
    ASSERT_TRUE(orvane::applySession(*session, model, std::nullopt, revision));
    // Hands in the state from before the write of 40, together with the old counter. Were it taken
    // as an outside change, the revision would rise and the panel's next edit would be refused.
    session->noteSettings(std::move(read), writesBefore);
    uint64_t after = 0;
    session->studioSnapshot(&after);
    EXPECT_EQ(after, revision);
    EXPECT_EQ(setting("global_intensity"), 40);
}

TEST_F(SessionStudio, AFilterMovedToAnotherSourceIsGoneForGood) {
    uint64_t revision = 0;
    const orvane::Model model = modelOf(session->studioSnapshot(&revision));
    obs_source_t* other = ObsHost::instance().createPictureSource(Picture::filled(2, 2, 1, 2, 3));
    // Removing the filter drops the source's reference. This extra one keeps the filter alive
    // until the other source has taken its own.
    obs_source_get_ref(f().filter);
    obs_source_filter_remove(f().source, f().filter);
    obs_source_filter_add(other, f().filter);
    obs_source_release(f().filter);

    // A lost filter raises an error with a message, while a stale revision merely returns false,
    // so a caller can tell the two apart.
    EXPECT_EQ(errorOf([&] { orvane::applySession(*session, model, std::nullopt, revision); }),
              "当前滤镜已移除或已切换场景集合，未写入任何来源");
    EXPECT_EQ(errorOf([&] { session->studioSnapshot(nullptr); }), "当前滤镜已失效，无法读取完整调色状态");
    EXPECT_FALSE(session->bindParent());

    // Puts the filter back on its first source, so the fixture tears down the arrangement it
    // built, and takes it off the other source before that one is released.
    obs_source_filter_remove(other, f().filter);
    obs_source_filter_add(f().source, f().filter);
    obs_source_release(other);
}

TEST_F(SessionStudio, BadPayloadsReadAsDefaultsAndKeepTheRejectedText) {
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "orvane_studio_extra_v1", "{not json");
    obs_data_set_string(settings, "face_refine", "\x01");
    // The result is used after the settings are released, so HostState must own its texts and not
    // point into the OBS data.
    const orvane::HostState host = orvane::readHostData(settings);
    obs_data_release(settings);
    EXPECT_TRUE(orvane::sameStudioExtra(host.extra, orvane::studioDefaults()));
    EXPECT_EQ(host.rejectedExtra, "{not json");
    EXPECT_EQ(host.faceRefine, "");
    EXPECT_TRUE(ObsHost::instance().logContains("invalid V4.4 studio payload; safe neutral defaults adopted"));
    EXPECT_TRUE(ObsHost::instance().logContains("invalid face_refine payload ignored"));
}

TEST_F(SessionStudio, UpdatePublishesNewUniformsEachTime) {
    // Kept across the edit, so the old record can be compared with the new one at the end.
    const auto first = session->renderInput.newest();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->uniforms, nullptr);
    EXPECT_NE(first->uniforms->luts, nullptr);
    editAndUpdate("global_intensity", 25);
    const auto input = session->renderInput.newest();
    EXPECT_GT(input->publication, first->publication);
    // The setting counts in percent: 25 becomes an intensity of 0.25, and the untouched filter's
    // record holds 1.0.
    EXPECT_FLOAT_EQ(input->uniforms->intensity, 0.25f);
    EXPECT_EQ(input->values.at("global_intensity"), 25);
    EXPECT_FLOAT_EQ(first->uniforms->intensity, 1.0f) << "a published record never changes";
}

TEST_F(SessionStudio, FaceRefinementOnADisabledFilterKeepsTheUniformsNeutral) {
    obs_data_t* settings = obs_data_create();
    obs_data_set_bool(settings, "enabled", false);
    obs_data_set_string(settings, "face_refine", "{\"v\":1}");
    // Goes straight to the filter's update with a separate settings object, so the filter's stored
    // settings stay as they were. Being disabled has to win over the face refinement.
    orvane::updateFilter(f().object(), settings);
    obs_data_release(settings);
    EXPECT_TRUE(session->renderInput.newest()->uniforms->neutral);
}

TEST_F(SessionStudio, TheNeutralProfileIsAppliedAndLogged) {
    std::string error;
    EXPECT_TRUE(orvane::applyAnchorProfile(session, 10000, "中性", true, error)) << error;
    EXPECT_TRUE(ObsHost::instance().logContains("[Norlite anchor] profile 10000 applied (manual)"));
    EXPECT_EQ(session->profileRuntime->status().applied, 10000);
}

TEST_F(SessionStudio, AProfileForAGoneFilterIsRefusedAndAbandoned) {
    // The ticket is taken while the filter still exists, so the refusal below comes from the
    // missing filter and not from the lack of a decision.
    const uint32_t ticket = decideNeutral(*session->profileRuntime, 3);
    f().remove();
    orvane::queueAnchorProfile(session, 10000, "中性", ticket);
    ObsHost::instance().runUiTasks();
    EXPECT_TRUE(ObsHost::instance().logContains("[Norlite anchor] profile 10000 not applied: 当前滤镜已失效"));
    EXPECT_EQ(session->profileRuntime->status().applied, 0);

    ObsHost::instance().clearLog();
    std::weak_ptr<orvane::Session> weak = session;
    orvane::queueAnchorProfile(session, 10000, "中性", ticket);
    // Drops the test's own reference while the task is still queued. The queue must hold the
    // session only weakly: otherwise it would not expire, and a refusal would be logged as in the
    // first half.
    session.reset();
    ObsHost::instance().runUiTasks();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(ObsHost::instance().logContains("[Norlite anchor]"));
}

TEST_F(SessionStudio, AStaleDecisionNeverTouchesTheSettings) {
    const uint32_t old = decideNeutral(*session->profileRuntime, 3);
    // Generation 4 follows the 3 that the decision was made for, so the ticket taken above is
    // outdated by the time the UI task runs.
    session->profileRuntime->live(
        {orvane::anchor::kPresenceSingle, 3.1, 1, 4, {1}, false, orvane::anchor::kNoResult, 1e18});
    orvane::queueAnchorProfile(session, 10000, "中性", old);
    ObsHost::instance().runUiTasks();
    EXPECT_FALSE(ObsHost::instance().logContains("[Norlite anchor]"));
}

TEST_F(SessionStudio, RenderStatusReportsTheOutcomeOnlyForTheNewestDrawnState) {
    const uint64_t publication = session->renderInput.newest()->publication;
    session->perf.setRenderStatus(publication, 1);
    EXPECT_EQ(session->renderStatus().outcome, 1);
    session->perf.setRenderStatus(publication - 1, 1);
    EXPECT_EQ(session->renderStatus().outcome, 0) << "an older publication's outcome";

    uint64_t revision = 0;
    orvane::Model model = modelOf(session->studioSnapshot(&revision));
    model.values["global_intensity"] = 55;
    ASSERT_TRUE(orvane::applySession(*session, model, std::nullopt, revision));
    // Repeats the call that gave outcome 1 above. Only the panel's write lies between, so that
    // write alone must make the same drawn state count as old.
    session->perf.setRenderStatus(publication, 1);
    EXPECT_EQ(session->renderStatus().outcome, 0) << "the drawn values do not carry the newest edit yet";
}
