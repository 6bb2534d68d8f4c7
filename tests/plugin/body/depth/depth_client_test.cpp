// The depth client against a scripted fake helper program: start and readiness, every failure with
// its back-off or switch-off line, stalled and refused requests, replies of every size, two
// clients sharing the helper, the idle stop and the life of the shared record. The client's clock
// is replaced, so every time limit is crossed exactly; the fake itself runs in real time and the
// tests only wait, boundedly, for what it does.

#include "body/body_multi_depth/depth_client.h"
#include "body/body_multi_depth/depth_clock.h"
#include "body/body_multi_depth/depth_config.h"
#include "platform/named_file_mapping.h"
#include "shared/depth_exchange/block_layout.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using body_multi::DepthClient;
using namespace std::chrono_literals;

namespace {

// The tests poll the client until an expected state appears and steer the fake program through
// files in one folder: script.txt sets its behaviour, while starts.log and replies.log show what
// it was given and what it answered. The client's own log lines are gathered under a mutex and
// taken between steps. The fixture resets the script, both files and the gathered lines, but the
// replaced clock runs on from test to test. Clients share one helper record that ends with the
// last of them, so the tests keep their clients local and each begins with a fresh record.
constexpr std::int64_t kSecond = 1'000'000'000;

// Atomic because clients on several threads may read it. It is not reset between tests, so they
// rely on differences and not on absolute values.
std::atomic<std::int64_t> fakeNow{1000 * kSecond};
std::int64_t fakeClock() {
    return fakeNow.load();
}
void advance(std::int64_t ns) {
    fakeNow += ns;
}

std::mutex logMutex;
std::vector<std::string> logLines;
void collectLine(const char* line) {
    const std::lock_guard lock(logMutex);
    logLines.emplace_back(line);
}
// Empties the store as it reads, so a later call returns only what was logged since this one.
std::vector<std::string> takeLog() {
    const std::lock_guard lock(logMutex);
    return std::exchange(logLines, {});
}

// The helper's folder: its name holds a space and quotes, which must reach the program as they are.
const fs::path& helperFolder() {
    // Made once per process, on first use. The process id in the name keeps parallel runs apart,
    // and anything left under the same name is removed first.
    static const fs::path dir = [] {
        const fs::path made = fs::temp_directory_path() / ("orvane depth \"q\" 'p' " + std::to_string(::getpid()));
        fs::remove_all(made);
        fs::create_directories(made);
        return made;
    }();
    return dir;
}

// Replaces the script in one step: the running fake never reads a half-written one.
void writeScript(const std::string& text) {
    const fs::path next = helperFolder() / "script.next";
    // The stream is a temporary, closed at the end of this statement, so the text is complete on
    // disk before the rename puts it in place.
    std::ofstream(next, std::ios::trunc) << text;
    fs::rename(next, helperFolder() / "script.txt");
}

std::vector<std::string> startLog() {
    // A file that does not exist yet gives an empty list, so callers check the size or use at()
    // before reading an argument.
    std::ifstream in(helperFolder() / "starts.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::uint8_t> frame(int w, int h) {
    return std::vector<std::uint8_t>(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 90);
}

// Measures its limit on the real steady clock, since the fake one stands still while a test waits.
// The condition is called over and over and may do work itself: most callers drive the client from
// inside it.
bool within(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(2ms);
    }
    // One last check, so a condition that came true during the final sleep still counts.
    return condition();
}

struct Taken {
    std::vector<float> map;
    int width = 0;
    int height = 0;
};

bool exchangeOnce(DepthClient& client, double time = 10.0, int w = 8, int h = 6, std::int32_t key = 1,
                  Taken* taken = nullptr) {
    // Without a place for the result the map goes to a scratch object and only the return value
    // matters.
    Taken scratch;
    Taken& out = taken != nullptr ? *taken : scratch;
    return client.exchange(key, frame(w, h), w, h, time, out.map, out.width, out.height);
}

// Calls exchange with an unsendable frame until the helper is running.
bool becomesReady(DepthClient& client) {
    // A 0 x 0 frame is refused as a request but still lets the client start and poll its helper.
    // No sequence number is used up, so the first real frame afterwards is request 1.
    return within([&] {
        exchangeOnce(client, 10.0, 0, 0);
        return client.helperReady();
    });
}

// Whether the fake has answered request `sequence` of its current block.
bool repliedTo(std::int32_t sequence) {
    // Whole lines are compared, so waiting for 1 is not satisfied by 12.
    std::ifstream in(helperFolder() / "replies.log");
    for (std::string line; std::getline(in, line);)
        if (line == std::to_string(sequence))
            return true;
    return false;
}

// Whether process `pid` has ended and been reaped (within a bounded wait: ending takes a moment).
bool processGone(std::uint32_t pid) {
    // Signal 0 delivers nothing and only asks whether the process exists. An ended child that has
    // not been reaped still exists, which is why ESRCH proves both.
    return within([pid] { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; });
}

// Points the client at the fake program and the fake clock once for the suite, then gives each
// test an empty script and no old logs. A test that needs special behaviour writes its script
// before the step that depends on it.
class DepthClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        body_multi::setDepthClock(fakeClock);
        body_multi::depthConfigure(helperFolder().string(), ORVANE_FAKE_GAUGE, collectLine);
    }
    void SetUp() override {
        writeScript("");
        fs::remove(helperFolder() / "starts.log");
        fs::remove(helperFolder() / "replies.log");
        // Discards lines still held from earlier tests, such as those logged while their clients
        // were going away.
        takeLog();
    }
};

