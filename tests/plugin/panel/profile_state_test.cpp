// The page's profile state and the panel's screenshot batches: the 37-key state with its
// throttles, the several-people plan render publishes, the cached summary of the store, finished
// live enrolments and angle grabs saved (or refused) with their notices, switch announcements,
// the per-file and review pushes of a batch run on its own thread, saving a reviewed batch within
// the 64-sample cap, and what the panel stops as it goes away.
#include "profile_rig.h"
#include "profiles/shots/shot_analysis.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace orvane;
using namespace orvane::test;
using ::testing::HasSubstr;

namespace {

// A usable analysed shot with its four samples.
anchor::ShotResult usableShot(int seed) {
    anchor::ShotResult shot;
    shot.ok = true;
    shot.code = anchor::ShotCode::Usable;
    shot.faces = 1;
    // Shot 1 passes 10 and shot 2 passes 20, so each shot's samples are built from different
    // numbers.
    shot.samples = sampleFaces(4, seed * 10);
    return shot;
}

// A reviewed batch of `usable` shots for profile, waiting to be saved.
std::shared_ptr<ShotJob> reviewedBatch(int32_t profile, int usable) {
    auto job = std::make_shared<ShotJob>();
    job->profile = profile;
    job->name = "小雅";
    job->engine = std::make_unique<anchor::shots::Engine>(
        [](const uint8_t*, uint32_t, uint32_t) { return std::vector<StillShotFace>{}; });
    // Results go straight into the engine, with no files and no thread. Each shot brings four
    // samples, so three shots offer 12 and ten offer 40.
    for (int i = 0; i < usable; ++i)
        job->engine->record(usableShot(i + 1));
    job->review.canSave = true;
    return job;
}

// Index of the angle with the most samples; on a tie the lowest index wins, since max_element
// returns the first maximum. The grab test uses it to index its list of angle keys, so both must
// keep the same order.
int32_t bucketOf(const std::vector<anchor::FaceSample>& samples) {
    const auto counts = anchor::shotAngleCounts(samples);
    return int32_t(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

} // namespace

TEST(ProfileState, WithoutARootTheStateStillCarriesAll37KeysAtTheirDefaults) {
    ProfileRig rig;
    rig.library.setRoot({});
    const Json state = anchorState(*rig.panel);
    // The count is checked apart from the values, so a key added to the state or lost from it
    // fails here even when no other line names it.
    EXPECT_EQ(state.size(), 37u);
    EXPECT_TRUE(state.at("group").is_null());
    EXPECT_EQ(state.at("available"), false);
    EXPECT_EQ(state.at("profiles"), Json::array());
    EXPECT_EQ(state.at("damaged"), Json::array());
    EXPECT_EQ(state.at("options"), (Json{{"autoSwitch", false},
                                         {"unknown", "default"},
                                         {"scope", {"beauty", "face", "makeup", "body"}},
                                         {"blendMs", 300},
                                         {"neutralDefault", true},
                                         {"unverifiedToDefault", true},
                                         {"leaveToDefault", true}}));
    EXPECT_EQ(state.at("max"), 64);
    EXPECT_EQ(state.at("enrollTarget"), 24);
    EXPECT_EQ(state.at("switchAtMs"), -1);
    EXPECT_EQ(state.at("confirmMs"), -1);
    // 10000 is the id of the built-in general profile, which has a name without being stored.
    EXPECT_EQ(state.at("effectiveDefault"), 10000);
    EXPECT_EQ(state.at("lookHeld"), true) << "no profile applied: nothing to miss";
    EXPECT_FALSE(rig.panel->profiles.dirty);
}

// The Douyin import button names the folder this user's documents folder holds it in, on every
// desktop's way of naming that folder; building the state creates nothing.
TEST(ProfileState, TheStateNamesTheDouyinImportFolderWithoutMakingIt) {
    ProfileRig rig;
    // The test only names this folder and never creates it, so the last check can tell whether
    // building the state did.
    const std::filesystem::path documents = rig.temp.path() / "我的文档";
    ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
    // Asks for a fresh reading of the profiles while the variable is set. The variable belongs to
    // the whole process, so it is removed right after the state is built, before other tests run.
    rig.panel->profiles.dirty = true;
    const Json state = anchorState(*rig.panel);
    ::unsetenv("XDG_DOCUMENTS_DIR");
    EXPECT_EQ(state.at("douyinFolder"), (documents / "Orvane" / "抖音美颜导入").string());
    EXPECT_THAT(state.at("douyinFolder").get<std::string>(), ::testing::Not(HasSubstr("\\")));
    EXPECT_FALSE(std::filesystem::exists(documents));
}

TEST(ProfileState, TheListCountsChangedSettingsPerScopeAndSamplesPerAngle) {
    ProfileRig rig;
    anchor::Profile plain;
    plain.name = "只开关";
    // Being switched on does not count as a changed setting: this profile is expected to show zero
    // in all four scopes.
    plain.settings = {{"face_smooth_enabled", 1}};
    const int32_t switches = rig.store().create(plain);
    plain.name = "只有细调";
    // The profile still carries the smoothing switch from above, which adds nothing. The 1
    // expected under face therefore comes from this text alone, although it is switched off and
    // its lists are empty.
    plain.faceRefine = R"({"v":1,"on":false,"manual":[],"auto":{"mode":"","list":[],"amt":0}})";
    const int32_t refined = rig.store().create(plain);
    const int32_t faced = rig.stored("有脸", 5);
    const int32_t missing = rig.stored("脸丢了", 3);
    // Deleted behind the store's back, so the profile was written with 3 samples and has no file
    // to show for them.
    fs::remove(rig.store().dir(missing) / "脸.bin");

    // The list is a cached summary, so it has to be read again after the profiles are made and the
    // file is gone.
    anchorReload(*rig.panel);
    const Json& list = rig.panel->profiles.list;
    ASSERT_EQ(list.size(), 4u);
    const Json zero = {{"beauty", 0}, {"face", 0}, {"makeup", 0}, {"body", 0}};
    EXPECT_EQ(list[0].at("id"), switches);
    EXPECT_EQ(list[0].at("summary"), zero);
    EXPECT_FALSE(list[0].contains("angles"));
    EXPECT_EQ(list[1].at("id"), refined);
    EXPECT_EQ(list[1].at("summary").at("face"), 1);
    EXPECT_EQ(list[2].at("id"), faced);
    int total = 0;
    // Only the sum is checked, because how the samples spread over the angles is up to the sample
    // generator.
    for (const char* key : {"front", "left", "right", "up", "down"})
        total += list[2].at("angles").at(key).get<int>();
    EXPECT_EQ(total, 5);
    EXPECT_EQ(list[3].at("faces"), 0) << "the store counts no samples without a face file";
    EXPECT_FALSE(list[3].contains("angles"));
    EXPECT_EQ(anchorName(*rig.panel, faced), "有脸");
    EXPECT_EQ(anchorName(*rig.panel, 10000), "通用");
    EXPECT_EQ(anchorName(*rig.panel, 9999), "");
}

TEST(ProfileState, TheSeveralPeoplePlanSaysWhoIsBoundWhereAndWhoseSettingsTheyGet) {
    ProfileRig rig;
    const int32_t a = rig.stored("小雨", 12);
    const int32_t b = rig.stored("阿青");
    anchorReload(*rig.panel);
    const double t = anchorSeconds();
    // Each entry gives the person, the kind of look and the profile whose settings are used. The
    // page gets kind 0 as "filter", 1 as "profile" and 2 as "default". Person -1 is passed on as
    // -1, while -2 reaches the page as 0.
    const std::vector<anchor::PairLook> looks = {{a, 1, a}, {-1, 2, b}, {-2, 0, 0}};

    rig.runtime->publishLooks(t, true, false, looks);
    EXPECT_TRUE(anchorState(*rig.panel).at("group").is_null()) << "outside pair mode nothing is taken";

    rig.runtime->setPair(true);
    rig.runtime->publishLooks(t, true, false, looks);
    const Json group = anchorState(*rig.panel).at("group");
    EXPECT_EQ(group, (Json{{"paused", false},
                           {"people",
                            {{{"who", a}, {"name", "小雨"}, {"look", "profile"}, {"profile", a}, {"profileName", "小雨"}},
                             {{"who", -1}, {"name", ""}, {"look", "default"}, {"profile", b}, {"profileName", "阿青"}},
                             {{"who", 0}, {"name", ""}, {"look", "filter"}, {"profile", 0}, {"profileName", ""}}}}}));

    // After the time come two flags: whether profiles follow persons, and whether that is paused.
    // A paused plan is still shown. Profile 10000 gets its fixed name although the store holds no
    // such profile.
    rig.runtime->publishLooks(t, true, true, {{a, 2, 10000}});
    EXPECT_EQ(anchorState(*rig.panel).at("group").at("paused"), true);
    EXPECT_EQ(anchorState(*rig.panel).at("group").at("people").at(0).at("profileName"), "通用");

    rig.runtime->publishLooks(t, false, false, looks);
    EXPECT_TRUE(anchorState(*rig.panel).at("group").is_null()) << "profiles do not follow persons";
    // Differs from the accepted plan only in its time: one that is two seconds old already counts
    // as gone.
    rig.runtime->publishLooks(t - 2.0, true, false, looks);
    EXPECT_TRUE(anchorState(*rig.panel).at("group").is_null()) << "render stopped publishing";
    // Publishes a fresh plan first, so that the null below can only come from leaving pair mode
    // and not from the stale plan before it.
    rig.runtime->publishLooks(t, true, false, looks);
    rig.runtime->setPair(false);
    EXPECT_TRUE(anchorState(*rig.panel).at("group").is_null()) << "leaving pair mode forgets the plan";
}

// Two separate limits are at work: stateCheckedNs spaces out how often the state is built, and
// statePushedNs how often an unchanged state is sent again. Setting one to zero makes its interval
// look long past, so the test need not wait.
TEST(ProfileState, TimerPollsPushOnlyChangesOrEveryFiveSecondsAndForcedPollsAlways) {
    ProfileRig rig;
    pollAnchor(*rig.panel, false);
    // Comes within the build interval of the first poll, so the two together send one state.
    pollAnchor(*rig.panel, false);
    EXPECT_EQ(ofType(rig.posted(), "anchor.state").size(), 1u);
    rig.panel->profiles.stateCheckedNs = 0; // the build interval has passed
    pollAnchor(*rig.panel, false);
    EXPECT_TRUE(ofType(rig.posted(), "anchor.state").empty()) << "unchanged within 5 s";
    rig.panel->profiles.stateCheckedNs = 0;
    rig.panel->profiles.statePushedNs = 0;
    pollAnchor(*rig.panel, false);
    EXPECT_EQ(ofType(rig.posted(), "anchor.state").size(), 1u) << "sent again after 5 s";
    // Follows a push directly, with nothing changed and neither time reset, so only the force flag
    // can let it through.
    pollAnchor(*rig.panel, true);
    EXPECT_EQ(ofType(rig.posted(), "anchor.state").size(), 1u);
    rig.panel->pageStarted = false;
    pollAnchor(*rig.panel, true);
    EXPECT_TRUE(rig.posted().empty()) << "nothing before the page exists";
}

TEST(ProfileState, LiveEnrolmentsAreSavedWholeOrReportedShort) {
    ProfileRig rig;
    // Starts with 30 samples so that replacing and adding differ: 24 afterwards means replaced,
    // while adding would have given 54.
    const int32_t a = rig.stored("小雅", 30);
    const double t = anchorSeconds();
    rig.runtime->startEnroll(a, t);
    // 24 is the state's enrollTarget, so the last sample completes the enrolment and the next poll
    // saves it. Times are passed in, so the 2.3 seconds of samples need no real waiting.
    for (int i = 0; i < 24; ++i)
        rig.runtime->addEnrollSample(sampleFace(100 + i), t + 0.1 * i);
    pollAnchor(*rig.panel, false);
    EXPECT_EQ(rig.store().readFaces(a).size(), 24u) << "replaces the earlier set";
    EXPECT_EQ(rig.panel->profiles.notice, "脸已登记好（24 张），可以换下一个主播了");
    const auto states = ofType(rig.posted(), "anchor.state");
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].at("value").at("enrollDone"), true);

