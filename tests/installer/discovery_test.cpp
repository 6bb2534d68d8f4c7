// Host discovery on a scratch machine: fake installations reached through the index, the
// running processes and the system folders; the choice among several; notes for programs of
// another architecture; and the candidate check's notices.
#include "installer/discovery.h"
#include "installer/discovery_index.h"
#include "installer/installer_notes.h"
#include "shared/maintenance/installation_traces.h"

#include "setup_fixture.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace orvane::test;
using namespace orvane_setup;

// Host choice and discovery run against a made-up machine. The first tests feed chooseHost and
// elfMachine plain values. The Discovery tests place fake installations, an index entry, processes
// or system folders on a SetupMachine, then call refreshDiscovery, which fills the Setup with
// candidates, labels, status text and the install switches they check; after a change to the
// machine it has to be called again. The last test leaves discovery aside and follows the index
// file from its first save to the removal of its folders.
TEST(HostChoice, TheRulesPickInTheirOrder) {
    // The flags are admitted, portable and running, in that order. The portable host has all three
    // set, so it loses below for being portable and for no other reason.
    const HostChoice admitted{true, false, false}, running{true, false, true}, portable{true, true, true},
        untested{false, false, false}, untestedRunning{false, false, true};
    // A running admitted host beats an idle one. Between equals the previous choice wins, and
    // without one the first in the list. A portable host loses even as the previous choice. Among
    // untested hosts only a single running one is taken, so none running or two running gives no
    // choice.
    const struct {
        std::vector<HostChoice> choices;
        std::optional<size_t> previous;
        std::optional<size_t> chosen;
    } cases[] = {
        {{admitted, running}, std::nullopt, 1},
        {{admitted, admitted}, 1, 1},
        {{admitted, admitted}, std::nullopt, 0},
        {{portable, admitted}, std::nullopt, 1},
        {{portable, admitted}, 0, 1},
        {{untested, untestedRunning}, std::nullopt, 1},
        {{untested, untested}, std::nullopt, std::nullopt},
        {{untestedRunning, untestedRunning}, std::nullopt, std::nullopt},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(chooseHost(cases[i].choices, cases[i].previous), cases[i].chosen) << "case " << i;
}

TEST(HostChoice, ReadsTheMachineOfAnElfHead) {
    std::vector<uint8_t> head(64, 0);
    // Byte 5 set to 1 means little-endian, and the machine is the two-byte field at offset 18, so
    // 183 in its low byte reads as AArch64.
    head[0] = 0x7f, head[1] = 'E', head[2] = 'L', head[3] = 'F', head[5] = 1, head[18] = 183;
    EXPECT_EQ(elfMachine(head), 183);
    // One wrong magic byte makes the rest meaningless, so the answer is 0 although the machine
    // field still holds 183. An empty head must give 0 as well, without a read past its end.
    head[1] = 'X';
    EXPECT_EQ(elfMachine(head), 0);
    EXPECT_EQ(elfMachine({}), 0);
}

// GoogleTest makes a new fixture for each test, so the installations and processes of one test
// don't reach the next. The setup that a test makes is given the address of window; as a local of
// the test body it is gone before the fixture's members are.
class Discovery : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so a machine without OBS reports a
        // skip and not a failure.
        if (!systemObsInstalled())
            GTEST_SKIP() << "OBS is not installed on this machine";
    }
    SetupMachine machine;
    ScriptedWindow window;
};

TEST_F(Discovery, NoObsAnywhereSelectsNothing) {
    auto setup = machine.setup(&window);
    refreshDiscovery(*setup);
    EXPECT_EQ(setup->targetText, "未找到可核验的 OBS\r\n不会创建或猜测安装目录");
    EXPECT_EQ(setup->statusText(),
              "未找到可核验的 OBS。请正常打开你常用的 OBS，再点重新检测。不会创建或猜测安装目录。");
    EXPECT_TRUE(setup->selectedExe.empty());
    // Stage 1 is the search. Outcome 4 means that it ended without a chosen host, while 2, checked
    // further down, means that the scan could not be completed.
    EXPECT_EQ(stagesOf(*setup).back(), (std::pair<uint32_t, uint32_t>{1, 4}));
}

TEST_F(Discovery, OneInstallationReachedThreeWaysIsOneCandidate) {
    const fs::path obs = machine.addObs("obs-a");
    ASSERT_TRUE(saveIndex(machine.env, obs, true));
    machine.env.systemFolders = {obs};
    // The index and the system folders name the installation's root, but a process gives the path
    // of its program. The three merge into one candidate only if that path is traced back to the
    // same root.
    machine.startObs(77, obs / "bin/obs");
    auto setup = machine.setup(&window);
    refreshDiscovery(*setup);
    ASSERT_EQ(setup->candidates.size(), 1u);
    EXPECT_EQ(setup->candidates[0].root, obs);
    EXPECT_EQ(setup->selectedExe, obs / "bin/obs");
    EXPECT_EQ(setup->selectedLabel, "OBS 29.0.2 · 64 位");
    EXPECT_EQ(setup->targetText, "OBS 29.0.2 · 64 位\r\n" + obs.string());
    const std::string details = setup->statusText();
    EXPECT_NE(details.find("\r\n标准目录尚未安装本插件。"), std::string::npos) << details;
    EXPECT_NE(details.find("\r\n未发现可加载的旧插件模块（.so）；如有历史安装记录，将原样保留。"), std::string::npos);
    // An admitted host with nothing installed yet offers the installation and no uninstallation.
    EXPECT_TRUE(setup->wantInstall.load());
    EXPECT_FALSE(setup->wantUninstall.load());
}