std::string startedLine(std::uint32_t pid) {
    return "depth helper started (pid=" + std::to_string(pid) + ")";
}

} // namespace

TEST(DepthClientUnconfigured, FirstExchangeSwitchesDepthOffSilently) {
    // The threadsafe style runs the test binary afresh for the child, so a configuration made by
    // other tests in this process cannot leak in.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a fresh process: no configuration at all.
    EXPECT_EXIT(
        {
            DepthClient client;
            const bool got = exchangeOnce(client);
            const bool ok = !got && client.status() == "depth=disabled sent=0 maps=0 starts=0 last_exit=-1 aligned=0 "
                                                       "missed=0";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// An absolute folder is stored untouched, even with a trailing slash or a .. in it. A relative one
// is joined to the current folder and normalised, and an empty one stays empty instead of becoming
// the current folder.
TEST(DepthClientFolder, RelativeFoldersAreMadeAbsolute) {
    const std::string cwd = fs::current_path().string();
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"/opt/models/", "/opt/models/"}, // absolute: kept exactly
        {"/a/../b", "/a/../b"},
        {"models", cwd + "/models"},
        {"models/", cwd + "/models"},
        {"./a/../models//", cwd + "/models"},
    };
    for (const auto& [given, stored] : cases)
        EXPECT_EQ(body_multi::depth_detail::absoluteFolder(given), stored) << given;
}

TEST(DepthClientFolder, ARuntimeKeptElsewhereReachesTheHelperThroughPrivateLinks) {
    using body_multi::depth_detail::DepthConfig;
    using body_multi::depth_detail::helperFolder;
    const fs::path models = fs::temp_directory_path() / ("orvane depth links " + std::to_string(::getpid()));
    fs::remove_all(models);
    fs::create_directories(models);
    std::ofstream(models / "depth_anything_v2_small.onnx") << "model";
    std::ofstream(models / "libonnxruntime.so.1") << "own runtime";
    // The same kind of file under another name: sitting in the model folder is not enough, because
    // the helper's folder must offer it as libonnxruntime.so.1.
    const fs::path elsewhere = models / "beside-the-plug-in.so";
    std::ofstream(elsewhere) << "runtime";

    EXPECT_EQ(helperFolder(DepthConfig{true, models.string(), "", ""}), models.string()) << "no runtime named";
    EXPECT_EQ(helperFolder(DepthConfig{true, models.string(), "", (models / "libonnxruntime.so.1").string()}),
              models.string())
        << "the folder's own runtime";

    const std::string linked = helperFolder(DepthConfig{true, models.string(), "", elsewhere.string()});
    ASSERT_FALSE(linked.empty());
    EXPECT_NE(linked, models.string());
    // equivalent follows links, so this holds only if the link leads to the very file that was
    // named.
    EXPECT_TRUE(fs::equivalent(fs::path(linked) / "libonnxruntime.so.1", elsewhere));
    EXPECT_TRUE(
        fs::equivalent(fs::path(linked) / "depth_anything_v2_small.onnx", models / "depth_anything_v2_small.onnx"));
    EXPECT_EQ(fs::status(linked).permissions() & fs::perms::all, fs::perms::owner_all) << "this user's alone";
    EXPECT_EQ(helperFolder(DepthConfig{true, models.string(), "", elsewhere.string()}), linked) << "made once";
    fs::remove_all(models);
}

TEST_F(DepthClientTest, StartsWithAnArgumentVectorAndDeliversTheMap) {
    writeScript("map 5 2\nload_ms 40\n");
    DepthClient client;
    Taken taken;
    // Each round sends or polls with key 7 until a map comes back. The call that returns the map
    // has also sent the next frame, which is why the status below shows sent=2 with maps=1.
    ASSERT_TRUE(within([&] { return exchangeOnce(client, 10.0, 8, 6, 7, &taken); }));
    EXPECT_EQ(taken.width, 5);
    EXPECT_EQ(taken.height, 2);
    EXPECT_EQ(taken.map, std::vector<float>(10, 1.0f)); // the first request of a block carries 1

    const std::vector<std::string> args = startLog();
    // Guards the indexing below: six arguments, then the working folder the fake adds as a line of
    // its own.
    ASSERT_GE(args.size(), 7u);
    EXPECT_EQ(args[0], "--shm");
    // Only the prefix is compared, because the number after the process id changes with each
    // start.
    EXPECT_EQ(args[1].rfind("Local\\ov_body_depth_" + std::to_string(::getpid()) + "_", 0), 0u) << args[1];
    EXPECT_EQ(args[2], "--dir");
    // The folder arrives as one argument with its space and quotes intact, which a command line
    // split by a shell would not give.
    EXPECT_EQ(args[3], helperFolder().string());
    EXPECT_EQ(args[4], "--parent");
    EXPECT_EQ(args[5], std::to_string(::getpid()));
    EXPECT_EQ(args[6], "cwd " + helperFolder().string());

    const std::uint32_t pid = client.helperPid();
    const auto log = takeLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], startedLine(pid));
    EXPECT_EQ(log[1], "depth helper ready: cpu, load 40 ms");
    EXPECT_EQ(log[2], "depth helper cpu: maps=1 infer_ms_med=3.0 infer_ms_max=3.0 aligned=0 missed=0");
    EXPECT_EQ(client.status(), "depth=running sent=2 maps=1 starts=1 last_exit=-1 aligned=0 missed=0");

    // collect belongs to the key of the map's frame, and may be repeated.
    EXPECT_TRUE(client.collect(7, taken.map, taken.width, taken.height));
    // A second hit shows that collecting does not use the map up. Two hits and the miss with key 8
    // make aligned=2 missed=1.
    EXPECT_TRUE(client.collect(7, taken.map, taken.width, taken.height));
    EXPECT_FALSE(client.collect(8, taken.map, taken.width, taken.height));
    // (The second request, also key 7, may have been answered meanwhile.)
    const std::string status = client.status();
    // Compares only the tail of the status, since the sent and maps counts depend on how fast the
    // fake answers.
    EXPECT_EQ(status.substr(status.find(" aligned=")), " aligned=2 missed=1") << status;
}