    // Too few samples at the time-out: nothing stored.
    rig.runtime->startEnroll(a, t - 20);
    // The start was set 20 seconds back, so the enrolment has run out of time by the poll, with 7
    // of the 24 samples it wants.
    for (int i = 0; i < 7; ++i)
        rig.runtime->addEnrollSample(sampleFace(200 + i), t + 0.1 * i);
    pollAnchor(*rig.panel, false);
    EXPECT_EQ(rig.panel->profiles.notice, "没收到足够看得清的脸（要正对镜头、别挡脸），可以点 ⋯ 重新登记");
    // The set from the first enrolment is still there: a failed attempt must not cost the profile
    // its earlier faces.
    EXPECT_EQ(rig.store().readFaces(a).size(), 24u);
}

TEST(ProfileState, AGrabIsSavedOnlyWhenHalfItsSamplesShowTheAngle) {
    ProfileRig rig;
    // 64 is the most a profile holds, so every sample that gets in has to push an old one out.
    const int32_t a = rig.stored("小雅", 64);
    const std::vector<anchor::FaceSample> grabbed = sampleFaces(24, 300);
    // The angle is measured from the samples rather than assumed. The other one is the next of the
    // five, wrapping round: 4 gives 0.
    const int32_t shown = bucketOf(grabbed);
    const int32_t other = (shown + 1) % 5;
    const char* keys[] = {"front", "left", "right", "up", "down"};

    const auto grabOnce = [&](int32_t angle) {
        // Goes through the page action rather than startEnroll, since the panel must know that
        // this enrolment is a grab and for which angle. act() also takes away the messages of the
        // start, which leaves the poll's own for the check below.
        rig.act("profile.grab", {{"profile", a}, {"angle", keys[angle]}, {"consent", kConsent}});
        const double t = anchorSeconds();
        for (size_t i = 0; i < grabbed.size(); ++i)
            rig.runtime->addEnrollSample(grabbed[i], t + 0.1 * double(i));
        pollAnchor(*rig.panel, false);
        const auto grabs = ofType(rig.posted(), "anchor.grab");
        EXPECT_EQ(grabs.size(), 1u);
        return grabs.empty() ? Json::object() : grabs[0].at("value");
    };

    // The refused grab comes first: it must leave the 64 samples alone and clear the target, so
    // that the second grab starts afresh.
    Json refused = grabOnce(other);
    EXPECT_EQ(refused.at("ok"), false);
    EXPECT_EQ(refused.at("added"), 0);
    EXPECT_THAT(refused.at("message").get<std::string>(), HasSubstr("（这次没存）"));
    EXPECT_EQ(rig.store().readFaces(a).size(), 64u);
    EXPECT_EQ(rig.panel->profiles.grabTarget, 0);

    Json saved = grabOnce(shown);
    EXPECT_EQ(saved.at("ok"), true);
    EXPECT_EQ(saved.at("profile"), a);
    // Still 64, because as many old samples leave as new ones come in.
    EXPECT_EQ(saved.at("faces"), 64);
    EXPECT_GT(saved.at("droppedOld").get<int>(), 0) << "a full profile replaces old samples";
    EXPECT_THAT(saved.at("message").get<std::string>(),
                HasSubstr("，换掉旧的 " + std::to_string(saved.at("droppedOld").get<int>()) + " 张"));
    EXPECT_EQ(rig.panel->profiles.notice, saved.at("message"));
}

