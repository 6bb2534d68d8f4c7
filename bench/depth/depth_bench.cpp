// The depth helper's costs: preprocessing a 640 x 480 frame into the model input, one whole
// request through a running orvane-gauge on the tiny model (block write, inference, reply), and
// the CPU a waiting helper uses while no request comes (it must block, never spin).

#include "platform/named_event.h"
#include "platform/named_file_mapping.h"
#include "shared/depth_exchange/block_fields.h"
#include "shared/depth_exchange/depth_preprocess.h"

#include <benchmark/benchmark.h>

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

// Helper owns a child process and the shared block and event used to talk to it; its constructor
// returns once the child has published a non-zero state, and its destructor stops and reaps it. A
// request goes into the block first, then the event wakes the child, and the answer is recognised
// by its sequence number. The idle benchmark sends nothing and reads the child's CPU ticks from
// /proc. Preprocessing is measured in this process, without a helper.
extern char** environ;

namespace dp = body_multi::depthproto;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> testFrame(int w, int h) {
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    // A repeatable pattern: bytes 0 to 3 are 0, 4, 9 and 13, and the cast wraps larger values, so
    // byte 56 is 259 - 256 = 3.
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::uint8_t>((i * 37) >> 3);
    return frame;
}

void BM_Preprocess640x480(benchmark::State& state) {
    const auto frame = testFrame(640, 480);
    // Declared outside the loop so that later iterations can reuse the storage.
    std::vector<float> tensor;
    int H = 0, W = 0;
    for (auto _ : state) {
        dp::preprocess(frame, 640, 480, dp::kTargetSide, tensor, H, W);
        benchmark::DoNotOptimize(tensor.data());
    }
}
BENCHMARK(BM_Preprocess640x480)->Unit(benchmark::kMillisecond);

// A running helper on its own block, stopped at the end.
struct Helper {
    std::string name;
    platform_mapping::NamedMapping block;
    platform_event::NamedEvent event;
    pid_t pid = -1;
    fs::path dir;

    Helper() {
        // The process id keeps the names of two benchmark processes running at once apart; the
        // directory below uses it too.
        name = "Local\\ov_body_depth_bench_" + std::to_string(::getpid());
        block = platform_mapping::NamedMapping::create(name, dp::kBlockSize);
        event = platform_event::NamedEvent::create(name + dp::kEventSuffix);
        // The block has to be initialised before the child starts, because the child opens it by
        // name and the wait below reads its state field.
        dp::initialiseBlock(view());
        dir = fs::temp_directory_path() / ("orvane_gauge_bench_" + std::to_string(::getpid()));
        // Clears a directory left under the same process id, since create_symlink fails when the
        // link already exists.
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::create_symlink(ORVANE_BENCH_ORT_PATH, dir / "libonnxruntime.so.1");
        fs::create_symlink(fs::path(ORVANE_BENCH_TINY_DEPTH) / "valid" / "depth_anything_v2_small.onnx",
                           dir / "depth_anything_v2_small.onnx");
        const std::string parent = std::to_string(::getpid());
        const std::string dirText = dir.string();
        std::vector<std::string> args = {ORVANE_BENCH_GAUGE, "--shm", name, "--dir", dirText, "--parent", parent};
        // argv holds pointers into the strings of args, so args must not change or go away before
        // the spawn. The list ends with a null pointer, as posix_spawn requires.
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
        while (view().loadU32(dp::kOffState) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~Helper() {
        // The stop mark is written before the signal so that the woken helper finds it. The
        // directory is removed only after waitpid, when the helper no longer uses it.
        dp::writeStop(view());
        event.signal();
        int status = 0;
        ::waitpid(pid, &status, 0);
        fs::remove_all(dir);
    }
    dp::BlockView view() const { return dp::BlockView(block.view()); }

    // User plus system CPU time of the helper so far, in clock ticks.
    long cpuTicks() const {
        // Returns 0 when the file cannot be read.
        const std::string path = "/proc/" + std::to_string(pid) + "/stat";
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        char text[1024] = {};
        const ssize_t got = fd >= 0 ? ::read(fd, text, sizeof(text) - 1) : -1;
        if (fd >= 0)
            ::close(fd);
        if (got <= 0)
            return 0;
        // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
        const char* cursor = std::strrchr(text, ')');
        long utime = 0, stime = 0;
        // The cursor starts at the end of field 2, and each pass moves it to the space after the
        // current field. At field 13 it therefore stands just before field 14, utime, and at 14
        // just before stime. Starting from the last parenthesis keeps spaces in the command name
        // from shifting the count.
        for (int field = 2; cursor != nullptr && field <= 15; ++field) {
            cursor = std::strchr(cursor + 1, ' ');
            if (cursor != nullptr && field == 13)
                utime = std::strtol(cursor + 1, nullptr, 10);
            if (cursor != nullptr && field == 14)
                stime = std::strtol(cursor + 1, nullptr, 10);
        }
        return utime + stime;
    }
};

void BM_RequestThroughHelper640x480(benchmark::State& state) {
    Helper helper;
    const auto frame = testFrame(640, 480);
    std::uint32_t sequence = 0;
    for (auto _ : state) {
        // Numbers start at 1 and rise by one, so the wait below cannot take the previous reply for
        // the new one.
        dp::writeRequest(helper.view(), ++sequence, 640, 480, frame);
        helper.event.signal();
        while (helper.view().loadU32(dp::kOffReplySeq) != sequence)
            std::this_thread::yield();
        benchmark::DoNotOptimize(dp::readReply(helper.view(), sequence));
    }
    // Covers the last request only, as the helper itself reported it.
    state.counters["helper_ms"] = helper.view().loadF32(dp::kOffRequestMs);
}
// Real time is used because the inference runs in another process, whose work this process's CPU
// time would miss.
BENCHMARK(BM_RequestThroughHelper640x480)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reports the helper's CPU time over two idle seconds as a share of one core.
void BM_IdleHelperCpu(benchmark::State& state) {
    Helper helper;
    for (auto _ : state) {
        const long before = helper.cpuTicks();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const long after = helper.cpuTicks();
        // Ticks divided by ticks per second give CPU seconds, and the final 2.0 is the sleep
        // length. At 100 ticks a second, 3 ticks come to 1.5 percent.
        state.counters["idle_cpu_percent"] =
            100.0 * static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / 2.0;
    }
}
BENCHMARK(BM_IdleHelperCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