TEST_F(DepthClientTest, OnlyFramesOfOneToSixHundredFortyPixelsWithExactBytesAreSent) {
    writeScript("reply stall\n");
    DepthClient client;
    ASSERT_TRUE(becomesReady(client));
    struct Case {
        int w, h;
        size_t bytes;
    };
    // The first three have matching byte counts, so only their sides are wrong: one pixel too
    // wide, no height, no width. The last two have valid sides but 299 and 301 bytes instead of
    // 300.
    const Case refused[] = {
        {641, 10, 641 * 10 * 3}, {10, 0, 0}, {0, 10, 0}, {10, 10, 10 * 10 * 3 - 1}, {10, 10, 10 * 10 * 3 + 1}};
    std::vector<float> out;
    int ow = 0, oh = 0;
    for (const Case& c : refused) {
        const std::vector<std::uint8_t> rgb(c.bytes, 1);
        EXPECT_FALSE(client.exchange(1, rgb, c.w, c.h, 10.0, out, ow, oh));
    }
    EXPECT_EQ(client.status(), "depth=running sent=0 maps=0 starts=1 last_exit=-1 aligned=0 missed=0");
    // The largest accepted frame. The call returns false because the reply is stalled, and sent=1
    // below shows that the frame did go out.
    EXPECT_FALSE(exchangeOnce(client, 10.0, 640, 640));
    EXPECT_EQ(client.status(), "depth=running sent=1 maps=0 starts=1 last_exit=-1 aligned=0 missed=0");
}

