// The update gate's lifecycle against a local TLS server serving a manifest signed at test time:
// the worker starts once at finished loading, enforces through the window, an output start
// releases the block once, and unload joins the worker. The gate's state is per process, so each
// test runs in a process of its own (as the test runner starts them).
#include "gates/gate_runtime.h"
#include "gates/gate_state_folder.h"
#include "gates/gate_window_run.h"
#include "gates/update_gate.h"

#include "own_process_table.h"
#include "temp_folder.h"
#include "test_signing_key.h"
#include "tls_test_server.h"

#include <gtest/gtest.h>
#include <obs-frontend-api.h>

#include <unistd.h>

#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>

namespace {

using namespace ov::gate;
using orvane::test::NamedProcess;
using orvane::test::OwnProcessTable;
using orvane::test::TempFolder;
using orvane::test::TestKey;
using orvane::test::TlsTestServer;
namespace fs = std::filesystem;

// The gate's log lines, captured from libobs's log.
std::mutex logMutex;
std::vector<std::string> logLines;
std::condition_variable logAdded;
void captureLog(int, const char* format, va_list args, void*) {
    char line[1024];
    std::vsnprintf(line, sizeof line, format, args);
    std::lock_guard lock(logMutex);
    logLines.emplace_back(line);
    logAdded.notify_all();
}

// Waits until the gate has logged the given number of lines.
bool logHas(size_t count) {
    std::unique_lock lock(logMutex);
    return logAdded.wait_for(lock, std::chrono::seconds(60), [&] { return logLines.size() >= count; });
}

class UpdateGate : public ::testing::Test {
protected:
    TempFolder serverFolder{"orvane-release"};
    TlsTestServer server{serverFolder.path()};
    TempFolder state{"orvane-state"};
    // The decision sees the test's own process alone, whatever else runs on the machine.
    OwnProcessTable processes;
    TestKey key;
    std::mutex mutex;
    std::condition_variable windowDone;
    std::vector<Manifest> windows;
    bool blockedInWindow = false;

    // Waits for the worker to reach the window; the caller unloads before failing, so that the
    // worker is joined either way.
    bool windowShown() {
        std::unique_lock lock(mutex);
        return windowDone.wait_for(lock, std::chrono::seconds(60), [&] { return !windows.empty(); });
    }

    void SetUp() override {
        base_set_log_handler(captureLog, nullptr);
        key.keyId = "norlite-color-update-20261201";
        const std::string prefix = server.url("/releases/");
        const auto now = static_cast<int64_t>(std::time(nullptr));
        const ov::account::Json payload{{"v", 1},
                                        {"purpose", "norlite.startup-update"},
                                        {"product", "norlite-color"},
                                        {"serial", 3},
                                        {"version", "4.10.0"},
                                        {"minimumVersion", "4.10.0"},
                                        {"url", prefix + "Norlite-color-4.10.0.exe"},
                                        {"size", 10},
                                        {"sha256", std::string(64, 'b')},
                                        {"notes", "Required."},
                                        {"issuedAt", now - 60},
                                        {"expiresAt", now + 3600}};
        server.serve("/releases/update/norlite-color.json", key.envelope(payload.dump()));

        GateEnvironment& env = environment();
        env.trust = [this, prefix] { return Trust{"norlite-color", {key.publicKey()}, {prefix}}; };
        env.stateFolder = [this] { return state.path(); };
        env.manifestUrl = server.url("/releases/update/norlite-color.json");
        env.caFile = server.authorityFile().string();
        env.port = std::stol(server.url("").substr(std::string("https://127.0.0.1:").size()));
        env.activeOutputs = [] { return 0u; };
        env.processFolder = processes.path();
        env.window = [this](const Manifest& manifest) {
            std::lock_guard lock(mutex);
            setBlocked(true); // as the window does once it shows
            blockedInWindow = blocks();
            // The streamer goes live while the window shows: the block ends, once.
            frontendEvent(OBS_FRONTEND_EVENT_STREAMING_STARTED);
            release("user_says_live");
            windows.push_back(manifest);
            windowDone.notify_all();
        };
    }
};

TEST_F(UpdateGate, ARequiredUpdateHoldsTheEffectUntilAnOutputStarts) {
    std::ofstream(state.path() / "attempt.txt") << "4.9.10";
    moduleLoad();
    EXPECT_TRUE(fs::exists(state.path() / markerName(::getpid())));
    EXPECT_FALSE(fs::exists(state.path() / "attempt.txt"));
    EXPECT_FALSE(blocks());
    frontendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
    frontendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING); // no second worker
    const bool shown = windowShown();
    frontendEvent(OBS_FRONTEND_EVENT_EXIT); // unload joins the worker and removes the marker
    ASSERT_TRUE(shown);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].version, "4.10.0");
    EXPECT_TRUE(blockedInWindow);
    EXPECT_FALSE(blocks());
    EXPECT_TRUE(releasedForSession());
    EXPECT_EQ(outputMask() & 1u, 1u);
    EXPECT_FALSE(fs::exists(state.path() / markerName(::getpid())));
    EXPECT_EQ(server.requests().size(), 1u);
    std::lock_guard lock(logMutex);
    const std::vector<std::string> expected{"[Norlite update] decision=required latest=4.10.0 minimum=4.10.0 serial=3",
                                            "[Norlite update] released: output_started"};
    EXPECT_EQ(logLines, expected);
}

TEST_F(UpdateGate, WithoutAWindowNothingIsHeldBack) {
    // A host without a Qt application cannot show the window: the update is not enforced.
    environment().window = [this](const Manifest& manifest) {
        runWindow(manifest);
        std::lock_guard lock(mutex);
        blockedInWindow = blocks();
        windows.push_back(manifest);
        windowDone.notify_all();
    };
    moduleLoad();
    frontendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
    const bool shown = windowShown();
    frontendEvent(OBS_FRONTEND_EVENT_EXIT);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(blockedInWindow);
    EXPECT_FALSE(releasedForSession());
    std::lock_guard lock(logMutex);
    const std::vector<std::string> expected{"[Norlite update] decision=required latest=4.10.0 minimum=4.10.0 serial=3",
                                            "[Norlite update] window unavailable, not enforcing"};
    EXPECT_EQ(logLines, expected);
}

TEST_F(UpdateGate, AnotherObsBesideOnlyAdvises) {
    TempFolder programs("orvane-programs");
    const NamedProcess obs(programs.path(), "obs");
    ASSERT_GT(obs.pid(), 0);
    processes.add(obs.pid());
    moduleLoad();
    frontendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
    const bool decided = logHas(1);
    frontendEvent(OBS_FRONTEND_EVENT_EXIT);
    ASSERT_TRUE(decided);
    EXPECT_TRUE(windows.empty());
    EXPECT_FALSE(blocks());
    std::lock_guard lock(logMutex);
    const std::vector<std::string> expected{"[Norlite update] decision=other_obs latest=4.10.0 minimum=4.10.0 serial=3"};
    EXPECT_EQ(logLines, expected);
}

TEST_F(UpdateGate, WithoutATrustedKeyTheGateIsOff) {
    environment().trust = [] { return Trust{"norlite-color", {}, {}}; };
    moduleLoad();
    frontendEvent(OBS_FRONTEND_EVENT_FINISHED_LOADING);
    frontendEvent(OBS_FRONTEND_EVENT_STREAMING_STARTED);
    moduleUnload();
    EXPECT_TRUE(fs::is_empty(state.path()));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(blocks());
}

} // namespace
