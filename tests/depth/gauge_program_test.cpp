// orvane-gauge as a process, driven the way the plug-in drives it: create the block and its event,
// start the program with an argument vector, wait for ready, send requests, stop. Covers every
// exit code the program uses.

#include "platform/named_event.h"
#include "platform/named_file_mapping.h"
#include "shared/depth_exchange/block_fields.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves this declaration to the program; passing it on gives the child the test's own
// environment.
extern char** environ;

namespace dp = body_multi::depthproto;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

pid_t spawn(const std::vector<std::string>& args) {
    // The pointers refer to the strings in args, which outlive the call; posix_spawn needs the
    // list to end in a null pointer.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // argv[0] is used as the path itself, with no PATH search.
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

// The exit code, or -1 when the process did not end within `limit` (it is then killed).
int exitCodeWithin(pid_t pid, std::chrono::milliseconds limit) {
    // With a limit of 0 the loop body is skipped and the process is killed at once, which is how
    // ~PluginSide() cleans up.
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
        // A death by signal is reported as 128 plus its number, for example 139 for signal 11, so
        // a crash cannot pass for one of the small exit codes expected here.
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(5ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // By now the killed process has been reaped by the blocking wait, so no zombie is left for
    // later tests.
    return -1;
}

// A model folder of its own: the runtime library (or a broken stand-in) and one model set.
fs::path modelFolder(const std::string& tag, const char* runtime, const char* modelSet) {
    // The process id and tag keep parallel runs and cases apart; leftovers under the same name are
    // removed because create_symlink fails on an existing path.
    const fs::path dir = fs::temp_directory_path() / ("orvane_gauge_" + std::to_string(::getpid()) + "_" + tag);
    fs::remove_all(dir);
    fs::create_directories(dir);
    // A null runtime or model set leaves that file out, which is how the missing-file cases are
    // made.
    if (runtime != nullptr)
        fs::create_symlink(runtime, dir / "libonnxruntime.so.1");
    if (modelSet != nullptr)
        fs::create_symlink(fs::path(ORVANE_TEST_TINY_DEPTH) / modelSet / "depth_anything_v2_small.onnx",
                           dir / "depth_anything_v2_small.onnx");
    return dir;
}

// The plug-in's side of one helper start.
struct PluginSide {
    // The constructor creates the block and event, so a test can alter them before start(). After
    // that the order is waitForState(Ready), then send() and reply() in pairs, then stop() or
    // finish().
    std::string name;
    platform_mapping::NamedMapping block;
    platform_event::NamedEvent event;
    pid_t helper = -1;
    std::uint32_t sequence = 0;

    PluginSide() {
        static int counter = 0;
        // The counter gives each instance in this process its own block, so a helper cannot open
        // one left by an earlier case.
        name = "Local\\ov_body_depth_" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        block = platform_mapping::NamedMapping::create(name, dp::kBlockSize);
        // start() passes only the block's name, so the event must be named from it with the shared
        // suffix for the helper to find it.
        event = platform_event::NamedEvent::create(name + dp::kEventSuffix);
        if (block.valid())
            dp::initialiseBlock(view());
    }
    ~PluginSide() {
        // helper is positive only between a successful start() and finish(), so a process already
        // reaped is not signalled again.
        if (helper > 0)
            exitCodeWithin(helper, 0ms);
    }
    dp::BlockView view() const { return dp::BlockView(block.view()); }
    std::uint32_t field(std::size_t offset) const { return view().loadU32(offset); }

    void start(const fs::path& dir, long long parent = ::getpid()) {
        helper = spawn({ORVANE_GAUGE_PATH, "--shm", name, "--dir", dir.string(), "--parent", std::to_string(parent)});
        ASSERT_GT(helper, 0);
    }
    int finish(std::chrono::milliseconds limit = 5s) {
        const int code = exitCodeWithin(helper, limit);
        // The process has been reaped and its id may be reused, so the destructor must not see it.
        helper = -1;
        return code;
    }
    bool waitForState(dp::BlockState state, std::chrono::milliseconds limit = 10s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (field(dp::kOffState) == static_cast<std::uint32_t>(state))
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    bool send(int w, int h, std::uint8_t value = 128) {
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, value);
        // The number advances only when the request was written; after a refusal reply() still
        // looks for the previous one.
        if (!dp::writeRequest(view(), sequence + 1, w, h, frame))
            return false;
        ++sequence;
        return event.signal();
    }
    // Sends a raw request the plug-in itself would refuse.
    void sendRaw(int w, int h) {
        view().storeI32(dp::kOffWidth, w);
        view().storeI32(dp::kOffHeight, h);
        // The new number goes in after both sizes, because it is what marks the request as new. No
        // pixels are written.
        view().storeU32(dp::kOffRequestSeq, ++sequence);
        event.signal();
    }
    dp::ReplyRead reply(std::chrono::milliseconds limit = 10s) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // Only a reply carrying the latest request's number counts, so an older one still in
            // the block is passed over. On timeout a default ReplyRead is returned.
            if (field(dp::kOffReplySeq) == sequence)
                return dp::readReply(view(), sequence);
            std::this_thread::sleep_for(1ms);
        }
        return {};
    }
    int stop() {
        // The stop mark is set before the signal, so the woken helper finds it.
        dp::writeStop(view());
        event.signal();
        return finish();
    }
};

