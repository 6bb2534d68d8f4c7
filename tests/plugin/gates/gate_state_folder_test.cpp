// The update gate's state folder: which running markers count as an unclean previous exit, the
// own marker, the attempt record consumed at load, and the process scan.
#include "gates/gate_state_folder.h"
#include "gates/process_scan.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

extern char** environ;

namespace {

using namespace ov::gate;
using orvane::test::TempFolder;
namespace fs = std::filesystem;

// A child process running a copy of sleep under the given executable name; ended on destruction.
class NamedProcess {
public:
    NamedProcess(const fs::path& folder, const std::string& name) {
        const fs::path copy = folder / name;
        fs::copy_file("/bin/sleep", copy);
        const std::string program = copy.string();
        char seconds[] = "30";
        char* argv[] = {const_cast<char*>(program.c_str()), seconds, nullptr};
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            pid_ = -1;
        // Wait until the child runs the copy (its executable link names it).
        for (int i = 0; i < 2000 && pid_ > 0; ++i) {
            std::error_code error;
            if (fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe", error).filename() == name)
                break;
            ::usleep(1000);
        }
    }
    ~NamedProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

pid_t endedProcessId() {
    const pid_t pid = ::fork();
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
    for (const Case& c : cases)
        std::ofstream(folder.path() / c.name) << "1";
    const LoadRecord record = loadStateFolder(folder.path(), own);
    EXPECT_TRUE(record.previousUnclean);
    for (const Case& c : cases) {
        if (c.name != markerName(own)) {
            EXPECT_EQ(fs::exists(folder.path() / c.name), c.kept) << c.name;
        }
    }
    EXPECT_TRUE(fs::exists(folder.path() / markerName(own))) << "the own marker is written anew";
}

TEST(GateStateFolder, ACleanFolderAndTheAttemptRecord) {
    TempFolder folder("orvane-gate");
    std::ofstream(folder.path() / "attempt.txt") << "4.9.11\nmore\nlines";
    const LoadRecord record = loadStateFolder(folder.path(), ::getpid());
    EXPECT_FALSE(record.previousUnclean);
    EXPECT_EQ(record.attemptedVersion, "4.9.11");
    EXPECT_FALSE(fs::exists(folder.path() / "attempt.txt"));
    std::ifstream marker(folder.path() / markerName(::getpid()));
    std::string content;
    std::getline(marker, content);
    EXPECT_EQ(content, "1");
    EXPECT_EQ(loadStateFolder(folder.path(), ::getpid()).attemptedVersion, "");
}

TEST(GateStateFolder, LivesInTheUsersStateHome) {
    TempFolder home("orvane-home");
    const char* saved = std::getenv("XDG_STATE_HOME");
    const std::string restore = saved ? saved : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_STATE_HOME", home.path().c_str(), 1);
    const fs::path folder = stateDirectory();
    EXPECT_EQ(folder, home.path() / "Norlite更新" / "norlite-color");
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    ::setenv("XDG_STATE_HOME", "relative", 1);
    ::setenv("HOME", home.path().c_str(), 1);
    EXPECT_EQ(stateDirectory(), home.path() / ".local/state/Norlite更新/norlite-color");
    if (saved)
        ::setenv("XDG_STATE_HOME", restore.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST(ProcessScan, SeesAnotherObsAndLiveTools) {
    TempFolder programs("orvane-programs");
    Facts facts;
    scanProcesses(facts);
    EXPECT_FALSE(facts.otherObs);
    EXPECT_FALSE(facts.liveSoftware);
    const NamedProcess obs(programs.path(), "OBS");
    const NamedProcess live(programs.path(), "mediasdk_server.exe");
    scanProcesses(facts);
    EXPECT_TRUE(facts.otherObs);
    EXPECT_TRUE(facts.liveSoftware);

    Facts unreadable;
    scanProcesses(unreadable, ::getpid(), programs.path() / "absent");
    EXPECT_TRUE(unreadable.unknownState);
}

TEST(ProcessScan, LiveToolNamesMatchWholeIgnoringCase) {
    for (const char* name : {"直播伴侣.exe", "MediaSDK_Server.exe", "mediasdk_server.exe"})
        EXPECT_TRUE(isLiveProcess(name)) << name;
    for (const char* name : {"", "mediasdk_server.exe.bak", "x直播伴侣.exe", "obs"})
        EXPECT_FALSE(isLiveProcess(name)) << name;
}

} // namespace