TEST_F(DepthClientTest, RepliesTooLargeOrFailedAreDroppedWithoutFailure) {
    DepthClient client;
    ASSERT_TRUE(becomesReady(client));
    struct Case {
        const char* script;
        bool delivered;
    };
    // 270 x 270 is 72900 values and fits, while 271 x 270 is 73170 and does not. The sides -3 and
    // -5 multiply to a harmless looking 15, so each side has to be checked, not just the product.
    const Case cases[] = {
        {"map 270 270\n", true},
        {"reply size\nmap 271 270\n", false},
        {"reply size\nmap 65536 65536\n", false}, // the 32-bit product would wrap to 0
        {"reply size\nmap -3 -5\n", false},
        {"reply size\nmap 0 3\n", false},
        {"reply error\n", false},
        {"map 1 1\n", true},
    };
    // Mirrors the block's own request count: nothing was sent while getting ready and each case
    // sends exactly one frame, so the number serves both as key and as the line to wait for in
    // replies.log.
    std::int32_t sequence = 0;
    std::uint32_t maps = 0;
    for (const Case& c : cases) {
        writeScript(c.script);
        client.dropResult();
        ++sequence;
        exchangeOnce(client, 20.0, 8, 6, sequence);
        // Waiting for the fake's answer first means that a false from collect is a refusal and not
        // just a reply that has yet to come.
        ASSERT_TRUE(within([&] { return repliedTo(sequence); })) << c.script;
        Taken taken;
        EXPECT_EQ(client.collect(sequence, taken.map, taken.width, taken.height), c.delivered) << c.script;
        maps += c.delivered ? 1 : 0;
        EXPECT_NE(client.status().find(" maps=" + std::to_string(maps) + " "), std::string::npos) << client.status();
        if (c.delivered) {
            EXPECT_EQ(taken.map.size(), static_cast<size_t>(taken.width) * static_cast<size_t>(taken.height));
        }
        // A refused reply costs only that map: the helper keeps running and no exit code is
        // recorded.
        EXPECT_TRUE(client.helperReady()) << c.script;
        EXPECT_EQ(client.lastExit(), -1) << c.script;
    }
}

TEST_F(DepthClientTest, MapIsReturnedWithinOneSecondOfItsFrame) {
    DepthClient client;
    ASSERT_TRUE(within([&] { return exchangeOnce(client, 10.0); }));
    Taken taken;
    // The map belongs to a frame at 10.0. The limit works in both directions and includes exactly
    // one second, so 11.0 and 9.0 pass while 11.001 and 8.999 fail. The 0 x 0 frames ask for the
    // map without sending a request that could replace it.
    const std::pair<double, bool> cases[] = {{11.0, true}, {9.0, true}, {11.001, false}, {8.999, false}};
    for (const auto& [time, returned] : cases)
        EXPECT_EQ(exchangeOnce(client, time, 0, 0, 1, &taken), returned) << time;
}

TEST_F(DepthClientTest, FourFailuresBackOffAndTheFifthSwitchesDepthOff) {
    writeScript("exit_at_start 5\n");
    DepthClient client;
    std::vector<std::string> failures;
    // Drives the client until its helper is gone again, then keeps the log lines other than the
    // start lines. The fake clock does not move meanwhile, so the pause is counted from a known
    // instant.
    auto nextFailure = [&] {
        EXPECT_TRUE(within([&] {
            exchangeOnce(client);
            return client.helperPid() == 0;
        }));
        for (const std::string& line : takeLog())
            if (line.rfind("depth helper started", 0) != 0)
                failures.push_back(line);
    };
    // The pause doubles after each failure. One nanosecond before its end an exchange must not
    // start a helper; the last nanosecond lets the next round start one.
    for (const int wait : {1, 2, 4, 8}) {
        nextFailure();
        advance(wait * kSecond - 1); // not a nanosecond early
        exchangeOnce(client);
        EXPECT_EQ(client.helperPid(), 0u) << wait;
        advance(1);
    }
    nextFailure();
    EXPECT_EQ(failures, (std::vector<std::string>{
                            "depth helper exited while loading (exit=5); skeleton only, retry in 1 s",
                            "depth helper exited while loading (exit=5); skeleton only, retry in 2 s",
                            "depth helper exited while loading (exit=5); skeleton only, retry in 4 s",
                            "depth helper exited while loading (exit=5); skeleton only, retry in 8 s",
                            "depth helper exited while loading (exit=5); front/back uses skeleton only from now on "
                            "(never became ready 5 times)",
                        }));
    // Far longer than any pause, so an unchanged count of 5 starts means switched off and not
    // merely waiting.
    advance(100 * kSecond);
    EXPECT_FALSE(exchangeOnce(client));
    EXPECT_EQ(client.restarts(), 5u);
    EXPECT_EQ(client.status().rfind("depth=disabled", 0), 0u);
}

