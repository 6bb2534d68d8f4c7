// The page's streamer-profile requests against a real profile store in a temporary folder, a real
// recognition runtime and a scripted filter, with the page's messages read from the other end of
// the browser channel: each request's text and single reply, the notice and the state push that
// follow it, consent before any face is stored, backup files and their dialogs (answered,
// cancelled, or left open while the panel closes), and screenshot batches saved into a profile.
#include "panel/backup_files.h"
#include "profile_rig.h"
#include "profiles/profile_backup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

using namespace orvane;
using namespace orvane::test;
using ::testing::HasSubstr;

// The cases share one rig and run in order, each building on the last. The rename trims its
// spaces, so every later message about that profile says 阿雅. Inserting or moving a case can change
// the texts and counts after it.
TEST(ProfileActions, CompletedRequestsAnswerOnceBecomeTheNoticeAndPushTheState) {
    ProfileRig rig;
    const int32_t a = rig.stored("小雅");
    const struct {
        const char* type;
        Json request;
        std::string message;
    } cases[] = {
        {"profile.list", Json::object(), "档案已刷新"},
        {"profile.list", Json::object(), "档案已刷新"},
        {"profile.rename", {{"profile", a}, {"name", " 阿雅 "}}, "已改名"},
        {"profile.default", {{"profile", a}}, "阿雅 设为默认档案"},
        {"profile.default", {{"profile", 0}}, "已取消默认档案"},
        {"profile.lock", {{"locked", true}}, "已锁定"},
        {"profile.lock", {{"locked", false}}, "已解除锁定"},
        {"profile.overwrite", {{"profile", a}}, "阿雅 的参数已更新"},
        {"profile.create", {{"name", "新人"}, {"noEnroll", true}}, "新人 的参数已存好（没登记脸，以后可用截图登记）"},
        {"profile.duplicate", {{"profile", a}}, "已复制成 阿雅 副本（脸没复制，要用的话给这份重新登记脸）"},
        {"profile.options",
         {{"autoSwitch", true}, {"unknown", "keep"}, {"scope", {"face", "beauty"}}, {"blendMs", 600}},
         "自动切换已开"},
        {"profile.enroll.cancel", Json::object(), "已取消登记"},
        {"profile.shots.cancel", Json::object(), "没有在导入截图"},
        {"profile.apply", {{"profile", a}}, "已换成 阿雅 的参数"},
    };
    // Counts notices. The same list request is made twice on purpose: its text does not change,
    // but the number goes from 1 to 2, which lets the page tell a repeated notice from an old one.
    uint64_t sequence = 0;
    for (const auto& c : cases) {
        const auto messages = rig.act(c.type, c.request);
        EXPECT_EQ(statusOf(messages), "ok") << c.type;
        EXPECT_EQ(answerText(messages), c.message) << c.type;
        // The reply carries the id of the request, 41. The default of 0 makes a missing id fail
        // the comparison instead of throwing.
        EXPECT_EQ(reply(messages).value("id", 0u), 41u) << c.type;
        const auto states = ofType(messages, "anchor.state");
        ASSERT_EQ(states.size(), 1u) << c.type << ": a forced push follows every completed request";
        const Json& state = states.front().at("value");
        EXPECT_EQ(state.at("notice"), c.message) << c.type;
        EXPECT_EQ(state.at("noticeSeq").get<uint64_t>(), ++sequence) << c.type;
    }
    const anchor::Options options = rig.store().options();
    EXPECT_TRUE(options.autoSwitch);
    EXPECT_TRUE(options.keepUnknown);
    // The request's scope names become bits that are combined into one value.
    EXPECT_EQ(options.scope, anchor::kScopeBeauty | anchor::kScopeFace);
    EXPECT_EQ(options.blendMs, 600);
    EXPECT_TRUE(options.neutral) << "fields the request leaves out keep their stored value";
    // The profile was applied exactly once, by the last case. Setting a default, overwriting and
    // duplicating did not touch the filter.
    EXPECT_EQ(rig.applied, std::vector<int32_t>{a});
    // The switch made by the page is already counted as seen, so the next push has nothing new to
    // announce.
    EXPECT_EQ(rig.panel->profiles.seenSwitches, 1u) << "a manual switch is not announced again";
    EXPECT_TRUE(ofType(rig.act("profile.list"), "snapshot").size() == 1) << "no second announcement";
}