TEST_F(Discovery, ASafeModeLogGivesItsNoticeAndSummary) {
    const fs::path obs = machine.addObs("obs-a");
    machine.env.systemFolders = {obs};
    writeText(machine.scratch / "config/obs-studio/logs/2026-12-13 09-15-20.txt", "info: Safe Mode enabled\n");
    auto setup = machine.setup(&window);
    refreshDiscovery(*setup);
    const std::string details = setup->statusText();
    EXPECT_NE(details.find("\r\n注意：你最近一次打开的 OBS 是“安全模式”启动的。"), std::string::npos) << details;
    // The closing lines are pinned at the end of the text, so the notice has to be inserted before
    // them.
    EXPECT_TRUE(details.ends_with("\r\n自动选中不会改文件。操作前请正常关闭 OBS。"));
    EXPECT_EQ(setup->hostNoteSummary, "最近一次 OBS 是安全模式启动的，那时看不到Orvane是正常的。");
}

TEST_F(Discovery, APortableHostIsListedButNotChosen) {
    const fs::path first = machine.addObs("obs-a");
    const fs::path second = machine.addObs("obs-b");
    // The file is empty: its presence alone marks the host as portable. That host comes first in
    // the system folders, so choosing the second one cannot be a matter of order.
    writeText(first / "portable_mode.txt", "");
    machine.env.systemFolders = {first, second};
    auto setup = machine.setup(&window);
    refreshDiscovery(*setup);
    ASSERT_EQ(setup->candidateLabels.size(), 2u);
    EXPECT_EQ(setup->candidateLabels[0], "OBS 29.0.2 · " + first.string() + " · 便携版，不支持");
    EXPECT_EQ(setup->candidateLabels[1], "OBS 29.0.2 · " + second.string());
    EXPECT_EQ(setup->candidateIndex, 1);
    EXPECT_EQ(setup->selectedExe, second / "bin/obs");
    // Two notes apply here, one for the portable host and one for having two hosts; the one-line
    // summary carries the portable one.
    EXPECT_EQ(setup->hostNoteSummary, "发现便携版 OBS，Orvane不会出现在它里面。不影响这次安装。");
    EXPECT_EQ(setup->targetText, "本机有 2 套 OBS\r\n装一次，所有正常启动的 OBS 都能用 · 已选 OBS 29.0.2");
    const std::string details = setup->statusText();
    const size_t portableNote = details.find("\r\n" + installer_notes::portableHostNote(first));
    const size_t manyNote = details.find("\r\n" + installer_notes::multiHostNote(2));
    EXPECT_NE(portableNote, std::string::npos) << details;
    EXPECT_NE(manyNote, std::string::npos) << details;
    EXPECT_LT(portableNote, manyNote) << "the other hosts' notes come first";
}

TEST_F(Discovery, UntestedHostsWaitForTheUserUnlessExactlyOneRuns) {
    // The Debian suffix is dropped for display: "30.5.1+dfsg-1" appears as "30.5.1" in the label
    // and the status text.
    machine.setObsVersion("30.5.1+dfsg-1");
    const fs::path first = machine.addObs("obs-a");
    const fs::path second = machine.addObs("obs-b");
    machine.env.systemFolders = {first, second};
    auto setup = machine.setup(&window);
    refreshDiscovery(*setup);
    EXPECT_TRUE(setup->selectedExe.empty());
    EXPECT_EQ(setup->targetText, "本机有 2 套 OBS\r\n都还不能直接安装，点这里逐个查看");
    EXPECT_EQ(setup->candidateLabels[0], "OBS 30.5.1 · " + first.string() + " · 未测试，暂不能安装");
    EXPECT_EQ(stagesOf(*setup).back(), (std::pair<uint32_t, uint32_t>{1, 4}));

    // Now exactly one of the two untested hosts runs, which decides the choice. The same Setup is
    // refreshed, so the processes must be read anew and not remembered.
    machine.startObs(88, second / "bin/obs");
    refreshDiscovery(*setup);
    EXPECT_EQ(setup->selectedExe, second / "bin/obs");
    EXPECT_TRUE(setup->selectedUntested);
    // Being selected does not make a host installable: the untested one is shown with its reason
    // while the install switch stays off.
    EXPECT_FALSE(setup->wantInstall.load());
    EXPECT_TRUE(setup->statusText().starts_with("OBS 30.5.1 · 64 位（x86-64）\r\n" + second.string() +
                                                "\r\n这套 OBS 是 30.5.1 版"));
}

