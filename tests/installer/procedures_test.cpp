// The install and uninstall procedures end to end on a scratch machine: a fake OBS installation,
// the standard folder in a scratch home, the stand-in payload, scripted questions, and the exact
// status texts and event logs.
#include "installer/candidate_check.h"
#include "installer/diagnostics_export.h"
#include "installer/discovery.h"
#include "installer/discovery_index.h"
#include "installer/setup_state.h"

#include "built_payload.h"
#include "failure_text.h"
#include "installed_modes.h"
#include "maintenance/care/care_texts.h"
#include "installer/view_state.h"
#include "shared/install_tree/link_refusal.h"
#include "setup_fixture.h"
#include "shared/ledger/payload_targets.h"
#include "shared/release/payload_identity.h"

#include "shared/maintenance/installation_traces.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace orvane::test;
using namespace orvane_setup;
using Events = std::vector<std::pair<uint32_t, uint32_t>>;

// Gives each test a scratch machine with one fake OBS, a scripted window and a Setup that has
// already run discovery. The tests drive runOperation with false for an install and true for an
// uninstall, then compare the status text, the progress phase, the logged stages and the files on
// disk. Phase 11 stands for a finished run, 12 for a refused or failed one and 13 for a cancelled
// one. Discovery has to run again after an install before the next operation can see what is
// installed, so most tests call refreshDiscovery between runs.
class Procedures : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once and GoogleTest then leaves the test body out, so no
        // body meets the setup pointer while it is still null.
        if (!systemObsInstalled())
            GTEST_SKIP() << "OBS is not installed on this machine";
        obs = machine.addObs("obs-a");
        // Replacing the whole list keeps discovery on the fake OBS; the assertion on selectedExe
        // below proves that this one was chosen before a test relies on it.
        machine.env.systemFolders = {obs};
        setup = machine.setup(&window);
        refreshDiscovery(*setup);
        ASSERT_EQ(setup->selectedExe, obs / "bin/obs") << setup->statusText();
    }

    bool installed() const {
        // A row is wrong when "the file exists" equals "this row ships no file": present though it
        // should be absent, or absent though it should be present. A shipped row whose file is
        // there compares true with false and passes.
        for (size_t row = 0; row < orvane_install::targets.size(); ++row)
            if (fs::exists(machine.standardRoot / orvane_install::targetPath(row)) ==
                orvane_install::shippedAsNoFile(row))
                return false;
        // The receipt is checked apart from the payload rows, so a folder with all its files but
        // no installation record does not count as installed.
        return fs::exists(machine.standardRoot / orvane_install::receiptTarget);
    }

    // The standard folder's entries other than backup folders.
    std::vector<std::string> liveEntries() const {
        std::vector<std::string> out;
        std::error_code error;
        // With the error_code overload a missing folder yields an empty walk instead of an
        // exception, so this returns an empty list after an uninstall has removed the folder.
        for (const auto& entry : fs::recursive_directory_iterator(machine.standardRoot, error)) {
            const std::string relative = entry.path().lexically_relative(machine.standardRoot).string();
            // The path is relative to the standard folder, so a file deep inside a backup also
            // starts with the backup folder's name and is left out along with it.
            if (!relative.starts_with("orvane-color-backup-") && entry.is_regular_file())
                out.push_back(relative);
        }
        // Directory order is unspecified; sorting lets two listings taken at different times be
        // compared with ==.
        std::sort(out.begin(), out.end());
        return out;
    }

    // The names of the standard folder's backup folders.
    std::vector<std::string> backupFolders() const {
        std::vector<std::string> out;
        std::error_code error;
        // This walk is not recursive and its result is not sorted. A missing folder gives an empty
        // list, as in liveEntries.
        for (const auto& entry : fs::directory_iterator(machine.standardRoot, error))
            if (entry.path().filename().string().starts_with("orvane-color-backup-"))
                out.push_back(entry.path().filename().string());
        return out;
    }

    SetupMachine machine;
    // The setup is given a pointer to this window, so the window must stay declared before it:
    // members are destroyed in reverse order, and the setup then goes first.
    ScriptedWindow window;
    fs::path obs;
    std::unique_ptr<orvane_setup::Setup> setup;
};