TEST(ProfileActions, FailuresAnswerRejectedWithTheTextAndLeaveTheNoticeAlone) {
    ProfileRig rig;
    const int32_t a = rig.stored("小雅");
    // Turns the Douyin import off, which is what makes the import and open requests below fail.
    rig.douyin = false;
    // Each request has one thing wrong with it. The bad angle comes with valid consent and the
    // missing consent with a valid angle, so the text shows which check refused. Ids 77 and 4444
    // belong to no stored profile.
    const struct {
        const char* type;
        Json request;
        std::string message;
    } cases[] = {
        {"profile.grab", {{"profile", a}, {"angle", "back"}, {"consent", kConsent}}, "抓拍角度无效"},
        {"profile.grab", {{"profile", a}, {"angle", "left"}}, "请先勾选“已征得主播本人同意”再登记脸"},
        {"profile.enroll", {{"profile", 77}, {"consent", kConsent}}, "档案不存在或读不了"},
        {"profile.shots.save", {{"profile", a}, {"skip", Json::array()}, {"replace", false}}, "没有等着存的截图（可能已经存过或丢掉了），请重新导入"},
        {"profile.douyin.import", Json::object(), "抖音美颜导入还没开放"},
        {"profile.douyin.open", Json::object(), "抖音美颜导入还没开放"},
        {"profile.create", {{"name", "小雅"}, {"noEnroll", true}}, "已经有叫这个名字的档案"},
        {"profile.apply", {{"profile", 4444}}, "档案不存在或读不了"},
        {"profile.sideways", Json::object(), "不支持此操作"},
    };
    for (const auto& c : cases) {
        const auto messages = rig.act(c.type, c.request);
        EXPECT_EQ(statusOf(messages), "rejected") << c.type;
        EXPECT_EQ(answerText(messages), c.message) << c.type;
        // The counter stays at 0: a refusal goes only into the reply and does not become the
        // shared notice, unlike a completed request.
        EXPECT_EQ(rig.panel->profiles.noticeSeq, 0u) << c.type;
    }
    // None of the refused requests left an enrolment running.
    EXPECT_FALSE(rig.runtime->status(-1).enrolling);
}

TEST(ProfileActions, NoProfileRootRefusesEveryRequest) {
    ProfileRig rig;
    // With an empty root there is no store to work on, so even a plain list is refused.
    rig.library.setRoot({});
    const auto messages = rig.act("profile.list");
    EXPECT_EQ(statusOf(messages), "rejected");
    EXPECT_EQ(answerText(messages), "主播档案目录不可用");
}

TEST(ProfileActions, ConsentComesBeforeAnyFaceIsEnrolled) {
    ProfileRig rig;
    // A consent text of another version stores nothing.
    auto messages = rig.act("profile.create", {{"name", "新人"}, {"consent", {{"text", "consent-draft-0"}}}});
    // An outdated consent text gets the same refusal as no consent at all.
    EXPECT_EQ(answerText(messages), "请先勾选“已征得主播本人同意”再登记脸");
    // The refusal comes before the profile is written, so not even its parameters are kept.
    EXPECT_TRUE(rig.store().list().empty());

    // The name is still free because the refused attempt stored nothing.
    messages = rig.act("profile.create", {{"name", "新人"}, {"consent", kConsent}});
    EXPECT_EQ(answerText(messages), "参数已存好，正在登记脸：请主播正对镜头，轻轻左右转一下头");
    const anchor::Profile made = rig.store().list().at(0);
    // The profile keeps which consent text was agreed to and when, so the record stands by itself
    // later.
    EXPECT_EQ(made.consentText, "consent-draft-1");
    EXPECT_FALSE(made.consentAt.empty());
    EXPECT_EQ(made.sourceApp, "Orvane调色");
    const anchor::Status status = rig.runtime->status(-1);
    // Creating the profile also starts the enrolment, and the runtime is tied to the new profile's
    // id.
    EXPECT_TRUE(status.enrolling);
    EXPECT_EQ(status.enrolProfile, made.id);

    // A grab while that enrolment runs is refused.
    messages = rig.act("profile.grab", {{"profile", made.id}, {"angle", "left"}, {"consent", kConsent}});
    EXPECT_EQ(answerText(messages), "正在登记或抓拍，等它做完再点");
    // The screenshot import is blocked by the same running enrolment but has its own wording, so
    // the two checks are separate.
    messages = rig.act("profile.shots", {{"profile", made.id}, {"consent", kConsent}});
    EXPECT_EQ(answerText(messages), "正在对着镜头登记脸，等它做完再导入截图");
}