TEST_F(DepthClientTest, InstallationFailuresSwitchDepthOffAtOnce) {
    struct Case {
        const char* script;
        const char* line;
    };
    // Codes 2, 3 and 4 switch depth off at the first failure, while 5 is retried. With
    // exit_at_start the process simply ends; with fail it reports the error and lingers, and the
    // client logs the reported code without waiting for the process to end by itself.
    const Case cases[] = {
        {"exit_at_start 4\n", "depth helper exited while loading (exit=4); front/back uses skeleton only from now on "
                              "(depth model missing)"},
        {"fail 4\nlinger_ms 3000\n", "depth helper failed to load (exit=4); front/back uses skeleton only from now on "
                                     "(depth model missing)"},
        {"exit_at_start 3\n", "depth helper exited while loading (exit=3); front/back uses skeleton only from now on "
                              "(onnxruntime.dll unusable)"},
        {"exit_at_start 2\n", "depth helper exited while loading (exit=2); front/back uses skeleton only from now on "
                              "(bad arguments)"},
        {"fail 5\nlinger_ms 3000\n", "depth helper failed to load (exit=5); skeleton only, retry in 1 s"},
    };
    for (const Case& c : cases) {
        writeScript(c.script);
        takeLog();
        // Must be created inside the loop: the previous client was the only one, so its
        // switched-off record ended with it. A client kept across cases would stay disabled.
        DepthClient client; // a fresh record for each case
        ASSERT_TRUE(within([&] {
            exchangeOnce(client);
            return client.lastExit() != -1;
        })) << c.script;
        const auto log = takeLog();
        // Exactly the start line and the failure line.
        ASSERT_EQ(log.size(), 2u) << c.script;
        EXPECT_EQ(log[1], c.line);
        EXPECT_EQ(client.helperPid(), 0u);
    }
}

TEST_F(DepthClientTest, LoadingLongerThanThirtySecondsIsAFailure) {
    // The fake stays alive but does not become ready, so only the time limit can end the loading.
    writeScript("ready_ms -1\n");
    DepthClient client;
    exchangeOnce(client);
    const std::uint32_t pid = client.helperPid();
    ASSERT_NE(pid, 0u);
    // Exactly 30 s is still allowed and one more nanosecond is not, which is why the same exchange
    // is made on both sides of the limit.
    advance(30 * kSecond);
    exchangeOnce(client);
    EXPECT_EQ(client.lastExit(), -1);
    advance(1);
    exchangeOnce(client);
    EXPECT_EQ(client.lastExit(), -3);
    EXPECT_EQ(takeLog().back(), "depth helper load timeout (exit=-3); skeleton only, retry in 1 s");
    EXPECT_TRUE(processGone(pid));
}

TEST_F(DepthClientTest, RequestInFlightForMoreThanTwoSecondsIsStuck) {
    writeScript("reply stall\n");
    DepthClient client;
    ASSERT_TRUE(becomesReady(client));
    // Sends the frame that the script leaves unanswered. The clock stands still here, so its age
    // is exactly 2 s after the first advance and one nanosecond over after the second.
    exchangeOnce(client);
    const std::uint32_t pid = client.helperPid();
    advance(2 * kSecond);
    exchangeOnce(client);
    EXPECT_EQ(client.lastExit(), -1);
    advance(1);
    exchangeOnce(client);
    EXPECT_EQ(client.lastExit(), -4);
    EXPECT_EQ(takeLog().back(), "depth helper stuck >2 s on one frame (exit=-4); skeleton only, retry in 1 s");
    EXPECT_TRUE(processGone(pid));
}