TEST_F(Procedures, AFreshInstallWritesEverythingAndRecordsTheHost) {
    // On a clean machine discovery offers the install and not the uninstall; the last line of the
    // test checks that a finished install makes the uninstall available without another discovery.
    EXPECT_TRUE(setup->wantInstall.load());
    EXPECT_FALSE(setup->wantUninstall.load());
    runOperation(*setup, false);
    const std::string status = setup->statusText();
    EXPECT_TRUE(
        status.starts_with("安装完成，已安装到你的 OBS 插件文件夹（只属于当前用户，你打开的 OBS 都加载这一份）：\r\n" +
                           machine.standardRoot.string() +
                           "\r\nQt WebEngine（面板浏览组件）：系统原有版本已复检通过。\r\n安装记录保留在：\r\n" +
                           machine.standardRoot.string() + "/orvane-color-backup-"))
        << status;
    EXPECT_NE(status.find("\r\n\r\n重开 OBS → 来源或场景 → 滤镜"), std::string::npos);
    EXPECT_TRUE(installed()) << setup->statusText();
    EXPECT_TRUE(setup->completedView);
    EXPECT_TRUE(setup->installationCompleted);
    EXPECT_EQ(setup->progress().phase, 11);
    EXPECT_EQ(setup->progress().value, 1000u);
    EXPECT_EQ(setup->upgradeDecision.load(), std::string("NOT_REQUIRED"));
    EXPECT_EQ(indexRoots(machine.env), std::vector<fs::path>{obs});
    const Events events = stagesOf(*setup);
    // Each pair is a stage and its outcome. Stage 14 closes the operation: outcome 1 here, 2 after
    // a failure and 3 after a cancellation in the tests below.
    const Events tail(events.end() - 3, events.end());
    EXPECT_EQ(tail, (Events{{17, 1}, {10, 0}, {14, 1}}));
    EXPECT_TRUE(setup->wantUninstall.load());
}

TEST_F(Procedures, AReinstallAsksAndADeclineChangesNothing) {
    runOperation(*setup, false);
    ASSERT_TRUE(installed()) << setup->statusText();
    const std::vector<std::string> before = liveEntries();
    // Discovery reads the installation just made; this is what fills installedBefore and turns the
    // upgrade decision from NOT_REQUIRED to REQUIRED.
    refreshDiscovery(*setup);
    EXPECT_EQ(setup->installedBefore, "4.9.10");
    EXPECT_EQ(setup->upgradeDecision.load(), std::string("REQUIRED"));

    window.answer(false);
    runOperation(*setup, false);
    const auto questions = window.questions();
    // Fatal on purpose: the lines below index the first question, which must exist.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].text,
              "重新安装 V4.9.10？\r\n\r\n已核对安装记录和全部插件文件。原有 OBS 滤镜、场景与调色参数会保留。");
    EXPECT_EQ(questions[0].button, "重新安装");
    EXPECT_EQ(questions[0].kind, 1);
    EXPECT_EQ(setup->statusText(), "已取消，原有安装保持原样。");
    EXPECT_EQ(setup->upgradeDecision.load(), std::string("CANCELLED"));
    EXPECT_EQ(setup->progress().phase, 13);
    const Events events = stagesOf(*setup);
    EXPECT_EQ(Events(events.end() - 2, events.end()), (Events{{19, 3}, {14, 3}}));
    // liveEntries compares names and leaves backups out, so this shows that no installation file
    // appeared or vanished.
    EXPECT_EQ(liveEntries(), before);

    // No discovery runs in between: a declined question must leave the setup ready for a second
    // attempt straight away.
    window.answer(true);
    runOperation(*setup, false);
    EXPECT_TRUE(setup->statusText().starts_with("安装完成")) << setup->statusText();
    EXPECT_TRUE(setup->reusedInstallation.load());
    EXPECT_NE(setup->statusText().find("打开原场景已有的Prismo滤镜"), std::string::npos);
    EXPECT_EQ(setup->upgradeDecision.load(), std::string("CONFIRMED"));
}