// Here the rig is built without the recognition data. Creating a profile still works and skips the
// face, so no consent is demanded; requests that exist only to register a face are refused.
TEST(ProfileActions, WithoutARulerNothingIsEnrolledAndNoConsentIsAsked) {
    ProfileRig rig(false);
    EXPECT_EQ(answerText(rig.act("profile.create", {{"name", "新人"}})), "参数已存好；认人数据缺失，这次没登记脸");
    // No face was taken, so no consent time is recorded.
    EXPECT_TRUE(rig.store().list().at(0).consentAt.empty());
    const int32_t id = rig.store().list().at(0).id;
    // Every request carries a valid angle and consent, even where one is not needed, so the
    // missing data is the only possible reason for refusal.
    for (const auto& [type, text] : std::vector<std::pair<std::string, std::string>>{
             {"profile.enroll", "认人数据缺失，现在不能登记脸"},
             {"profile.grab", "认人数据缺失，现在不能抓拍"},
             {"profile.shots", "认人数据缺失，现在不能导入截图登记"}})
        EXPECT_EQ(answerText(rig.act(type, {{"profile", id}, {"angle", "front"}, {"consent", kConsent}})), text);
}

TEST(ProfileActions, GrabAndItsCancel) {
    ProfileRig rig;
    const int32_t a = rig.stored("小雅");
    auto messages = rig.act("profile.grab", {{"profile", a}, {"angle", "left"}, {"consent", kConsent}});
    EXPECT_EQ(answerText(messages), "正在抓拍 小雅 的左侧：保持这个角度约 3 秒（抓的是没开美颜、没调色的原始画面）");
    EXPECT_FALSE(rig.store().load(a).consentAt.empty()) << "consent is recorded when the grab starts";
    // The pushed state names the profile and angle being grabbed, so the page can show progress
    // without keeping its own record.
    const Json state = ofType(messages, "anchor.state").at(0).at("value");
    EXPECT_EQ(state.at("grabId"), a);
    EXPECT_EQ(state.at("grabAngle"), "left");
    // The same cancel request answers differently depending on what is running: during a grab it
    // says the grab stopped, and afterwards it gives the general enrolment text. Cancelling with
    // nothing running is not an error.
    EXPECT_EQ(answerText(rig.act("profile.enroll.cancel")), "已停止抓拍");
    // A target of 0 means no grab is in progress.
    EXPECT_EQ(rig.panel->profiles.grabTarget, 0);
    EXPECT_FALSE(rig.runtime->status(-1).enrolling);
    EXPECT_EQ(answerText(rig.act("profile.enroll.cancel")), "已取消登记");
}

TEST(ProfileActions, DeleteAndWipeForgetTheProfiles) {
    ProfileRig rig;
    const int32_t a = rig.stored("小雅", 3);
    const int32_t b = rig.stored("阿美");
    EXPECT_EQ(answerText(rig.act("profile.delete", {{"profile", a}})), "已删除 小雅");
    // Deleting removes the profile from the store, so loading its old id throws.
    EXPECT_THROW(rig.store().load(a), std::exception);
    // The lock is set first so that the wipe has something to release. A lock left behind would
    // refer to data that no longer exists.
    rig.runtime->lock(true, anchorSeconds());
    const auto messages = rig.act("profile.wipe");
    // Only the start is compared, because the bracket that follows holds further detail.
    EXPECT_THAT(answerText(messages), HasSubstr("主播数据已全部删除（"));
    EXPECT_FALSE(rig.runtime->status(-1).locked);
    // Profiles live in folders named after their id. The second one was never deleted by itself,
    // so its missing folder shows the wipe at work.
    EXPECT_FALSE(fs::exists(rig.temp.path() / "客户方案" / "主播档案" / std::to_string(b)));
}