TEST(ProfileState, ASwitchIsAnnouncedOnceWithTheProfileName) {
    ProfileRig rig;
    const int32_t a = rig.stored("小雅");
    anchorReload(*rig.panel);
    // A stored profile, the built-in one, and id 77, which the store does not hold and whose
    // announcement falls back to a text without a name.
    const struct {
        int32_t id;
        std::string message;
    } cases[] = {{a, "已换成 小雅 的参数（自动切换）"}, {10000, "已换成 通用 的参数（自动切换）"}, {77, "已换档案"}};
    for (const auto& c : cases) {
        // Told to the runtime directly, past the rig's applyProfile, so the poll has to notice the
        // switch by itself.
        rig.runtime->applied(c.id, "自动切换", {}, {}, "", 0);
        pollAnchor(*rig.panel, false);
        const auto messages = rig.posted();
        EXPECT_EQ(answerText(messages), c.message);
        EXPECT_EQ(ofType(messages, "anchor.state").size(), 1u) << "the state follows the announcement";
        const Json at = ofType(messages, "anchor.state").at(0).at("value").at("switchAtMs");
        EXPECT_GT(at.get<int64_t>(), 0);
        EXPECT_EQ(at, rig.runtime->status().appliedWallMs);
        // Lets the clock move on, so that a time taken at the push instead of at the switch would
        // differ in the next state.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pollAnchor(*rig.panel, true);
        const auto again = rig.posted();
        EXPECT_TRUE(ofType(again, "snapshot").empty());
        EXPECT_EQ(ofType(again, "anchor.state").at(0).at("value").at("switchAtMs"), at)
            << "one switch, one time, in every push";
    }
}