// User plus system CPU time of process `pid` so far, in clock ticks (fields 14 and 15 of its stat).
long cpuTicks(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    char text[1024] = {};
    const ssize_t got = fd >= 0 ? ::read(fd, text, sizeof(text) - 1) : -1;
    if (fd >= 0)
        ::close(fd);
    if (got <= 0)
        return -1;
    // The program name in field 2 is in parentheses and may itself hold spaces or brackets, so
    // counting starts at the last closing one.
    const char* cursor = std::strrchr(text, ')');
    long ticks = 0;
    // Each pass moves to the space that ends `field`, so the number behind it is field + 1: passes
    // 13 and 14 read fields 14 and 15.
    for (int field = 2; cursor != nullptr && field <= 14; ++field) {
        cursor = std::strchr(cursor + 1, ' ');
        if (cursor != nullptr && (field == 13 || field == 14))
            ticks += std::strtol(cursor + 1, nullptr, 10);
    }
    return ticks;
}

// The child is reaped before its id is returned, so the id no longer names even a zombie.
pid_t endedProcess() {
    const pid_t pid = spawn({"/bin/true"});
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

} // namespace

TEST(GaugeProgram, WrongCommandLinesEndWithCodeTwo) {
    const std::string parent = std::to_string(::getpid());
    // No block named Local\x is created here, yet code 2 is expected rather than 6: the arguments
    // are judged before the block is opened.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--shm"},
        {"--shm", "Local\\x", "--dir", "/tmp", "--parent"},
        {"--shm", "Local\\x", "--dir", "/tmp", "--parent", parent, "--other", "1"},
        {"--shm", "Local\\x", "--dir", "/tmp", "--parent", "0"},
        {"--shm", "Local\\x", "--dir", "/tmp", "--parent", "-5"},
        {"--shm", "Local\\x", "--dir", "/tmp", "--parent", "none"},
        {"--shm", "", "--dir", "/tmp", "--parent", parent},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {ORVANE_GAUGE_PATH};
        args.insert(args.end(), c.begin(), c.end());
        EXPECT_EQ(exitCodeWithin(spawn(args), 5s), 2) << c.size() << " arguments";
    }
}

