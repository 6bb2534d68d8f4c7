// The update gate's state folder: which running markers count as an unclean previous exit, the
// own marker, the attempt record consumed at load, and the process scan.
#include "gates/gate_state_folder.h"
#include "gates/process_scan.h"

#include "own_process_table.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <vector>

namespace {

using namespace ov::gate;
using orvane::test::NamedProcess;
using orvane::test::OwnProcessTable;
using orvane::test::TempFolder;
namespace fs = std::filesystem;

// Forks a child that exits at once and reaps it, so the returned number belonged to a real process
// that is now gone. Without the wait the child would stay a zombie and still be listed in the
// process table.
pid_t endedProcessId() {
    const pid_t pid = ::fork();
    // The child leaves through _exit so that it neither runs the test program's exit handlers nor
    // flushes its copied buffers a second time.
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(GateStateFolder, StaleMarkersMeanAnUncleanExitAndDisappear) {
    TempFolder folder("orvane-gate");
    TempFolder programs("orvane-programs");
    const NamedProcess obs(programs.path(), "obs");
    const NamedProcess other(programs.path(), "not-obs");
    ASSERT_GT(obs.pid(), 0);
    const pid_t own = ::getpid();
    struct Case {
        std::string name;
        bool kept;
    };
    // Only a number held by a running obs keeps its marker. A live process of another name does
    // not, since process numbers are reused; neither does an ended process, nor a suffix that is
    // no valid number, such as 0 or abc. Names without the "running-" prefix are left alone.
    const Case cases[] = {
        {markerName(obs.pid()), true},
        {markerName(other.pid()), false},
        {markerName(endedProcessId()), false},
        {markerName(own), false},
        {"running-0", false},
        {"running-abc", false},
        {"running", true},
        {"notes.txt", true},
    };
    // The temporary stream closes at the end of the statement, so each file is complete on disk
    // before the folder is loaded.
    for (const Case& c : cases)
        std::ofstream(folder.path() / c.name) << "1";
    const LoadRecord record = loadStateFolder(folder.path(), own);
    EXPECT_TRUE(record.previousUnclean);
    for (const Case& c : cases) {
        // The own marker is left out because a fresh one replaces the stale one, so its existence
        // here says nothing about the removal.
        if (c.name != markerName(own)) {
            EXPECT_EQ(fs::exists(folder.path() / c.name), c.kept) << c.name;
        }
    }
    EXPECT_TRUE(fs::exists(folder.path() / markerName(own))) << "the own marker is written anew";
}

TEST(GateStateFolder, ACleanFolderAndTheAttemptRecord) {
    TempFolder folder("orvane-gate");
    // Only the first line is taken as the version; the others must not leak into the record.
    std::ofstream(folder.path() / "attempt.txt") << "4.9.11\nmore\nlines";
    const LoadRecord record = loadStateFolder(folder.path(), ::getpid());
    EXPECT_FALSE(record.previousUnclean);
    EXPECT_EQ(record.attemptedVersion, "4.9.11");
    EXPECT_FALSE(fs::exists(folder.path() / "attempt.txt"));
    std::ifstream marker(folder.path() / markerName(::getpid()));
    std::string content;
    std::getline(marker, content);
    EXPECT_EQ(content, "1");
    // The first load consumed the record, so a second one reports no attempt.
    EXPECT_EQ(loadStateFolder(folder.path(), ::getpid()).attemptedVersion, "");
}

TEST(GateStateFolder, LivesInTheUsersStateHome) {
    TempFolder home("orvane-home");
    const char* saved = std::getenv("XDG_STATE_HOME");
    // Copied into a string because the later setenv calls may invalidate the pointer getenv
    // returned.
    const std::string restore = saved ? saved : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_STATE_HOME", home.path().c_str(), 1);
    const fs::path folder = stateDirectory();
    EXPECT_EQ(folder, home.path() / "Norlite更新" / "norlite-color");
    // The permissions can only match if the call also created the folder, open to its owner alone.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    ::setenv("XDG_STATE_HOME", "relative", 1);
    ::setenv("HOME", home.path().c_str(), 1);
    // A relative XDG_STATE_HOME is ignored, and the path falls back to .local/state under HOME.
    EXPECT_EQ(stateDirectory(), home.path() / ".local/state/Norlite更新/norlite-color");
    // An unset variable is removed again rather than left empty, so later tests see the
    // environment as it was.
    if (saved)
        ::setenv("XDG_STATE_HOME", restore.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(ProcessScan, SeesAnotherObsAndLiveTools) {
    // Over a process table of the test's own processes: another OBS on the machine is no fault.
    TempFolder programs("orvane-programs");
    const NamedProcess obs(programs.path(), "OBS");
    const NamedProcess live(programs.path(), "mediasdk_server.exe");
    ASSERT_GT(obs.pid(), 0);
    ASSERT_GT(live.pid(), 0);
    struct Case {
        const char* name;
        std::vector<pid_t> beside;
        pid_t scanning;
        bool otherObs, liveSoftware;
    };
    // The same obs process counts as another one or not depending only on the scanning number:
    // passed as that number, it is skipped.
    const Case cases[] = {
        {"the test alone", {}, ::getpid(), false, false},
        {"another OBS", {obs.pid()}, ::getpid(), true, false},
        {"a live tool", {live.pid()}, ::getpid(), false, true},
        {"both", {obs.pid(), live.pid()}, ::getpid(), true, true},
        {"the scanning OBS itself", {obs.pid()}, obs.pid(), false, false},
        {"a process that ended", {endedProcessId()}, ::getpid(), false, false},
    };
    for (const Case& c : cases) {
        // A new table for each case keeps processes added earlier from being counted again.
        OwnProcessTable table;
        for (const pid_t pid : c.beside)
            table.add(pid);
        Facts facts;
        scanProcesses(facts, c.scanning, table.path());
        EXPECT_EQ(facts.otherObs, c.otherObs) << c.name;
        EXPECT_EQ(facts.liveSoftware, c.liveSoftware) << c.name;
        EXPECT_FALSE(facts.unknownState) << c.name;
    }

    Facts unreadable;
    scanProcesses(unreadable, ::getpid(), programs.path() / "absent");
    EXPECT_TRUE(unreadable.unknownState);
    Facts empty;
    // The temporary folder lives until the full call ends, so the scan reads an existing but empty
    // table, unlike the absent path above.
    scanProcesses(empty, ::getpid(), TempFolder("orvane-proc").path());
    EXPECT_TRUE(empty.unknownState) << "a table without a process is no proof that nothing runs";
}

TEST(ProcessScan, LiveToolNamesMatchWholeIgnoringCase) {
    for (const char* name : {"直播伴侣.exe", "MediaSDK_Server.exe", "mediasdk_server.exe"})
        EXPECT_TRUE(isLiveProcess(name)) << name;
    // An added suffix or prefix breaks the match, and obs itself is no live tool.
    for (const char* name : {"", "mediasdk_server.exe.bak", "x直播伴侣.exe", "obs"})
        EXPECT_FALSE(isLiveProcess(name)) << name;
}

} // namespace
