// Replace, remove and flush through the pinned tree: identity pinning, the retry engine on real
// refusals (the immutable attribute stands for a file another program keeps from being changed),
// the user texts with their explanations, and the report ids.
#include "shared/install_tree/trusted_install_tree.h"

#include "failure_text.h"
#include "scratch_folder.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

namespace fs = std::filesystem;
using orvane::test::failureText;
using orvane::test::ScratchFolder;
using orvane_win_security::TrustedInstallTree;
namespace retry = orvane_replace_retry;

// Endings that the failure texts carry after the path and the error code. The tests compare whole
// texts, so a change of wording, line break or order in the installer has to be repeated here.
const std::string kNobodyHolds = "\r\n系统没有查到占用这个文件的程序（也可能是安全软件在后台短暂打开）。";
const std::string kReadOnlyLine = "\r\n这个插件文件被设成了“只读”。";
const std::string kNotQueried = "\r\n没能查询是哪个程序在占用。";

// Uses `lstat`, so a symbolic link gives its own inode and not that of its target. A path that
// cannot be examined gives 0.
ino_t inodeOf(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// Gives the newest report, or a default one when nothing was recorded, so a test that expected a
// report fails on its fields instead of reading past an empty list.
retry::Report lastReport() {
    const auto trace = retry::trace().snapshot();
    return trace.reports.empty() ? retry::Report{} : trace.reports.back();
}

class CommittedChanges : public ::testing::Test {
public:
    // Members are initialised in the order they are declared, and that order matters: `scratch`
    // must exist before the paths built from it, and `made` creates the root before `tree` is
    // constructed on it. `made` is there for this step; moving it below `tree` would hand the tree
    // a folder that does not exist yet.
    ScratchFolder scratch;
    fs::path root = scratch / "obs-studio/plugins/orvane-prismo";
    fs::path target = root / "data/orvane.effect";
    fs::path staged = root / "orvane-color-backup-1/stage-1";
    bool made = fs::create_directories(root);
    TrustedInstallTree tree{root, false, TrustedInstallTree::Access::write};

    void SetUp() override {
        // The trace outlives a single test, so it is emptied first; otherwise `lastReport` could
        // return a report left by an earlier test.
        retry::trace().clear();
        orvane::test::writeText(staged, "new effect");
    }

    // Sets or clears the immutable attribute; false where the system cannot (the test is skipped).
    bool immutable(const fs::path& path, bool on) { return orvane::test::setImmutable(path, on); }
};

// The target takes over the staged file's inode, so the file itself was moved into place and its
// contents were not copied. The second round does the same over an existing target. Neither leaves
// a report, since both succeed at the first attempt.
TEST_F(CommittedChanges, ReplaceTakesTheStagedFilesPlace) {
    const ino_t stagedInode = inodeOf(staged);
    tree.replace(staged, target);
    EXPECT_EQ(orvane::test::readText(target), "new effect");
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_EQ(inodeOf(target), stagedInode);

    orvane::test::writeText(staged, "newer effect");
    tree.replace(staged, target);
    EXPECT_EQ(orvane::test::readText(target), "newer effect");
    EXPECT_TRUE(retry::trace().snapshot().reports.empty());
}

TEST_F(CommittedChanges, MissingStagedFileIsNamedInTheText) {
    // A missing file is not a passing refusal, so no retry follows: the outcome is `not_transient`
    // at the step that opens the source. The report still names the target, id 1 for
    // `data/orvane.effect`.
    fs::remove(staged);
    EXPECT_EQ(failureText([&] { tree.replace(staged, target); }),
              "无法锁定待提交安装文件：" + staged.string() + "（没有那个文件或目录，错误码 2）" + kNotQueried);
    const retry::Report report = lastReport();
    EXPECT_EQ(report.outcome, retry::not_transient);
    EXPECT_EQ(report.lastStep, retry::source_open);
    EXPECT_TRUE(report.firstProbe.stage);
    EXPECT_EQ(report.targetId, 1u);
}

TEST_F(CommittedChanges, ReadOnlyTargetStopsAfterOneAttempt) {
    orvane::test::writeText(target, "old");
    if (!immutable(target, true))
        GTEST_SKIP() << "the immutable attribute cannot be set here";
    const std::string commitFailed =
        "无法以固定目录句柄提交插件文件：" + target.string() + "（不允许的操作，错误码 1）";

    // No `recheck` is set yet, and without one the operation gets a single attempt. The report
    // gives that as the outcome, and the text has no line about the read-only state.
    EXPECT_EQ(failureText([&] { tree.replace(staged, target); }), commitFailed + kNobodyHolds);
    EXPECT_EQ(lastReport().outcome, retry::single_attempt);

    // With a `recheck` set, retries are possible, but a read-only target will not free itself by
    // waiting. The operation stops after attempt 1, before the callback is ever called, and the
    // text now explains why.
    int rechecks = 0;
    tree.recheck = [&](const fs::path&) { ++rechecks; };
    EXPECT_EQ(failureText([&] { tree.replace(staged, target); }), commitFailed + kReadOnlyLine + kNobodyHolds);
    EXPECT_EQ(lastReport().outcome, retry::target_read_only);
    EXPECT_EQ(lastReport().attempts, 1u);
    EXPECT_EQ(rechecks, 0);

    EXPECT_EQ(failureText([&] { tree.remove(target); }), "无法按固定文件身份移除插件文件：" + target.string() +
                                                             "（不允许的操作，错误码 1）" + kReadOnlyLine +
                                                             kNobodyHolds);
    // Cleared before the test ends, because an immutable file cannot be deleted with the rest of
    // the folder.
    immutable(target, false);
    EXPECT_EQ(orvane::test::readText(target), "old");
    EXPECT_EQ(orvane::test::readText(staged), "new effect");
}

TEST_F(CommittedChanges, HeldStagedFileIsRetriedUntilReleased) {
    // An immutable file cannot be renamed either, so the first attempt fails on the staged file
    // while the target stays free.
    if (!immutable(staged, true))
        GTEST_SKIP() << "the immutable attribute cannot be set here";
    std::vector<fs::path> rechecked;
    // Setting `recheck` is what allows more than one attempt here; the callback also records which
    // path it is given.
    tree.recheck = [&](const fs::path& path) { rechecked.push_back(path); };
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        immutable(staged, false);
    });
    tree.replace(staged, target);
    release.join();
    EXPECT_EQ(orvane::test::readText(target), "new effect");
    const retry::Report report = lastReport();
    EXPECT_EQ(report.outcome, retry::recovered);
    EXPECT_TRUE(report.succeeded);
    // The exact number of attempts depends on timing, so only the minimum is fixed: the first must
    // fail, and a later one succeeds.
    EXPECT_GE(report.attempts, 2u);
    uint32_t waited = 0;
    // There is one wait between two attempts, so n attempts add up the first n - 1 entries of
    // `waits`: after 3 attempts the report must say `waits[0] + waits[1]`.
    for (uint32_t attempt = 1; attempt < report.attempts; ++attempt)
        waited += retry::waits[attempt - 1];
    EXPECT_EQ(report.waitedMs, waited);
    ASSERT_FALSE(rechecked.empty());
    // The callback receives the target's path, although the staged file was the one held.
    EXPECT_EQ(rechecked.front(), target);
}