TEST(GaugeProgram, BlockProblemsEndWithCodeSixAndWriteNothing) {
    const fs::path dir = modelFolder("block", ORVANE_TEST_ORT_PATH, "valid");
    {
        // No block under the name.
        const pid_t pid = spawn({ORVANE_GAUGE_PATH, "--shm", "Local\\ov_body_depth_none_0", "--dir", dir.string(),
                                 "--parent", std::to_string(::getpid())});
        EXPECT_EQ(exitCodeWithin(pid, 5s), 6);
    }
    for (const std::uint32_t version : {0u, 2u}) {
        PluginSide plugin;
        plugin.view().storeU32(dp::kOffVersion, version);
        // A block of another version may have a different layout, so the helper must not even
        // record its failure there; the first 64 bytes are compared after it ends.
        std::vector<std::byte> before(plugin.block.view(), plugin.block.view() + 64);
        plugin.start(dir);
        EXPECT_EQ(plugin.finish(), 6) << "version " << version;
        EXPECT_EQ(std::memcmp(before.data(), plugin.block.view(), before.size()), 0);
    }
    {
        PluginSide plugin;
        plugin.view().storeU32(dp::kOffMagic, 0x5044564Fu); // the characters stored in reading order
        plugin.start(dir);
        EXPECT_EQ(plugin.finish(), 6);
        EXPECT_EQ(plugin.field(dp::kOffState), 0u);
    }
    {
        // A block without its event.
        PluginSide plugin;
        // The block itself stays valid, so the missing event alone causes the refusal.
        plugin.event.release();
        plugin.start(dir);
        EXPECT_EQ(plugin.finish(), 6);
    }
}

TEST(GaugeProgram, EndedParentEndsWithCodeZeroBeforeTheBlockIsChecked) {
    const fs::path dir = modelFolder("parent", ORVANE_TEST_ORT_PATH, "valid");
    PluginSide plugin;
    // This version alone would give code 6, as in the test above, so an exit code of 0 shows that
    // the parent is checked first.
    plugin.view().storeU32(dp::kOffVersion, 2);
    plugin.start(dir, endedProcess());
    EXPECT_EQ(plugin.finish(), 0);
    EXPECT_EQ(plugin.field(dp::kOffState), 0u);
    EXPECT_EQ(plugin.field(dp::kOffExitCode), 0u);
}

TEST(GaugeProgram, StartUpFailuresWriteTheirCodeAndStateFailed) {
    // Here the block is good, so the helper can report through it: state 2 and the same code as
    // its exit status. A runtime that is absent or unusable gives 3, a missing model 4.
    const struct {
        const char* tag;
        const char* runtime;
        const char* models;
        int code;
    } cases[] = {
        {"no_runtime", nullptr, "valid", 3},
        {"runtime_no_entry", ORVANE_TEST_FAKE_NO_ENTRY, "valid", 3},
        {"runtime_no_table", ORVANE_TEST_FAKE_NULL_TABLE, "valid", 3},
        {"no_model", ORVANE_TEST_ORT_PATH, nullptr, 4},
    };
    for (const auto& c : cases) {
        PluginSide plugin;
        plugin.start(modelFolder(c.tag, c.runtime, c.models));
        EXPECT_EQ(plugin.finish(10s), c.code) << c.tag;
        EXPECT_EQ(plugin.field(dp::kOffState), 2u) << c.tag;
        EXPECT_EQ(plugin.view().loadI32(dp::kOffExitCode), c.code) << c.tag;
    }
}

TEST(GaugeProgram, ServesRequestsAndEndsOnStop) {
    PluginSide plugin;
    plugin.start(modelFolder("serve", ORVANE_TEST_ORT_PATH, "valid"));
    ASSERT_TRUE(plugin.waitForState(dp::BlockState::Ready));
    EXPECT_EQ(plugin.field(dp::kOffDevice), 0u); // no DirectML here
    EXPECT_GT(plugin.view().loadF32(dp::kOffLoadMs), 0.0f);

    ASSERT_TRUE(plugin.send(640, 480, 255));
    auto reply = plugin.reply();
    ASSERT_EQ(reply.status, dp::ReplyStatus::Taken);
    EXPECT_EQ(reply.reply.mapWidth, 252);
    EXPECT_EQ(reply.reply.mapHeight, 196);
    // The tiny model's depth is the mean of the normalised planes of a white picture.
    const float white = ((1 - 0.485f) / 0.229f + (1 - 0.456f) / 0.224f + (1 - 0.406f) / 0.225f) / 3;
    // A white picture gives the same value everywhere, about (2.249 + 2.429 + 2.640) / 3 = 2.439,
    // so the index is arbitrary.
    EXPECT_NEAR(reply.reply.map[1000], white, 1e-4);

    // One pixel wider than the 640 accepted above. The helper must still answer under this
    // request's number, with no map and the error field set, or the sender would wait until its
    // timeout.
    plugin.sendRaw(641, 10);
    reply = plugin.reply();
    EXPECT_EQ(reply.status, dp::ReplyStatus::Dropped);
    EXPECT_EQ(plugin.field(dp::kOffMapWidth), 0u);
    EXPECT_EQ(plugin.field(dp::kOffError), 1u);

    // The refusal did not end the helper, and even a single pixel yields a map 252 wide.
    ASSERT_TRUE(plugin.send(1, 1));
    EXPECT_EQ(plugin.reply().reply.mapWidth, 252);

    EXPECT_EQ(plugin.stop(), 0);
    // A requested stop leaves the state at ready; 2 is kept for failures.
    EXPECT_EQ(plugin.field(dp::kOffState), 1u);
}

