// The helper-process guard: real helper processes, started from copies of a small program placed
// where an installation keeps its depth helper and maintenance program.
#include "shared/install_tree/helper_guard.h"

#include "failure_text.h"
#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using orvane::test::failureText;
using orvane::test::ScratchFolder;
using namespace orvane_win_security;

const std::string kMaintenanceRuns =
    "此安装位置的维护助手仍在运行。请正常关闭维护窗口或错误提示后重试；已停止后续写入，"
    "已开始的事务将按记录回滚。本程序不会结束任何进程。";

// A long sleep started from a copy of the sleep program at `image`; ended and reaped on scope exit.
class Helper {
public:
    explicit Helper(const fs::path& image) {
        fs::create_directories(image.parent_path());
        fs::copy_file("/bin/sleep", image, fs::copy_options::overwrite_existing);
        pid_ = fork();
        if (pid_ == 0) {
            execl(image.c_str(), image.c_str(), "30", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Wait until the new image runs under its own name.
        for (int i = 0; i < 200 && fs::read_symlink("/proc/" + std::to_string(pid_) + "/exe") != image; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~Helper() {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    pid_t pid() const { return pid_; }
    // Reaps the helper when it has ended; returns its wait status, or -1 while it runs.
    int endedStatus() {
        int status = 0;
        return waitpid(pid_, &status, WNOHANG) == pid_ ? status : -1;
    }

private:
    pid_t pid_ = -1;
};

TEST(HelperGuard, RefusesRootsThatAreNotFullPaths) {
    for (const fs::path& root : {fs::path("relative/root"), fs::path(""), fs::path("C:root")})
        EXPECT_EQ(failureText([&] { requireMaintenanceHelpersClosed({root}, 0); }),
                  "维护占用检查需要完整安装根；已停止写入")
            << root;
    EXPECT_EQ(failureText([] { requireMaintenanceHelpersClosed({}, 0); }), "");
}

TEST(HelperGuard, EndsTheRootsDepthHelperOnly) {
    ScratchFolder scratch;
    const fs::path root = scratch / "root";
    Helper mine(root / depthHelperPath);
    Helper other(scratch / "other" / depthHelperPath);
    EXPECT_EQ(failureText([&] { requireMaintenanceHelpersClosed({root}, 0); }), "");
    const int status = mine.endedStatus();
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(other.endedStatus(), -1);
    // An ended helper that was not reaped yet is not in the way either.
    EXPECT_EQ(failureText([&] { requireMaintenanceHelpersClosed({scratch / "other"}, 0); }), "");
    EXPECT_NE(other.endedStatus(), -1);
}

TEST(HelperGuard, RefusesWhileTheRootsMaintenanceProgramRuns) {
    ScratchFolder scratch;
    const fs::path root = scratch / "root";
    {
        // Its private copy in a backup folder, and another installation's, do not stop the guard.
        Helper privateCopy(root / "orvane-color-backup-1" / "orvane-care");
        Helper elsewhere(scratch / "other" / maintenancePath);
        EXPECT_EQ(failureText([&] { requireMaintenanceHelpersClosed({root}, 0); }), "");
        EXPECT_EQ(privateCopy.endedStatus(), -1);
    }
    Helper running(root / maintenancePath);
    EXPECT_EQ(failureText([&] { requireMaintenanceHelpersClosed({root}, 0); }), kMaintenanceRuns);
    EXPECT_EQ(failureText([&] { requireMaintenanceHelpersClosed({scratch / "x", root}, 0); }), kMaintenanceRuns);
    // The guard never ends a maintenance program.
    EXPECT_EQ(running.endedStatus(), -1);
    // The maintenance program excludes itself.
    EXPECT_EQ(failureText([&] { requireMaintenanceHelpersClosed({root}, static_cast<uint32_t>(running.pid())); }), "");
}

} // namespace

// Helpers of other installations that start and end all the time (the guard lists them while they
// exit, when their image is already gone but their end not yet reported) never stop the guard.
TEST(HelperGuard, HelpersEndingWhileListedAreNotInTheWay) {
    ScratchFolder scratch;
    const fs::path image = scratch / "other" / depthHelperPath;
    fs::create_directories(image.parent_path());
    fs::copy_file("/bin/true", image);
    std::atomic<bool> stop{false};
    std::thread spawner([&] {
        while (!stop.load()) {
            const pid_t pid = fork();
            if (pid == 0) {
                execl(image.c_str(), image.c_str(), static_cast<char*>(nullptr));
                _exit(127);
            }
            if (pid > 0)
                waitpid(pid, nullptr, 0);
        }
    });
    std::string failure;
    for (int i = 0; i < 400 && failure.empty(); ++i)
        failure = failureText([&] { requireMaintenanceHelpersClosed({scratch / "root"}, 0); });
    stop = true;
    spawner.join();
    EXPECT_EQ(failure, "");
}