TEST(ProfileState, ABatchReportsEveryFileThenItsReviewAndIsKeptForSaving) {
    ProfileRig rig;
    const int32_t a = rig.stored("小雅");
    const fs::path bitmap = rig.temp.path() / "a.bmp";
    const fs::path empty = rig.temp.path() / "b.png";
    // Two bytes are enough to start like a bitmap but hold no picture. The dialog's patterns leave
    // out .bmp, but the scripted answer can name any path.
    writeBytes(bitmap, "BM");
    writeBytes(empty, "");
    // Only opens the dialog; the batch starts when the dialog is answered.
    rig.act("profile.shots", {{"profile", a}, {"consent", kConsent}});
    ASSERT_EQ(rig.dialogs.size(), 1u);
    EXPECT_EQ(rig.dialogs[0].choice.kind, FileChoice::Kind::OpenMany);
    EXPECT_EQ(rig.dialogs[0].choice.patterns, "*.jpg;*.jpeg;*.png");
    auto messages = rig.answer({bitmap.string(), empty.string()});
    EXPECT_EQ(answerText(messages), "正在看 2 张截图…");
    const Json start = shotsPush(messages, "start");
    EXPECT_EQ(start, (Json{{"phase", "start"}, {"profile", a}, {"total", 2}, {"name", "小雅"}}));
    // shotsBusy and shotsReady carry the id of the profile concerned, not a flag, and shotsBusy is
    // 0 when nothing runs.
    EXPECT_EQ(ofType(messages, "anchor.state").at(0).at("value").at("shotsBusy"), a);

    messages = rig.drainBatch();
    const auto pushes = ofType(messages, "anchor.shots");
    // One push for each of the two files, in the order they were chosen, and then the review.
    ASSERT_EQ(pushes.size(), 3u);
    const Json first = pushes[0].at("value");
    EXPECT_EQ(first.size(), 11u);
    EXPECT_EQ(first.at("verdict"), "badfile");
    EXPECT_EQ(first.at("file"), "a.bmp");
    EXPECT_EQ(first.at("angle"), "");
    EXPECT_EQ(first.at("reason"), "读不出这张图：只收 jpg、png，宽高至少 64");
    const Json review = pushes[2].at("value");
    EXPECT_EQ(review.size(), 14u);
    EXPECT_EQ(review.at("phase"), "review");
    // Counts every file looked at, so two unreadable ones give 2 seen and 0 usable.
    EXPECT_EQ(review.at("seen"), 2);
    EXPECT_EQ(review.at("usable"), 0);
    EXPECT_EQ(review.at("cancelled"), false);
    EXPECT_EQ(review.at("canSave"), false);
    const Json state = ofType(messages, "anchor.state").at(0).at("value");
    EXPECT_EQ(state.at("shotsBusy"), 0);
    EXPECT_EQ(state.at("shotsReady"), a) << "every file left a result, so the batch is kept";

    // With no batch running any more, cancelling throws away the one kept for saving, so the save
    // after it finds nothing.
    messages = rig.act("profile.shots.cancel");
    EXPECT_EQ(answerText(messages), "这批截图没存，已丢掉");
    EXPECT_EQ(shotsPush(messages, "discarded"), (Json{{"phase", "discarded"}, {"profile", a}}));
    EXPECT_EQ(answerText(rig.act("profile.shots.save", {{"profile", a}, {"skip", Json::array()}, {"replace", false}})),
              "没有等着存的截图（可能已经存过或丢掉了），请重新导入");
}