// The staged file is kept immutable so that the first attempt fails, and `recheck` then makes a
// change during the wait. Each change must end the operation with its own text and outcome,
// leaving the staged file where it is.
TEST_F(CommittedChanges, ChangesBetweenAttemptsStopTheOperation) {
    struct Case {
        const char* name;
        std::function<void(CommittedChanges&)> duringWait;
        std::string failure;
        uint32_t outcome;
        bool targetPlanted;
    };
    const Case cases[] = {
        {"recheck refuses", [](CommittedChanges&) { throw std::runtime_error("OBS 又启动了"); }, "OBS 又启动了",
         retry::aborted_by_recheck, false},
        {"target appears", [](CommittedChanges& t) { orvane::test::writeText(t.target, "planted"); },
         "等待重试期间原插件目标发生变化，未覆盖，已停止", retry::aborted_by_security_check, true},
        {"staged file grows",
         [](CommittedChanges& t) {
             // The attribute has to come off for the write and go back on afterwards. The file
             // grows from 10 to 19 bytes, which the second attempt must notice before it moves
             // anything.
             t.immutable(t.staged, false);
             orvane::test::writeText(t.staged, "new effect, changed");
             t.immutable(t.staged, true);
         },
         "等待重试期间待提交的暂存文件发生变化，已停止", retry::aborted_by_security_check, false},
    };
    for (const Case& c : cases) {
        // Undoes the previous case: a planted target would otherwise already be there at the first
        // attempt and would not count as a change.
        fs::remove(target);
        orvane::test::writeText(staged, "new effect");
        if (!immutable(staged, true))
            GTEST_SKIP() << "the immutable attribute cannot be set here";
        tree.recheck = [&](const fs::path&) { c.duringWait(*this); };
        EXPECT_EQ(failureText([&] { tree.replace(staged, target); }), c.failure) << c.name;
        immutable(staged, false);
        EXPECT_TRUE(fs::exists(staged)) << c.name;
        EXPECT_EQ(lastReport().outcome, c.outcome) << c.name;
        // An exception from `recheck` stops the operation before a second attempt begins, so the
        // count stays at 1. The other two changes are found by the checks of attempt 2.
        EXPECT_EQ(lastReport().attempts, c.outcome == retry::aborted_by_recheck ? 1u : 2u) << c.name;
        EXPECT_EQ(fs::exists(target), c.targetPlanted) << c.name;
        if (c.targetPlanted) {
            EXPECT_EQ(orvane::test::readText(target), "planted");
        }
    }
}