TEST(ProfileActions, BackupsGoThroughTheirDialogsAndAreNeverWrittenOverAFile) {
    ProfileRig rig;
    rig.stored("小雅", 2);
    rig.stored("阿美");
    // The export asks for a file first; the answer comes with the dialog's.
    EXPECT_TRUE(rig.act("profile.export", {{"faces", true}, {"passphrase", "长长的口令12345"}}).empty());
    // The request is parked in one open dialog; rig.answer then plays the user's choice and lets
    // the request finish.
    ASSERT_EQ(rig.dialogs.size(), 1u);
    EXPECT_EQ(rig.dialogs[0].choice.kind, FileChoice::Kind::Save);
    EXPECT_EQ(rig.dialogs[0].choice.filterLabel, "带人脸的加密备份");
    EXPECT_EQ(rig.dialogs[0].choice.patterns, "*.ovanchor");
    // A backup with faces is encrypted and gets the .ovanchor name. The export without faces
    // further down is offered .ovanchor.json instead.
    EXPECT_EQ(rig.dialogs[0].choice.fileName, "主播档案.ovanchor");
    const fs::path file = rig.temp.path() / "主播档案.ovanchor";
    auto messages = rig.answer({file.string()});
    // Both profiles are exported, but only the first was stored with face samples, hence one with
    // a face.
    EXPECT_EQ(answerText(messages), "已导出 2 位（1 位带脸，已加密）");
    const std::string written = readBackup(file);
    EXPECT_TRUE(anchor::backup::isEncryptedBackup(written));
    // The passphrase must not appear in the file in readable form.
    EXPECT_EQ(written.find("长长的口令"), std::string::npos);

    // Onto an existing file: refused, the file untouched.
    const fs::path taken = rig.temp.path() / "已有.ovanchor.json";
    // Known content, so that an overwrite or a truncation would show up in the comparison after
    // the refusal.
    writeBytes(taken, "keep");
    rig.act("profile.export", {{"faces", false}});
    // The answered dialog is gone from the list, so index 0 is again the newest one.
    EXPECT_EQ(rig.dialogs.at(0).choice.fileName, "主播档案.ovanchor.json");
    messages = rig.answer({taken.string()});
    EXPECT_EQ(statusOf(messages), "rejected");
    EXPECT_EQ(answerText(messages), "没法保存备份：同名文件已存在或目录没有权限，换个名字再试");
    EXPECT_EQ(readBackup(taken), "keep");

    // An encrypted backup without a passphrase is refused before anything is imported.
    const size_t before = rig.store().list().size();
    rig.act("profile.import");
    EXPECT_EQ(rig.dialogs.at(0).choice.kind, FileChoice::Kind::Open);
    // Opening accepts both kinds of backup and plain .json files, so one dialog serves encrypted
    // and unencrypted imports.
    EXPECT_EQ(rig.dialogs.at(0).choice.patterns, "*.ovanchor;*.ovanchor.json;*.json");
    EXPECT_EQ(answerText(rig.answer({file.string()})), "这个备份带人脸、加了密，请填口令后再点一次");
    EXPECT_EQ(rig.store().list().size(), before);

    // With it, the profiles the store still holds are not stored again; deleted, they come back.
    rig.act("profile.import", {{"passphrase", "长长的口令12345"}});
    // The skipped profiles are named in the message, so an import of 0 does not look like a
    // failure.
    EXPECT_EQ(answerText(rig.answer({file.string()})), "已导入 0 位；小雅、阿美 已经在档案里，没有重复导入");
    EXPECT_EQ(rig.store().list().size(), before);
    for (const anchor::Profile& profile : rig.store().list())
        rig.store().remove(profile.id);
    rig.act("profile.import", {{"passphrase", "长长的口令12345"}});
    EXPECT_EQ(answerText(rig.answer({file.string()})), "已导入 2 位");
    EXPECT_EQ(rig.store().list().size(), before);

    // An empty file.
    const fs::path empty = rig.temp.path() / "空.json";
    writeBytes(empty, "");
    rig.act("profile.import");
    // A zero-byte file gets its own message, without a word about the passphrase.
    EXPECT_EQ(answerText(rig.answer({empty.string()})), "备份文件为空或超过允许大小");
}