TEST_F(DepthClientTest, HelperEndingWhileRunningIsRestartedAfterItsPause) {
    // The helper becomes ready before it ends with 5, so the log line lacks the words about
    // loading, and the pause is that of a first failure.
    writeScript("exit_after 1 5\n");
    DepthClient client;
    ASSERT_TRUE(within([&] {
        exchangeOnce(client);
        return client.lastExit() == 5;
    }));
    EXPECT_EQ(takeLog().back(), "depth helper exited (exit=5); skeleton only, retry in 1 s");
    // Has to be replaced before the pause is over, or the restarted helper would end in the same
    // way.
    writeScript("");
    advance(kSecond);
    ASSERT_TRUE(becomesReady(client));
    EXPECT_EQ(client.restarts(), 2u);
}

TEST_F(DepthClientTest, IdleHelperStopsAfterSixtySecondsAndStartsAgainAtOnce) {
    DepthClient client;
    ASSERT_TRUE(becomesReady(client));
    const std::uint32_t pid = client.helperPid();
    takeLog();
    // The clock has stood still since the last exchange, so the idle time is exactly 59 s here and
    // 60 s after the next advance.
    advance(59 * kSecond);
    EXPECT_FALSE(client.idleStop(60));
    advance(kSecond);
    EXPECT_TRUE(client.idleStop(60));
    EXPECT_EQ(takeLog(), std::vector<std::string>{"depth helper idle 60 s, stopped (pid=" + std::to_string(pid) +
                                                  "); restarts on next multi"});
    EXPECT_TRUE(processGone(pid));
    EXPECT_FALSE(client.idleStop(60)); // nothing left to stop
    // No time passes between the stop and this call: an idle stop is not a failure and brings no
    // pause.
    exchangeOnce(client);
    EXPECT_NE(client.helperPid(), 0u);
    EXPECT_EQ(client.restarts(), 2u);
}

TEST_F(DepthClientTest, EveryStartUsesANewBlockNameAndAnExistingNameIsAStartFailure) {
    DepthClient client;
    ASSERT_TRUE(becomesReady(client));
    // The second line of starts.log is the block name given after --shm. It ends in an underscore
    // and a number, and the next start is expected to use the number after that.
    const std::string first = startLog().at(1);
    const std::string prefix = first.substr(0, first.rfind('_') + 1);
    const unsigned n = static_cast<unsigned>(std::stoul(first.substr(prefix.size())));
    // Somebody else holds the next name: the client must not attach to it.
    auto squatter =
        platform_mapping::NamedMapping::create(prefix + std::to_string(n + 1), body_multi::depthproto::kBlockSize);
    ASSERT_TRUE(squatter.valid());
    // A marker byte: if the client attached to this block and set it up as its own, the value
    // would be gone.
    squatter.view()[0] = std::byte{0x5a};
    advance(60 * kSecond);
    ASSERT_TRUE(client.idleStop(60));
    takeLog();
    exchangeOnce(client);
    // This is also the value before any failure, so the log line below is what proves that the
    // start failed. The missing start line shows that no program was launched.
    EXPECT_EQ(client.lastExit(), -1);
    EXPECT_EQ(takeLog(),
              std::vector<std::string>{"depth helper could not start (exit=-1); skeleton only, retry in 1 s"});
    EXPECT_EQ(squatter.view()[0], std::byte{0x5a});
    advance(kSecond);
    // Without this the second line could still be the name from the first start.
    fs::remove(helperFolder() / "starts.log");
    ASSERT_TRUE(becomesReady(client));
    // The failed attempt used up n + 1, so a taken name is skipped instead of being tried again.
    EXPECT_EQ(startLog().at(1), prefix + std::to_string(n + 2));
}

TEST_F(DepthClientTest, TwoClientsShareOneHelperAndRepliesReachTheSender) {
    writeScript("map 3 3\n");
    DepthClient a;
    DepthClient b;
    ASSERT_TRUE(becomesReady(a));
    // Keeps A's request in flight, so that B finds the shared block occupied.
    writeScript("map 3 3\nreply stall\n");
    exchangeOnce(a, 10.0, 8, 6, 11);
    exchangeOnce(b, 10.0, 8, 6, 22); // A's request blocks B's send
    EXPECT_EQ(a.status(), "depth=running sent=1 maps=0 starts=1 last_exit=-1 aligned=0 missed=0");
    // Releases the stalled request, whose reply carries the 3 x 3 map.
    writeScript("map 3 3\n");
    Taken taken;
    // B's collect takes A's reply, which goes to A.
    ASSERT_TRUE(within([&] {
        b.collect(22, taken.map, taken.width, taken.height);
        return a.status().find("maps=1") != std::string::npos;
    }));
    // B took the reply out of the block but may not keep it: the map belongs to the client that
    // sent the frame.
    EXPECT_FALSE(b.collect(22, taken.map, taken.width, taken.height));
    EXPECT_TRUE(a.collect(11, taken.map, taken.width, taken.height));
    EXPECT_EQ(taken.map, std::vector<float>(9, 1.0f));
    EXPECT_NE(b.status().find("aligned=0"), std::string::npos);
    // Hits and misses are counted per client: B's many failed collects above do not show up here.
    EXPECT_NE(a.status().find("aligned=1 missed=0"), std::string::npos);
}

