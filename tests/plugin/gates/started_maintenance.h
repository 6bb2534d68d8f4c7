#pragma once
// The stand-in maintenance program (fake_maintenance) started as the launch starts the real one,
// with a watch over it, for the tests that follow a maintenance program to its end.

#include "gates/maintenance_watch.h"
#include "shared/maintenance/verified_start.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <thread>

namespace orvane::test {

inline std::string randomEventName() {
    std::random_device device;
    uint8_t bytes[32];
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(device());
    return orvane_maintenance::readyEventName(bytes);
}

// A started stand-in program with its watch.
struct Started {
    TempFolder root{"orvane-maintenance"};
    std::unique_ptr<orvane_maintenance::Watch> watch;
    std::string eventName = randomEventName();
    int observer = -1; // a second descriptor of the process, for waiting without collecting

    explicit Started(const std::string& script) {
        std::ofstream(root.path() / "script") << script;
        const int program = ::open(ORVANE_FAKE_MAINTENANCE, O_RDONLY | O_CLOEXEC);
        EXPECT_GE(program, 0);
        auto event = std::make_unique<orvane_maintenance::ReadyEvent>(eventName);
        const int process = orvane_maintenance::startVerifiedProgram(
            program, "orvane-care", {"--uninstall", root.path().string(), "--ready-event", eventName}, root.path());
        ::close(program);
        observer = ::dup(process);
        watch = std::make_unique<orvane_maintenance::Watch>(process, std::move(event));
    }
    ~Started() { ::close(observer); }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    // Blocks until the program has ended, leaving it for the watch to collect.
    void waitUntilEnded() const {
        siginfo_t info{};
        EXPECT_EQ(::waitid(P_PIDFD, static_cast<id_t>(observer), &info, WEXITED | WNOWAIT), 0);
    }
    void go() const { std::ofstream(root.path() / "go") << "go"; }

    // Polls until a result other than 0 arrives (the program's own end bounds the wait).
    int nextResult() const {
        for (int i = 0; i < 60000; ++i) {
            if (const int result = watch->poll(); result != orvane_maintenance::kNothingNew)
                return result;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }
    // Waits for the program to signal (the flag is visible to the watch's poll).
    int confirmation() const { return nextResult(); }
};

} // namespace orvane::test
