// The built update program: whatever its command line, one error box with the installer notice
// and exit code 1.
#include "scratch_folder.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using orvane::test::ScratchFolder;

// Forks, runs the program in the child with `arguments` after its own path, and waits for it.
// Returns the exit code, or -1 when a signal ended the program. The variable naming the `boxes`
// folder is set after the fork, so the test process's own environment stays as it was.
int runRenew(const std::vector<std::string>& arguments, const fs::path& boxes) {
    const pid_t child = fork();
    if (child == 0) {
        setenv("ORVANE_TEST_BOXES", boxes.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(ORVANE_RENEW_PROGRAM)};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(ORVANE_RENEW_PROGRAM, argv.data());
        // Reached only when execv fails. Leaving here keeps the child from running on as a second
        // copy of the test, and 127 cannot pass for the expected 1.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RenewProgram, ShowsOneErrorBoxAndExits1WhateverItIsGiven) {
    const std::vector<std::vector<std::string>> commandLines{{}, {"--update", "now"}, {"\"quoted\" text", ""}};
    for (const auto& arguments : commandLines) {
        // A new folder for each command line, so the count below covers one run only.
        ScratchFolder scratch;
        EXPECT_EQ(runRenew(arguments, scratch.path()), 1);
        std::ifstream in(scratch / "boxes");
        std::vector<nlohmann::json> boxes;
        for (std::string line; std::getline(in, line);)
            boxes.push_back(nlohmann::json::parse(line));
        // Stops the test here when there is no box, since the checks below index the first one.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]["caption"], "Norlite · Orvane · 安全更新");
        EXPECT_EQ(boxes[0]["text"], "更新未完成。\r\n请使用完整安装器更新。\r\n不会把未配置、启动或未验签下载当作成功。"
                                    "更新清单用 ECDSA P-256 签名，由插件内置的公钥核对；下载的安装器按签名清单里的大小"
                                    "和 SHA-256 核对。Linux 不为程序做系统签名认证，以上两项核对就是全部。");
        EXPECT_EQ(boxes[0]["buttons"], "ok");
        EXPECT_EQ(boxes[0]["icon"], "error");
    }
}

} // namespace
