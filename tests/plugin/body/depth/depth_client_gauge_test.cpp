// The depth client with the real depth helper program and a tiny generated depth model: the
// program starts in the configured folder, reports ready, answers frames with maps of the model's
// size, stops when idle and when the last client goes.

#include "body/body_multi_depth/depth_client.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::mutex logMutex;
std::vector<std::string> logLines;
void collectLine(const char* line) {
    const std::lock_guard lock(logMutex);
    logLines.emplace_back(line);
}

// A model folder without the runtime, as on a system whose runtime sits beside the plug-in: the
// helper is handed a private folder that links both.
fs::path modelFolder() {
    const fs::path dir = fs::temp_directory_path() / ("orvane depth gauge " + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::create_symlink(fs::path(ORVANE_TEST_TINY_DEPTH) / "valid" / "depth_anything_v2_small.onnx",
                       dir / "depth_anything_v2_small.onnx");
    return dir;
}

// Whether process `pid` has ended and been reaped, within a bounded wait.
bool gone(std::uint32_t pid) {
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < end) {
        if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

} // namespace

TEST(DepthClientGauge, RealHelperAnswersFramesAndStops) {
    body_multi::depthConfigure(modelFolder().string(), ORVANE_GAUGE_PATH, collectLine, ORVANE_TEST_ORT_PATH);
    std::uint32_t pid = 0;
    {
        body_multi::DepthClient client;
        const std::vector<std::uint8_t> rgb(64 * 48 * 3, 120);
        std::vector<float> map;
        int width = 0;
        int height = 0;
        const auto end = std::chrono::steady_clock::now() + 20s;
        bool got = false;
        while (!got && std::chrono::steady_clock::now() < end) {
            got = client.exchange(3, rgb, 64, 48, 1.0, map, width, height);
            std::this_thread::sleep_for(5ms);
        }
        ASSERT_TRUE(got) << client.status();
        // The frame is scaled to a long side of about 256 with both sides multiples of 14.
        EXPECT_EQ(width, 252);
        EXPECT_EQ(height, 196);
        EXPECT_EQ(map.size(), static_cast<size_t>(width) * static_cast<size_t>(height));
        EXPECT_TRUE(client.collect(3, map, width, height));
        pid = client.helperPid();
        ASSERT_NE(pid, 0u);
        {
            const std::lock_guard lock(logMutex);
            ASSERT_GE(logLines.size(), 2u);
            EXPECT_EQ(logLines[0], "depth helper started (pid=" + std::to_string(pid) + ")");
            EXPECT_EQ(logLines[1].rfind("depth helper ready: cpu, load ", 0), 0u) << logLines[1];
        }
        // A graceful idle stop: the program ends on the stop word.
        EXPECT_TRUE(client.idleStop(0));
        EXPECT_TRUE(gone(pid));
        EXPECT_EQ(client.status().rfind("depth=idle", 0), 0u);
        // The next exchange starts it again at once, in a new block.
        client.exchange(4, rgb, 64, 48, 2.0, map, width, height);
        EXPECT_EQ(client.restarts(), 2u);
        pid = client.helperPid();
        ASSERT_NE(pid, 0u);
    }
    EXPECT_TRUE(gone(pid));
}