TEST_F(Procedures, AReinstallOverMissingFilesSaysWhatWasChecked) {
    runOperation(*setup, false);
    ASSERT_TRUE(installed()) << setup->statusText();
    // fs::remove returns false for a path that does not exist, so the assertion also proves that
    // these four rows had files. Four removals are what the question further down must report as
    // "4 个插件文件已缺失".
    for (size_t row : {1u, 2u, 5u, 6u})
        ASSERT_TRUE(fs::remove(machine.standardRoot / orvane_install::targetPath(row)));
    refreshDiscovery(*setup);
    // Missing payload files do not turn the next run into a fresh install: the record still marks
    // an installation, so the user is asked first.
    EXPECT_EQ(setup->upgradeDecision.load(), std::string("REQUIRED")) << setup->statusText();

    window.answer(false);
    runOperation(*setup, false);
    const auto questions = window.questions();
    ASSERT_EQ(questions.size(), 1u) << setup->statusText();
    EXPECT_EQ(questions[0].text, "重新安装 V4.9.10？\r\n\r\n已核对安装记录和现有的插件文件；记录中的 4 "
                                 "个插件文件已缺失，安装时会补齐。原有 OBS 滤镜、场景与调色参数会保留。");
}

TEST_F(Procedures, NothingChosenDoesNothing) {
    // The event count is taken first because SetUp's discovery may already have logged; both
    // operations must return before they add even one event.
    const size_t logged = setup->diagnostic.events().size();
    setup->selectedExe.clear();
    runOperation(*setup, false);
    runOperation(*setup, true);
    EXPECT_EQ(setup->diagnostic.events().size(), logged);
    EXPECT_FALSE(fs::exists(machine.standardRoot));
}