TEST(ProfileState, MoreThan24ScreenshotsAreRefused) {
    ProfileRig rig;
    const int32_t a = rig.stored("小雅");
    rig.act("profile.shots", {{"profile", a}, {"consent", kConsent}});
    // One path 25 times, with no file behind it: the refusal rests on the number alone, and no
    // batch is started.
    const auto messages = rig.answer(std::vector<std::string>(25, (rig.temp.path() / "x.jpg").string()));
    EXPECT_EQ(answerText(messages), "一次最多 24 张，这次选了 25 张：分两次导入");
    EXPECT_FALSE(rig.panel->profiles.running);
}

TEST(ProfileState, RecordsMapVerdictsAndKeepFourNotes) {
    ProfileRig rig;
    auto job = std::make_shared<ShotJob>();
    job->profile = 5;
    job->files.resize(3);
    // Put in place by hand, because shotArrived takes records only for the batch that is running.
    rig.panel->profiles.running = job;
    // An empty reason is replaced by the verdict's standard text, while a reason that came with
    // the record is shown as it is.
    const struct {
        int32_t verdict;
        std::string reason;
        const char* key;
        std::string shown;
    } cases[] = {
        {2, "", "toolarge", "文件太大：一张不超过 40MB"},
        {12, "", "failed", "这张没处理成功"},
        {11, "", "pending", "认人核心的截图登记还没接上，这张先没处理（占位版）"},
        {0, "能用", "ok", "能用"},
        {3, "自己的话", "noface", "自己的话"},
    };
    for (const auto& c : cases) {
        ShotMsg record;
        record.job = job;
        record.verdict = c.verdict;
        record.reason = c.reason;
        // Index 2 is "right" in the order front, left, right, up, down. It reaches the page only
        // with verdict 0; a rejected shot shows no angle.
        record.angle = 2;
        record.notes = {"1", "2", "3", "4", "5", "6"};
        shotArrived(*rig.panel, record);
        const Json item = shotsPush(rig.posted(), "item");
        EXPECT_EQ(item.at("verdict"), c.key);
        EXPECT_EQ(item.at("reason"), c.shown);
        EXPECT_EQ(item.at("angle"), c.verdict == 0 ? "right" : "");
        EXPECT_EQ(item.at("notes"), (Json{"1", "2", "3", "4"}));
    }
    // Only verdict 0 counts as usable. The other four records count as rejected, including the one
    // shown as pending.
    EXPECT_EQ(job->seenUsable, 1);
    EXPECT_EQ(job->seenRejected, 4);

    // A batch that could not load its face models is not kept; its error is the advice.
    job->error = "找脸模型没加载起来：缺文件";
    job->review.similarProfile = 5;
    ShotMsg closing;
    closing.job = job;
    closing.done = true;
    // Ends the run: the review goes out and the panel lets go of the job, which is why the same
    // record sent again below is ignored.
    shotArrived(*rig.panel, closing);
    const Json review = shotsPush(rig.posted(), "review");
    EXPECT_EQ(review.at("advice"), "找脸模型没加载起来：缺文件");
    EXPECT_EQ(review.at("canSave"), false);
    EXPECT_EQ(review.at("looksLikeId"), 0) << "its own profile is no look-alike";
    EXPECT_FALSE(rig.panel->profiles.finished);

    // A record of a batch that is no longer running changes nothing.
    shotArrived(*rig.panel, closing);
    EXPECT_TRUE(rig.posted().empty());
}