TEST_F(CommittedChanges, RemoveByPinnedIdentity) {
    orvane::test::writeText(target, "old");
    tree.remove(target);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(failureText([&] { tree.remove(target); }),
              "无法锁定待移除插件文件：" + target.string() + "（没有那个文件或目录，错误码 2）" + kNotQueried);
    EXPECT_EQ(lastReport().op, retry::remove);

    // The link points to an existing regular file, so following it would let both operations go
    // on. They refuse the link itself, and the staged file behind it survives.
    fs::create_symlink(staged, target);
    EXPECT_EQ(failureText([&] { tree.remove(target); }), "目标不是普通文件，已停止操作");
    EXPECT_EQ(failureText([&] { tree.replace(staged, target); }), "目标不是普通文件，已停止操作");
    EXPECT_TRUE(fs::exists(staged));
}

TEST_F(CommittedChanges, RestoreFilesAreMarkedInReports) {
    const fs::path restore = root / "orvane-color-backup-1/restore-3";
    // `restore-3` was never written, so the replace fails and leaves a report to read. Unlike the
    // `stage-1` path, this source marks the report as a restore.
    EXPECT_NE(failureText([&] { tree.replace(restore, root / "data/install-receipt.json"); }), "");
    EXPECT_TRUE(lastReport().restoring);
    EXPECT_EQ(lastReport().targetId, 32u);
}

TEST_F(CommittedChanges, FlushFilesAndFolders) {
    orvane::test::writeText(target, "effect");
    EXPECT_NO_THROW(tree.flushDurable(target));
    EXPECT_NO_THROW(tree.flushDurable(root));
    EXPECT_NO_THROW(tree.flushDurable(root / "data"));
    EXPECT_EQ(failureText([&] { tree.flushDurable(root / "data/missing"); }),
              "待刷新事务路径不存在（没有那个文件或目录，错误码 2）");
    // A missing parent folder gives the same text as a missing file in an existing folder.
    EXPECT_EQ(failureText([&] { tree.flushDurable(root / "nowhere/missing"); }),
              "待刷新事务路径不存在（没有那个文件或目录，错误码 2）");

    // A program that is running can be flushed: its file is opened for reading only.
    fs::copy_file("/bin/sleep", root / "orvane-gauge");
    ::chmod((root / "orvane-gauge").c_str(), 0755);
    const pid_t child = ::fork();
    if (child == 0) {
        ::execl((root / "orvane-gauge").c_str(), "orvane-gauge", "5", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Gives the child time to reach `execl`; before that the copied program is not running yet,
    // and the flush would prove nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NO_THROW(tree.flushDurable(root / "orvane-gauge"));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST_F(CommittedChanges, DiagnosticTargetIds) {
    // Ids depend on the exact path below the root. `data/./installation-epoch.json` is normalised
    // first and gets 31, while `data/ORVANE.effect` differs in letter case and falls to 254, the
    // id for paths without an entry of their own. The gauge gets 28 in `data/face` but 254 in
    // `bin/64bit`, so the file name alone is not enough.
    const std::pair<const char*, uint32_t> cases[] = {
        {"bin/64bit/orvane-prismo.so", 0},
        {"data/orvane.effect", 1},
        {"data/capture.effect", 2},
        {"data/face/libonnxruntime.so.1", 17},
        {"data/face/orvane-gauge", 28},
        {"data/face/anchor_ruler/ru_sd.bin", 41},
        {"bin/64bit/orvane-gauge", 254},
        {"data/app/index.html", 3},
        {"data/app/app.js", 4},
        {"bin/64bit/orvane-panel-view", 5},
        {"data/orvane-care", 8},
        {"data/./installation-epoch.json", 31},
        {"data/install-receipt.json", 32},
        {"orvane-color-backup-1/TRANSACTION.json", 253},
        {"orvane-color-backup-1/stage-1", 254},
        {"data/ORVANE.effect", 254},
    };
    for (const auto& [path, id] : cases)
        EXPECT_EQ(tree.diagnosticTargetId(root / path), id) << path;
}

} // namespace