// A transaction record that cannot be proved is never guessed at: the install stops before it
// changes anything and the record stays as it was found.
TEST_F(Procedures, AnUnprovableTransactionRecordStopsTheInstallAndIsKept) {
    // Both phases are tried with an empty entry list, so the record names no file that could be
    // restored.
    for (const char* phase : {"prepared", "writing"}) {
        SCOPED_TRACE(phase);
        const fs::path backup = machine.standardRoot / "orvane-color-backup-20260101-000000-000-1-1";
        fs::create_directories(backup);
        const std::string record = std::string(R"({"entries":[],"phase":")") + phase + R"(","schema":1})";
        writeText(backup / "TRANSACTION.json", record);
        runOperation(*setup, false);
        EXPECT_TRUE(setup->statusText().starts_with(
            "上一次安装或卸载没有完成，安装器无法安全地把它恢复原状，已原样保留，没有改动。"
            "\r\n（详情："))
            << setup->statusText();
        EXPECT_EQ(setup->progress().phase, 12);
        EXPECT_EQ(stagesOf(*setup).back(), (std::pair<uint32_t, uint32_t>{6, 2}));
        EXPECT_EQ(readText(backup / "TRANSACTION.json"), record);
        // The missing receipt shows that the install stopped before it recorded anything.
        EXPECT_FALSE(fs::exists(machine.standardRoot / orvane_install::receiptTarget));
        // The next round starts without the previous record; the same setup object is used for
        // both rounds.
        fs::remove_all(machine.standardRoot);
    }
}

TEST_F(Procedures, AFailureLateInTheTransactionRestoresTheFolder) {
    runOperation(*setup, false);
    ASSERT_TRUE(installed()) << setup->statusText();
    // The receipt's content is kept as well as the file names, since liveEntries alone would not
    // notice a receipt rewritten in place.
    const std::string receipt = readText(machine.standardRoot / orvane_install::receiptTarget);
    const std::vector<std::string> before = liveEntries();
    refreshDiscovery(*setup);
    window.answer(true);
    // OBS starts while the files are being put in place (after the third of seven): the next
    // change of an installation file refuses, and the journal puts everything back.
    bool started = false;
    // The callback runs as the operation posts messages and reads the progress at that moment. The
    // flag keeps startObs to one call, however many messages arrive while the count stands at 3.
    window.onPost = [&](Message) {
        const Progress p = setup->progress();
        if (!started && p.phase == 7 && p.done == 3) {
            started = true;
            machine.startObs(4242, obs / "bin/obs");
        }
    };
    runOperation(*setup, false);
    const std::string status = setup->statusText();
    EXPECT_TRUE(status.starts_with("安装未完成。\r\n")) << status;
    EXPECT_NE(status.find("\r\n\r\n原有文件保持原样（改动过的已恢复原文件）；这次暂存和备份的文件已删除，没有留下。"),
              std::string::npos)
        << status;
    EXPECT_EQ(backupFolders().size(), 1u); // the first install's
    EXPECT_FALSE(setup->installationCompleted);
    EXPECT_EQ(setup->progress().phase, 12);
    EXPECT_EQ(stagesOf(*setup).back(), (std::pair<uint32_t, uint32_t>{14, 2}));
    EXPECT_EQ(liveEntries(), before);
    EXPECT_EQ(readText(machine.standardRoot / orvane_install::receiptTarget), receipt);
    // The install stays on offer after the rollback, so the user can try again.
    EXPECT_TRUE(setup->wantInstall.load());
}

TEST_F(Procedures, TheInstallWaitsForObsAndTheUserMayStopWaiting) {
    machine.startObs(4242, obs / "bin/obs");
    window.answer(false); // the close-OBS prompt closed without OK
    // startOperation returns while the operation is still waiting for OBS, which lets this thread
    // play the window and answer. The loop then polls finishOperation until it reports the end.
    setup->startOperation(false);
    // The window answers the prompt when the worker asks for it.
    while (!setup->finishOperation()) {
        // A prompt value of 1 means that the question is open, so the test answers only then.
        // Writing 3 stops the wait; the next test writes 2 to go on.
        if (window.posted(askCloseObs) && setup->obsPrompt.load() == 1)
            setup->obsPrompt = 3;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(setup->statusText(), "已取消等待，未修改插件。需要时可再次点击安装。");
    EXPECT_EQ(setup->progress().phase, 13);
    const Events events = stagesOf(*setup);
    // Stage 4 is the check for a running OBS. It is logged once as the wait begins and once as it
    // is given up, and then the operation closes with outcome 3, cancelled.
    EXPECT_EQ(Events(events.end() - 3, events.end()), (Events{{4, 0}, {4, 4}, {14, 3}}));
    // The wait comes before any file work, so even the standard folder has not been created.
    EXPECT_FALSE(fs::exists(machine.standardRoot));
}

TEST_F(Procedures, TheInstallGoesOnOnceObsHasClosed) {
    machine.startObs(4242, obs / "bin/obs");
    setup->startOperation(false);
    while (!setup->finishOperation()) {
        if (window.posted(askCloseObs) && setup->obsPrompt.load() == 1) {
            // OBS leaves the process table before the prompt is answered; in the other order the
            // worker could look again and still find it running.
            machine.stopObs(4242);
            setup->obsPrompt = 2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(setup->statusText().starts_with("安装完成")) << setup->statusText();
    EXPECT_TRUE(installed()) << setup->statusText();
}

TEST_F(Procedures, TheRecordedUninstallRemovesOnlyTheInstallationsFiles) {
    // The install makes the plug-ins folder; the panel later fills its cache; the streamer's data
    // lives beside it.
    const fs::path configHome = machine.standardRoot.parent_path().parent_path().parent_path();
    // The plug-ins folder must be absent beforehand, or its absence at the end would not prove
    // that the uninstall removes a folder the install made. configHome lies three levels above the
    // standard folder: for /a/b/c/d it is /a.
    ASSERT_FALSE(fs::exists(machine.standardRoot.parent_path()));
    runOperation(*setup, false);
    ASSERT_TRUE(installed()) << setup->statusText();
    // Two paths with opposite fates: the cache must be gone after the uninstall and the user's own
    // data must still be there.
    const auto [cache, ownData] = leaveUseLeftovers(configHome);
    // Checked while installed, so that the later check for its absence means something.
    ASSERT_TRUE(fs::exists(indexPath(machine.env)));
    refreshDiscovery(*setup);
    ASSERT_TRUE(setup->wantUninstall.load());

    window.answer(false);
    runOperation(*setup, true);
    // Declining ends the uninstall as cancelled, with the files still in place and the uninstall
    // still possible in the same setup.
    EXPECT_EQ(stagesOf(*setup).back(), (std::pair<uint32_t, uint32_t>{14, 3}));
    EXPECT_TRUE(installed()) << setup->statusText();
    ASSERT_EQ(window.questions().size(), 1u);
    EXPECT_EQ(window.questions()[0].button, "卸载");
    EXPECT_EQ(window.questions()[0].kind, 3);
    EXPECT_TRUE(window.questions()[0].text.starts_with("卸载Orvane V4.9.10？\r\n\r\n插件文件夹：" +
                                                       machine.standardRoot.string() + "\r\n"))
        << window.questions()[0].text;
    // The streamer profiles stay in this user's configuration folder: the question says where.
    EXPECT_NE(window.questions()[0].text.find(orvane_care::profilesStayText(orvane_care::profileFolder(configHome))),
              std::string::npos)
        << window.questions()[0].text;

    window.answer(true);
    runOperation(*setup, true);
    const std::string status = setup->statusText();
    EXPECT_TRUE(status.starts_with("已移除自有插件、记录及安装代次。\r\n\r\n插件文件夹里没有留下插件文件的备份"))
        << status;
    EXPECT_TRUE(liveEntries().empty());
    // No copy of the payload and no folder of its own is left: the plug-in folder is gone.
    EXPECT_FALSE(fs::exists(machine.standardRoot));
    EXPECT_EQ(setup->progress().phase, 11);
    EXPECT_TRUE(indexRoots(machine.env).empty());
    // Nothing else the installation made stays: not the plug-ins folder the install made, not the
    // installer's record, not the panel's cache. The streamer's data stays, and the result says where.
    EXPECT_FALSE(fs::exists(machine.standardRoot.parent_path())) << status;
    EXPECT_FALSE(fs::exists(indexPath(machine.env))) << status;
    EXPECT_FALSE(fs::exists(cache)) << status;
    EXPECT_TRUE(fs::exists(ownData));
    EXPECT_NE(status.find(orvane_care::tracesText({})), std::string::npos) << status;
    // ends_with also fixes the position: the note about the data that stays must be the last thing
    // the user reads.
    EXPECT_TRUE(status.ends_with(orvane_care::ownDataStaysText(configHome))) << status;
    EXPECT_TRUE(setup->wantInstall.load());
    EXPECT_FALSE(setup->wantUninstall.load());
    // Nothing is installed any more: the window offers an install, not a reinstall.
    EXPECT_EQ(buildScreen(snapshot(*setup)).installText, "安装到 OBS");
}

// Only the newest committed backup is kept across reinstalls: it holds the payload the last
// reinstall replaced. The uninstall keeps none.
TEST_F(Procedures, ReinstallsKeepOneBackupAndTheUninstallNone) {
    runOperation(*setup, false);
    ASSERT_TRUE(installed()) << setup->statusText();
    // Ten rounds would show backups piling up; the count is checked after each one, not just at
    // the end.
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE(n);
        refreshDiscovery(*setup);
        window.answer(true);
        runOperation(*setup, false);
        ASSERT_TRUE(setup->statusText().starts_with("安装完成")) << setup->statusText();
        EXPECT_NE(setup->statusText().find("换下的上一版文件备份在：\r\n" + machine.standardRoot.string()),
                  std::string::npos)
            << setup->statusText();
        EXPECT_NE(setup->statusText().find("只保留最近一次安装的备份"), std::string::npos);
        const std::vector<std::string> kept = backupFolders();
        // Fatal because the next line uses kept[0].
        ASSERT_EQ(kept.size(), 1u);
        // A backup keeps replaced files under "original" at their usual relative paths; row 0
        // stands in for the payload here.
        EXPECT_TRUE(fs::exists(machine.standardRoot / kept[0] / "original" / orvane_install::targetPath(0)));
    }
    refreshDiscovery(*setup);
    window.answer(true);
    runOperation(*setup, true);
    EXPECT_EQ(setup->progress().phase, 11) << setup->statusText();
    EXPECT_FALSE(fs::exists(machine.standardRoot));
}

// The plug-ins folder on a small disk of its own (a tmpfs; mounting needs root).
class SmallDiskProcedures : public Procedures {
protected:
    void SetUp() override {
        // A skip inside the base SetUp returns from that function alone, so this one has to ask
        // IsSkipped before it goes on to mount anything.
        Procedures::SetUp();
        if (IsSkipped())
            return;
        plugins = machine.standardRoot.parent_path();
        // A mount needs an existing folder, and the installer has not run yet to make this one.
        fs::create_directories(plugins);
        if (::mount("tmpfs", plugins.c_str(), "tmpfs", 0, "size=256k,mode=0755") != 0)
            GTEST_SKIP() << "no tmpfs could be mounted here: " << std::strerror(errno);
        // Set only after the mount succeeded. TearDown runs after a skipped SetUp too, and this
        // flag keeps it from unmounting something that was never mounted.
        mounted = true;
    }
    void TearDown() override {
        // MNT_DETACH takes the disk out of the tree even if something still holds it open.
        // TearDown comes before the fixture's members are destroyed, so the mount is gone by then.
        if (mounted)
            ::umount2(plugins.c_str(), MNT_DETACH);
    }
    void resize(const char* size) {
        // Remounting a tmpfs changes its size limit and keeps its files, so an installation on it
        // survives the change.
        ASSERT_EQ(::mount("tmpfs", plugins.c_str(), "tmpfs", MS_REMOUNT, (std::string("size=") + size).c_str()), 0)
            << std::strerror(errno);
    }
    uint64_t available() const {
        struct statvfs facts {};
        // Free blocks open to ordinary users times the block unit: 64 blocks of 4096 bytes give
        // 262144, or 256 KiB. A failed call gives 0.
        return ::statvfs(plugins.c_str(), &facts) == 0 ? facts.f_bavail * facts.f_frsize : 0;
    }
    // `overInstallation`: the refused run would have replaced the files of an installation.
    void expectDiskFullRefusal(bool overInstallation) {
        const std::string status = setup->statusText();
        EXPECT_TRUE(status.starts_with("磁盘已满：这一步需要约 ")) << status;
        // The promise that existing files are untouched belongs in the text only when there were
        // files to replace; a fresh install gets the shorter sentence.
        EXPECT_NE(status.find(overInstallation ? "没有写入任何文件，原有文件保持原样；请腾出空间后再试。"
                                               : "没有写入任何文件；请腾出空间后再试。"),
                  std::string::npos)
            << status;
        EXPECT_EQ(setup->progress().phase, 12);
        EXPECT_FALSE(setup->installationCompleted);
        // Logged under the room check with the system's errno, not as a payload failure.
        const auto events = setup->diagnostic.events();
        const auto failedAt = [&](uint32_t stage) {
            return std::find_if(events.begin(), events.end(), [stage](const auto& e) {
                return e.stage == stage && e.outcome == installer_diagnostics::failed;
            });
        };
        // The search returns end() when the stage never failed, so this must be fatal before the
        // next line reads the event's code.
        ASSERT_NE(failedAt(installer_diagnostics::checkRoom), events.end());
        EXPECT_EQ(failedAt(installer_diagnostics::checkRoom)->code, static_cast<uint32_t>(ENOSPC));
        EXPECT_EQ(failedAt(installer_diagnostics::checkPayload), events.end());
    }

    fs::path plugins;
    bool mounted = false;
};

TEST_F(SmallDiskProcedures, AFullDiskIsRefusedAtOnceAndTheNextRunWorks) {
    // A fresh install: refused before anything is written; nothing is left.
    const uint64_t free = available();
    runOperation(*setup, false);
    expectDiskFullRefusal(false);
    EXPECT_FALSE(fs::exists(machine.standardRoot));
    // Equal free space before and after shows that the refused run left no block in use, which a
    // check of the folder alone could miss.
    EXPECT_EQ(available(), free);

    // Room made: the same install goes through.
    resize("4m");
    runOperation(*setup, false);
    ASSERT_TRUE(installed()) << setup->statusText();

    // A reinstall over it on a disk a filler has filled: refused, the installation as it was.
    const std::vector<std::string> before = liveEntries();
    const std::string receipt = readText(machine.standardRoot / orvane_install::receiptTarget);
    const std::vector<std::string> backups = backupFolders();
    const fs::path filler = plugins / "filler";
    // The filler leaves about 300 KiB. With 3145728 bytes available it writes 2838528 and leaves
    // 307200. The subtraction is unsigned, so more than 307200 bytes must be available, which is
    // why the disk was enlarged first.
    writeText(filler, std::string(available() - 300 * 1024, 'f'));
    // Measured again because a file takes up whole blocks, so the space left need not be exactly
    // 307200 bytes.
    const uint64_t filled = available();
    refreshDiscovery(*setup);
    window.answer(true);
    runOperation(*setup, false);
    expectDiskFullRefusal(true);
    EXPECT_EQ(liveEntries(), before);
    EXPECT_EQ(readText(machine.standardRoot / orvane_install::receiptTarget), receipt);
    // liveEntries leaves backup folders out, so they are compared on their own: the refused run
    // must neither add one nor drop the old one.
    EXPECT_EQ(backupFolders(), backups);
    EXPECT_EQ(available(), filled);

    fs::remove(filler);
    refreshDiscovery(*setup);
    window.answer(true);
    runOperation(*setup, false);
    EXPECT_TRUE(setup->statusText().starts_with("安装完成")) << setup->statusText();
    EXPECT_EQ(backupFolders().size(), 1u);
}

// Every file has its mode after an install, a reinstall and an uninstall, and so has every copy in
// a backup folder: the key stays readable by its owner alone wherever it is copied.
TEST_F(Procedures, EveryFileAndEveryCopyKeepsItsModeThroughInstallReinstallAndUninstall) {
    const fs::path& root = machine.standardRoot;
    const fs::path key = root / orvane_install::targetPath(orvane_install::schemeKeyRow);
    std::string secret;
    // The lambda captures the secret by reference, so the key text read after the first install is
    // seen by the calls that follow.
    const auto holdModes = [&](const char* moment) {
        EXPECT_EQ(modeListing(root), expectedModeListing(root)) << moment;
        // Without a key file the secret stays empty, and an empty string is found in any text;
        // searching for it would report files that hold no key.
        if (!secret.empty()) {
            EXPECT_EQ(secretsReadableByOthers(root, secret), std::vector<std::string>{}) << moment;
        }
    };
    runOperation(*setup, false);
    ASSERT_TRUE(installed()) << setup->statusText();
    if (fs::exists(key))
        secret = readText(key);
    holdModes("after the install");

    refreshDiscovery(*setup);
    window.answer(true);
    runOperation(*setup, false);
    ASSERT_TRUE(setup->statusText().starts_with("安装完成")) << setup->statusText();
    const std::vector<std::string> afterReinstall = modeListing(root);
    // Proves that the reinstall really left copies under "original/data", so the mode check that
    // follows covers backup files and not just the live ones.
    EXPECT_TRUE(std::any_of(afterReinstall.begin(), afterReinstall.end(), [](const std::string& line) {
        return line.find("/original/data/") != std::string::npos;
    })) << "the reinstall keeps copies of the files it replaced";
    holdModes("after the reinstall");

    refreshDiscovery(*setup);
    window.answer(true);
    runOperation(*setup, true);
    ASSERT_TRUE(liveEntries().empty()) << setup->statusText();
    holdModes("after the uninstall");
}

TEST_F(Procedures, TheUninstallRefusesAtOnceWhileObsRuns) {
    runOperation(*setup, false);
    ASSERT_TRUE(installed()) << setup->statusText();
    refreshDiscovery(*setup);
    // OBS starts after discovery, so the uninstall has to look for running processes itself and
    // cannot rely on what discovery saw.
    machine.startObs(4242, obs / "bin/obs");
    runOperation(*setup, true);
    EXPECT_TRUE(setup->statusText().starts_with("OBS 又在运行，请正常退出全部 OBS 后重试。安装器不会结束任何进程。"))
        << setup->statusText();
    EXPECT_EQ(stagesOf(*setup).back(), (std::pair<uint32_t, uint32_t>{4, 2}));
    // Unlike the install, which waits for OBS to close, the uninstall stops here with stage 4
    // failed, before it asks the user to confirm.
    EXPECT_TRUE(window.questions().empty());
    EXPECT_TRUE(installed()) << setup->statusText();
}

TEST_F(Procedures, TheUninstallOfAMissingFolderStopsAtTheFolderCheck) {
    // OBS is selected but nothing was installed. The run must fail at stage 6 and must not create
    // the folder it was looking for.
    runOperation(*setup, true);
    EXPECT_EQ(setup->progress().phase, 12);
    EXPECT_EQ(stagesOf(*setup).back(), (std::pair<uint32_t, uint32_t>{6, 2}));
    EXPECT_FALSE(fs::exists(machine.standardRoot));
}

} // namespace

TEST_F(Procedures, APlugInFolderThatIsALinkIsRefusedByName) {
    runOperation(*setup, false);
    ASSERT_TRUE(installed()) << setup->statusText();
    // A sibling of the standard folder, on the same file system, because a rename cannot cross
    // from one file system to another.
    const fs::path elsewhere = machine.standardRoot.parent_path() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::rename(machine.standardRoot, elsewhere / "orvane-prismo");
    fs::create_directory_symlink(elsewhere / "orvane-prismo", machine.standardRoot);
    // With the folder itself a link, discovery throws; failureText turns the exception into text.
    // A link in place of a single file, as in the next test, is reported through the status
    // instead.
    const std::string refusal = orvane::test::failureText([&] { refreshDiscovery(*setup); });
    EXPECT_EQ(orvane_win_security::refusedLinkIn(refusal), machine.standardRoot.string()) << refusal;
    // Discovery was called directly, so the test hands the caught text to the setup itself before
    // it reads the line the window would show.
    setup->reportFailure(std::runtime_error(refusal), refusal);
    EXPECT_EQ(phaseLine(snapshot(*setup)), "不跟随符号链接，没有改动：" + machine.standardRoot.string());
    EXPECT_TRUE(fs::exists(elsewhere / "orvane-prismo/data/orvane.effect"));
}

// One of the installation's own files replaced by a link to a file elsewhere: the window still
// knows the installation, the install refuses naming the link and follows it nowhere, and once the
// link is deleted a reinstall puts the file back.
TEST_F(Procedures, AFileOfTheInstallationReplacedByALinkIsNamedAndRepairedByAReinstall) {
    runOperation(*setup, false);
    ASSERT_TRUE(installed()) << setup->statusText();
    const fs::path effect = machine.standardRoot / "data/orvane.effect";
    const fs::path outside = machine.standardRoot.parent_path() / "elsewhere.effect";
    const std::string original = readText(effect);
    fs::rename(effect, outside);
    // The path still leads to the same bytes, now through a link, so a check that merely opened
    // the file would find nothing wrong.
    fs::create_symlink(outside, effect);

    // The trace is reached through a free function and not through this setup, so entries from
    // earlier in the process are dropped before the refusals under test.
    orvane_acl::aclTrace().clear();
    refreshDiscovery(*setup);
    EXPECT_EQ(setup->installedBefore, "4.9.10") << setup->statusText();
    EXPECT_EQ(orvane_win_security::refusedLinkIn(setup->statusText()), effect.string()) << setup->statusText();
    EXPECT_TRUE(setup->wantInstall.load());
    EXPECT_EQ(buildScreen(snapshot(*setup)).view.title, "重新安装Orvane");

    runOperation(*setup, false);
    const std::string refusal = setup->statusText();
    EXPECT_EQ(orvane_win_security::refusedLinkIn(refusal), effect.string()) << refusal;
    EXPECT_NE(refusal.find("删掉这个链接"), std::string::npos) << refusal;
    // The two negative checks keep the message to the link: advice about old versions or system
    // settings would send the user the wrong way.
    EXPECT_EQ(refusal.find("旧版"), std::string::npos) << refusal;
    EXPECT_EQ(refusal.find("sysctl"), std::string::npos) << refusal;
    // For a file inside the plug-in folder the short line gives the path relative to that folder;
    // for the folder itself, in the test above, it gives the full path.
    EXPECT_EQ(buildScreen(snapshot(*setup)).phase, "不跟随符号链接，没有改动：插件文件夹里的 data/orvane.effect");
    EXPECT_TRUE(fs::is_symlink(effect));
    EXPECT_EQ(readText(outside), original) << "nothing written through the link";
    EXPECT_TRUE(backupFolders().size() <= 1u);
    const nlohmann::json file = nlohmann::json::parse(diagnosticsText(*setup));
    const nlohmann::json& refused = file["path_security"]["events"];
    // The exported diagnostics must tell the cause too. Some event has to carry both values at
    // once, a symbolic link as the reason and a file as the role.
    EXPECT_TRUE(std::any_of(refused.begin(), refused.end(), [](const nlohmann::json& e) {
        return e["reason"] == "symbolic_link" && e["role"] == "file";
    })) << file["path_security"].dump();

    // The uninstall refuses the same way.
    refreshDiscovery(*setup);
    runOperation(*setup, true);
    EXPECT_EQ(orvane_win_security::refusedLinkIn(setup->statusText()), effect.string()) << setup->statusText();
    EXPECT_TRUE(fs::is_symlink(effect));
    EXPECT_TRUE(fs::exists(machine.standardRoot / orvane_install::receiptTarget));

    // fs::remove deletes the link and not its target, so the outside copy remains and the
    // installation is now simply missing one file.
    fs::remove(effect);
    refreshDiscovery(*setup);
    EXPECT_EQ(setup->installedBefore, "4.9.10") << setup->statusText();
    window.answer(true);
    runOperation(*setup, false);
    ASSERT_TRUE(setup->statusText().starts_with("安装完成")) << setup->statusText();
    // Both checks are needed: reading follows links, so matching content alone would also pass
    // with the link still in place.
    EXPECT_FALSE(fs::is_symlink(effect));
    EXPECT_EQ(readText(effect), original);
    // The reinstall wrote a new file at the old path and left the one outside unchanged.
    EXPECT_EQ(readText(outside), original);
}