TEST(ProfileState, SavingAReviewedBatchStaysWithin64AndNamesWhatItReplaces) {
    ProfileRig rig;
    // With 60 stored and a limit of 64 there is room for 4. Six old samples go and the total ends
    // at 64, so ten of the forty offered get in: 60 - 6 + 10.
    const int32_t a = rig.stored("小雅", 60);
    rig.panel->profiles.finished = reviewedBatch(a, 10);
    const Json keep = {{"profile", a}, {"skip", Json::array()}, {"replace", false}};

    Json request = keep;
    // dropOld is the number of old samples the request accepts losing. Here 5 falls short of the 6
    // that would go, so the save is refused before anything is written.
    request["dropOld"] = 5;
    auto messages = rig.act("profile.shots.save", request);
    EXPECT_EQ(answerText(messages), "这批存进去会换掉她原来登记的 6 张脸（档案最多 64 张）：请看清页面上的提示再存，或少勾几张");
    EXPECT_EQ(rig.store().readFaces(a).size(), 60u);

    // The refusal left the batch in place, so the same request goes through once the number is
    // right.
    request["dropOld"] = 6;
    messages = rig.act("profile.shots.save", request);
    EXPECT_EQ(statusOf(messages), "ok");
    const Json done = shotsPush(messages, "done");
    EXPECT_EQ(done.at("droppedOld"), 6);
    EXPECT_EQ(done.at("faces"), 64);
    EXPECT_EQ(done.at("replaced"), false);
    EXPECT_THAT(answerText(messages), HasSubstr("，换掉了原来的 6 张（现在一共 64 张）"));
    EXPECT_EQ(rig.store().readFaces(a).size(), 64u);
    EXPECT_FALSE(rig.store().load(a).consentAt.empty());
    EXPECT_FALSE(rig.panel->profiles.finished) << "a saved batch is dropped";

    // A successful save uses up the batch, so the next case needs a new one.
    rig.panel->profiles.finished = reviewedBatch(a, 3);
    request = keep;
    // Replacing clears the 64 old samples and stores 3 shots of 4, which makes 12. None of the old
    // ones are reported as dropped, so dropOld is 0.
    request["replace"] = true;
    request["dropOld"] = 0;
    messages = rig.act("profile.shots.save", request);
    EXPECT_EQ(answerText(messages), "已用截图给 小雅 重新登记脸（现在一共 12 张）");
    EXPECT_EQ(shotsPush(messages, "done").at("droppedOld"), 0);

    rig.panel->profiles.finished = reviewedBatch(a, 3);
    rig.panel->profiles.finished->review.canSave = false;
    // When the review does not allow saving, its own text is the answer.
    rig.panel->profiles.finished->review.text = "还缺正脸";
    EXPECT_EQ(answerText(rig.act("profile.shots.save", keep)), "还缺正脸");
    request = keep;
    // Index 0 exists in a batch of three, so it is the repetition that makes the list invalid.
    request["skip"] = {0, 0};
    rig.panel->profiles.finished->review.canSave = true;
    EXPECT_EQ(answerText(rig.act("profile.shots.save", request)), "不要的截图编号不对");
}