TEST(ProfileActions, DamagedBackupsAndWrongPassphrasesChangeNothingAndABackupImportedTwiceKeepsOneProfile) {
    ProfileRig rig;
    const int32_t a = rig.stored("小雅", 12);
    rig.stored("阿美");
    const std::string passphrase = "长长的口令12345";
    const fs::path file = rig.temp.path() / "主播档案.ovanchor";
    rig.act("profile.export", {{"faces", true}, {"passphrase", passphrase}});
    ASSERT_EQ(answerText(rig.answer({file.string()})), "已导出 2 位（1 位带脸，已加密）");
    const std::string backup = readBackup(file);
    // Read before the profiles are deleted, to compare with what the import brings back.
    const std::vector<anchor::FaceSample> faces = rig.store().readFaces(a);

    // Moved to a new computer: the backup is the only copy.
    for (const anchor::Profile& profile : rig.store().list())
        rig.store().remove(profile.id);
    // Flips a single bit of one byte. The XOR with 0x10 always changes the byte and keeps the
    // length, so only the content can give the damage away.
    const auto flipped = [&](size_t at) {
        std::string copy = backup;
        copy[at] = char(copy[at] ^ 0x10);
        return copy;
    };
    // A wrong passphrase and altered data share one text, because a failed authentication check
    // cannot tell them apart.
    const std::string refused = "口令不对，或者文件被改过 / 损坏了";
    // Byte 12 lies in the salt, the middle in the sealed data and the last byte in the tag. Losing
    // 100 bytes at the end still leaves a readable header, so it fails as altered data; with only
    // 20 bytes left the header itself is incomplete, which is reported separately.
    const struct {
        std::string label;
        std::string bytes;
        std::string passphrase;
        std::string message;
    } cases[] = {
        {"wrong passphrase", backup, "另一个口令12345", refused},
        {"a byte of the sealed data changed", flipped(backup.size() / 2), passphrase, refused},
        {"a byte of the tag changed", flipped(backup.size() - 1), passphrase, refused},
        {"a byte of the salt changed", flipped(12), passphrase, refused},
        {"cut short", backup.substr(0, backup.size() - 100), passphrase, refused},
        {"cut in the header", backup.substr(0, 20), passphrase, "备份文件不完整"},
    };
    const fs::path damaged = rig.temp.path() / "坏的.ovanchor";
    for (const auto& c : cases) {
        fs::remove(damaged);
        writeBytes(damaged, c.bytes);
        rig.act("profile.import", {{"passphrase", c.passphrase}});
        const auto messages = rig.answer({damaged.string()});
        EXPECT_EQ(statusOf(messages), "rejected") << c.label;
        EXPECT_EQ(answerText(messages), c.message) << c.label;
        // The store was emptied above, so any profile found here would have come from the damaged
        // file.
        EXPECT_TRUE(rig.store().list().empty()) << c.label << ": nothing was imported";
        EXPECT_EQ(readBackup(damaged), c.bytes) << c.label << ": the file is left as it is";
    }

    // The valid backup, imported twice: the streamer comes back once, with her faces, and the
    // gallery holds her face once, so she stays recognisable.
    for (const char* expected : {"已导入 2 位", "已导入 0 位；小雅、阿美 已经在档案里，没有重复导入"}) {
        rig.act("profile.import", {{"passphrase", passphrase}});
        EXPECT_EQ(answerText(rig.answer({file.string()})), expected);
        const std::vector<anchor::Profile> profiles = rig.store().list();
        ASSERT_EQ(profiles.size(), 2u) << expected;
        EXPECT_EQ(profiles[0].name, "小雅");
        // The profile is looked up again by its place in the list, because the id from before the
        // deletion need not be the one it has now.
        EXPECT_EQ(rig.store().readFaces(profiles[0].id), faces);
        // Counts the gallery entries that hold samples. Only one of the two streamers has a face,
        // so a second such entry would mean it was added twice.
        size_t withFaces = 0;
        for (const auto& entry : rig.library.gallery()->entries)
            withFaces += entry.samples.empty() ? 0u : 1u;
        EXPECT_EQ(withFaces, 1u) << expected;
    }
}