TEST_F(DepthClientTest, ReplyOfADestroyedSenderIsCountedButDeliveredToNobody) {
    // Holds the shared record open. Without it the helper would stop together with the sender and
    // no reply would be left to count.
    DepthClient keeper;
    ASSERT_TRUE(becomesReady(keeper));
    {
        // Stalled before the frame is sent, so the reply cannot arrive while the sender still
        // exists.
        writeScript("reply stall\n");
        DepthClient sender;
        exchangeOnce(sender, 10.0, 8, 6, 5);
    }
    writeScript("");
    Taken taken;
    ASSERT_TRUE(within([&] {
        keeper.collect(5, taken.map, taken.width, taken.height);
        return keeper.status().find("maps=1") != std::string::npos;
    }));
    // The key matches the frame, yet nothing is returned: replies belong to the client that sent
    // the frame, not to whoever asks for the same key.
    EXPECT_FALSE(keeper.collect(5, taken.map, taken.width, taken.height));
}

TEST_F(DepthClientTest, LastClientStopsTheHelperAndTheNextStartsAfresh) {
    std::uint32_t pid = 0;
    {
        // Exit code 4 switches depth off for good within this record, which makes it easy to see
        // whether the state outlives the last client.
        writeScript("exit_at_start 4\n");
        DepthClient client;
        ASSERT_TRUE(within([&] {
            exchangeOnce(client);
            return client.status().rfind("depth=disabled", 0) == 0;
        }));
    }
    writeScript("");
    {
        DepthClient client;
        // Idle with starts=0 shows that the switched-off state went away with the previous client.
        EXPECT_EQ(client.status(), "depth=idle sent=0 maps=0 starts=0 last_exit=-1 aligned=0 missed=0");
        ASSERT_TRUE(becomesReady(client));
        pid = client.helperPid();
    }
    // The helper was asked to stop, ended and was reaped with the record.
    EXPECT_TRUE(processGone(pid));
}

TEST_F(DepthClientTest, ClientsOnSeveralThreadsShareTheHelper) {
    writeScript("map 6 4\n");
    std::atomic<int> delivered{0};
    // Each thread runs its own client against the one shared helper. The clock is not advanced, so
    // none of the time limits can end it during the run.
    auto field = [&](std::int32_t base) {
        DepthClient client;
        Taken taken;
        const auto start = std::chrono::steady_clock::now();
        auto running = [&] {
            const auto elapsed = std::chrono::steady_clock::now() - start;
            // Runs for at least 400 ms, then goes on only until some thread has received a map,
            // and for 10 s at most on a slow machine.
            return elapsed < 400ms || (delivered.load() == 0 && elapsed < 10s);
        };
        for (std::int32_t key = base; running(); ++key) {
            if (exchangeOnce(client, 10.0, 8, 6, key, &taken)) {
                // 6 x 4 values: a map torn or mixed up between threads could show here as a wrong
                // size.
                EXPECT_EQ(taken.map.size(), 24u);
                ++delivered;
            }
            // Asks for an older key on purpose and ignores the result. Together with the
            // occasional drop it mixes the calls that touch shared state.
            client.collect(key - 3, taken.map, taken.width, taken.height);
            if (key % 50 == 0)
                client.dropResult();
            std::this_thread::sleep_for(1ms);
        }
    };
    DepthClient keeper; // keeps the record while the threads' clients come and go
    std::thread a(field, 1000);
    std::thread b(field, 2000);
    a.join();
    b.join();
    EXPECT_GT(delivered.load(), 0);
    // Still the initial value, so no helper failure was recorded while both threads were using it.
    EXPECT_EQ(keeper.lastExit(), -1);
}