TEST(ProfileState, AClosingPanelCancelsTheEnrolmentItStartedAndStopsItsBatch) {
    ProfileRig rig;
    const int32_t a = rig.stored("小雅");
    rig.act("profile.enroll", {{"profile", a}, {"consent", kConsent}});
    ASSERT_TRUE(rig.runtime->status(-1).enrolling);
    // Bare jobs with no thread behind them: only what the teardown does to the panel and the job
    // is looked at.
    auto job = std::make_shared<ShotJob>();
    rig.panel->profiles.running = job;
    rig.panel->profiles.finished = std::make_shared<ShotJob>();
    profilesTeardown(*rig.panel);
    EXPECT_FALSE(rig.runtime->status(-1).enrolling) << "a later panel never saves these samples";
    // The flag tells a batch thread to stop, and with deliver empty a late record has no way back
    // to the panel.
    EXPECT_TRUE(job->abandoned.load());
    EXPECT_FALSE(job->deliver);
    EXPECT_FALSE(rig.panel->profiles.running);
    EXPECT_FALSE(rig.panel->profiles.finished);

    // An enrolment some other panel started is left alone.
    rig.runtime->startEnroll(a, anchorSeconds());
    // This enrolment was started on the runtime directly, so the panel has no note of it as its
    // own. The second teardown also shows that the call copes with no batch left to stop.
    profilesTeardown(*rig.panel);
    EXPECT_TRUE(rig.runtime->status(-1).enrolling);
}