TEST(GaugeProgram, BrokenModelOutputsFailRequestsUntilFiveInARow) {
    for (const char* set : {"wrong_rank", "oversized"}) {
        PluginSide plugin;
        plugin.start(modelFolder(set, ORVANE_TEST_ORT_PATH, set));
        ASSERT_TRUE(plugin.waitForState(dp::BlockState::Ready)) << set;
        // Each reply is awaited before the next send, so the helper sees four separate failures in
        // a row and keeps serving.
        for (int i = 0; i < 4; ++i) {
            ASSERT_TRUE(plugin.send(64, 48));
            EXPECT_EQ(plugin.reply().status, dp::ReplyStatus::Dropped) << set;
        }
        // Nothing was written beyond the map area's own capacity: the block is exactly mapped.
        EXPECT_EQ(plugin.field(dp::kOffState), 1u);
        // The fifth failure ends the helper, so the test waits for its exit instead of a reply.
        ASSERT_TRUE(plugin.send(64, 48));
        EXPECT_EQ(plugin.finish(), 8) << set;
        EXPECT_EQ(plugin.field(dp::kOffState), 2u);
        EXPECT_EQ(plugin.view().loadI32(dp::kOffExitCode), 8);
    }
}

TEST(GaugeProgram, EndsWhenTheParentEnds) {
    // A separate process plays the parent, since the test cannot end itself.
    const pid_t parent = spawn({"/bin/sleep", "30"});
    ASSERT_GT(parent, 0);
    PluginSide plugin;
    plugin.start(modelFolder("parent_ends", ORVANE_TEST_ORT_PATH, "valid"), parent);
    ASSERT_TRUE(plugin.waitForState(dp::BlockState::Ready));
    ::kill(parent, SIGKILL);
    int status = 0;
    ::waitpid(parent, &status, 0);
    // Nothing signals the event, so the helper has to notice the ended parent by itself within two
    // seconds.
    EXPECT_EQ(plugin.finish(2s), 0);
    EXPECT_EQ(plugin.field(dp::kOffState), 1u);
}

TEST(GaugeProgram, StopBeforeReadyTakesEffectRightAfterReady) {
    PluginSide plugin;
    // Set before the helper exists and without a signal. Exit code 0 with the state at ready shows
    // that start-up ran to its end and kept the mark.
    dp::writeStop(plugin.view());
    plugin.start(modelFolder("early_stop", ORVANE_TEST_ORT_PATH, "valid"));
    EXPECT_EQ(plugin.finish(10s), 0);
    EXPECT_EQ(plugin.field(dp::kOffState), 1u);
}

TEST(GaugeProgram, WaitingHelperDoesNotSpin) {
    PluginSide plugin;
    plugin.start(modelFolder("idle", ORVANE_TEST_ORT_PATH, "valid"));
    ASSERT_TRUE(plugin.waitForState(dp::BlockState::Ready));
    // Sampled only after ready, so the processor time spent loading the model is not counted. At
    // 100 ticks a second the limit below is 10 ticks, while spinning for 1.5 s would cost about
    // 150.
    const long before = cpuTicks(plugin.helper);
    std::this_thread::sleep_for(1500ms);
    const long after = cpuTicks(plugin.helper);
    ASSERT_GE(before, 0);
    // A spinning wait would use the whole 1.5 s; blocking in slices uses next to nothing.
    EXPECT_LE(after - before, ::sysconf(_SC_CLK_TCK) / 10) << "ticks while idle";
    EXPECT_EQ(plugin.stop(), 0);
}