TEST_F(Discovery, AProgramOfAnotherArchitectureGivesANoteAndNoCandidate) {
    const fs::path arm = machine.scratch / "obs-arm";
    std::string head(64, '\0');
    // These bytes make the start of a 64-bit little-endian ELF file for AArch64 (183). The header
    // is enough to tell the architecture, so no real ARM program is needed.
    head[0] = 0x7f, head[1] = 'E', head[2] = 'L', head[3] = 'F', head[4] = 2, head[5] = 1, head[18] = char(183);
    writeText(arm / "bin/obs", head);
    machine.env.systemFolders = {arm};
    auto setup = machine.setup(&window);
    refreshDiscovery(*setup);
    EXPECT_TRUE(setup->candidates.empty());
    EXPECT_TRUE(setup->statusText().starts_with("找到了 OBS，但不能安装：\r\n发现一套 ARM64 版 OBS（" + arm.string()));
    EXPECT_EQ(setup->targetText,
              "找到的 OBS 不是 64 位 x64 版，不能安装\r\nARM64 和 32 位 OBS 都不行，详情见“··· › 安装详情”");
}

// A killed OBS whose parent has not collected it yet keeps its name but has no program any more: it
// runs nothing and loads nothing, so the search goes on without it (as it does once it is gone).
TEST_F(Discovery, AnObsThatHasEndedButIsNotCollectedIsNotRunning) {
    const fs::path obs = machine.addObs("obs-a");
    machine.env.systemFolders = {obs};
    // Neither process gets a program link, just like process 99 in the next test. What sets them
    // apart is the state letter after the name in stat: Z is a zombie and X is dead.
    for (const char state : {'Z', 'X'}) {
        const fs::path process = machine.proc / (state == 'Z' ? "98" : "97");
        fs::create_directories(process);
        writeText(process / "comm", "obs\n");
        writeText(process / "stat", std::string(state == 'Z' ? "98" : "97") + " (obs) " + state + " 1 98 98 0 -1\n");
    }
    auto setup = machine.setup(&window);
    refreshDiscovery(*setup);
    EXPECT_TRUE(scanRunningObs(machine.proc).complete);
    EXPECT_FALSE(setup->selectedExe.empty()) << setup->statusText();
    EXPECT_NE(stagesOf(*setup).back().second, 2u);
}

TEST_F(Discovery, AnUnreadableRunningObsMakesTheScanIncomplete) {
    const fs::path obs = machine.addObs("obs-a");
    machine.env.systemFolders = {obs};
    fs::create_directories(machine.proc / "99");
    writeText(machine.proc / "99/comm", "obs\n"); // no program link: it cannot be read
    auto setup = machine.setup(&window);
    refreshDiscovery(*setup);
    // With a readable process list this lone installation would be chosen; the incomplete scan
    // withholds the selection.
    EXPECT_TRUE(setup->selectedExe.empty());
    EXPECT_EQ(setup->statusText(), "暂时无法完整检查正在运行的 OBS。请稍后重新检测，或导出诊断。尚未选择安装位置。");
    EXPECT_EQ(stagesOf(*setup).back().second, 2u);
}

// In a fresh home the index's first save makes ~/.local/state as well; the last uninstall's clean-up
// takes the folders it made away again when they are empty, and keeps one that holds anything.
TEST(DiscoveryIndex, TheFoldersItsFirstSaveMadeGoWithTheLastUninstall) {
    for (const bool stateHoldsMore : {false, true}) {
        SCOPED_TRACE(stateHoldsMore ? "state holds another program's file" : "fresh home");
        ScratchFolder scratch;
        const fs::path home = scratch / "home";
        // This folder exists before the first save, so the clean-up must leave it alone even
        // though it is empty.
        fs::create_directories(home / ".config");
        Environment env;
        env.indexFile = home / ".local/state/orvane-setup/installations.json";
        const fs::path obs = scratch / "obs";
        ASSERT_TRUE(saveIndex(env, obs, true));
        if (stateHoldsMore)
            writeText(home / ".local/state/other/history", "x");
        // Saving with false only takes the installation out of the index; the folders go in the
        // separate call that follows.
        ASSERT_TRUE(saveIndex(env, obs, false));
        EXPECT_TRUE(orvane_traces::removeInstallationTraces(env.indexFile, home / ".config").empty());
        EXPECT_FALSE(fs::exists(env.indexFile.parent_path()));
        // Comparing with the flag covers both passes: the other program's file survives when it
        // was written, and then ~/.local must stay as well because it is not empty.
        EXPECT_EQ(fs::exists(home / ".local/state/other/history"), stateHoldsMore);
        EXPECT_EQ(fs::exists(home / ".local"), stateHoldsMore);
        EXPECT_TRUE(fs::exists(home / ".config"));
        EXPECT_TRUE(fs::exists(home));
    }
}

} // namespace