TEST(ProfileActions, ACancelledDialogAnswersOkWithoutANoticeAndAClosedPanelHearsNothing) {
    ProfileRig rig;
    const int32_t a = rig.stored("小雅");
    // Each of these requests opens a dialog first, so cancelling has to be answered for each;
    // choosing screenshots has its own text.
    for (const auto& [type, request, text] : std::vector<std::tuple<std::string, Json, std::string>>{
             {"profile.export", {{"faces", false}}, "已取消文件操作"},
             {"profile.import", Json::object(), "已取消文件操作"},
             {"profile.shots", {{"profile", a}, {"consent", kConsent}}, "已取消选择截图"}}) {
        rig.act(type, request);
        // An empty list of paths stands for a cancelled dialog.
        const auto messages = rig.answer({});
        EXPECT_EQ(statusOf(messages), "ok") << type;
        EXPECT_EQ(answerText(messages), text) << type;
        // Cancelling counts as ok, yet it is no completed action: nothing is pushed and the notice
        // counter stays at 0.
        EXPECT_TRUE(ofType(messages, "anchor.state").empty()) << type;
        EXPECT_EQ(rig.panel->profiles.noticeSeq, 0u) << type;
    }
    rig.act("profile.export", {{"faces", false}});
    // The panel closes while its save dialog is still open. The late answer carries a usable path,
    // yet it must neither send a message nor write the file.
    rig.panel->lifetime.close();
    EXPECT_TRUE(rig.answer({(rig.temp.path() / "晚了.ovanchor.json").string()}).empty());
    EXPECT_FALSE(fs::exists(rig.temp.path() / "晚了.ovanchor.json"));
}

TEST(ProfileActions, ThePassphraseOfTheRequestIsWipedAndNeverEchoed) {
    ProfileRig rig;
    rig.stored("小雅", 1);
    // Built by hand instead of through rig.act, so the request, passphrase included, is moved
    // straight into runPanelAction.
    Json request = {{"id", 41}, {"faces", true}, {"passphrase", "秘密口令abcdefg"}};
    EmbeddedReply action{nullptr, "profile.export", request};
    PanelActionHost h = rig.host();
    runPanelAction(rig.panel, h, std::move(action));
    // The panel's copy waits for the dialog; the answer must still use it.
    const auto messages = rig.answer({(rig.temp.path() / "b.ovanchor").string()});
    EXPECT_EQ(statusOf(messages), "ok");
    // Looks for the start of the passphrase in every message, not just the reply. The dump leaves
    // UTF-8 unescaped, so a plain text search would find it.
    for (const Json& message : messages)
        EXPECT_EQ(message.dump().find("秘密口令"), std::string::npos);
}

TEST(ProfileActions, DouyinImportReportsEvenAnEmptyFolder) {
    ProfileRig rig;
    ::setenv("HOME", rig.temp.path().c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (rig.temp.path() / "文档").c_str(), 1);
    // The home and documents folders point into the temporary folder, so the import sees no files
    // of the real user and finds nothing to bring in.
    const auto messages = rig.act("profile.douyin.import");
    EXPECT_EQ(statusOf(messages), "ok");
    const auto reports = ofType(messages, "profile.douyin.report");
    ASSERT_EQ(reports.size(), 1u);
    // Finding nothing is still a completed import: the report says 0 created, and its summary is
    // also the text of the reply, so the page shows the same wording in both places.
    EXPECT_EQ(reports[0].at("value").at("created"), 0);
    EXPECT_EQ(answerText(messages), reports[0].at("value").at("summary").get<std::string>());
    EXPECT_THAT(answerText(rig.act("profile.douyin.open")), HasSubstr("已打开导入文件夹"));
    // The rig records the folder that would be opened, so the request can be checked without
    // starting a file manager.
    EXPECT_EQ(rig.openedFolders.size(), 1u);
}
