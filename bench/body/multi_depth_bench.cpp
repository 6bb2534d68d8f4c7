// The depth client and the multi-person per-id state. BM_ExchangeCall: what one exchange call costs
// the field thread while the real helper (tiny depth model) runs, 640 x 480 frames; the call never
// waits for the helper, so its time is copying and bookkeeping (counters: requests sent, maps
// received). BM_ChurnSoak:
// 100,000 frames of two people whose ids change every 30 frames through the front/back order, the
// skeleton hold and the gates, pruned as the roster does; the counters give the largest map sizes
// seen and the growth of the resident memory, which stay flat.

#include "body/body_multi/front_order.h"
#include "body/body_multi/gates.h"
#include "body/body_multi/skel_hold.h"
#include "body/body_multi_depth/depth_client.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace body_multi;

namespace {

long residentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

void BM_ExchangeCall(benchmark::State& state) {
    const fs::path dir = fs::temp_directory_path() / ("orvane_depth_client_bench_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::create_symlink(ORVANE_BENCH_ORT_PATH, dir / "libonnxruntime.so.1");
    fs::create_symlink(fs::path(ORVANE_BENCH_TINY_DEPTH) / "valid" / "depth_anything_v2_small.onnx",
                       dir / "depth_anything_v2_small.onnx");
    depthConfigure(dir.string(), ORVANE_BENCH_GAUGE, nullptr);
    {
        DepthClient client;
        const std::vector<std::uint8_t> rgb(640 * 480 * 3, 128);
        std::vector<float> map;
        int width = 0;
        int height = 0;
        const auto ready = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!client.helperReady() && std::chrono::steady_clock::now() < ready) {
            client.exchange(0, rgb, 640, 480, 0.0, map, width, height);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (!client.helperReady()) {
            state.SkipWithError("depth helper did not become ready");
            return;
        }
        std::int32_t key = 0;
        for (auto _ : state)
            benchmark::DoNotOptimize(client.exchange(++key, rgb, 640, 480, 1.0, map, width, height));
        // Requests sent and maps received during the run (most calls find a request in flight).
        const std::string status = client.status();
        const auto number = [&status](const char* name) {
            const auto at = status.find(name);
            return at == std::string::npos ? 0.0 : std::stod(status.substr(at + std::strlen(name)));
        };
        state.counters["sent"] = number(" sent=");
        state.counters["maps"] = number(" maps=");
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_ExchangeCall)->Unit(benchmark::kMicrosecond);

std::vector<Pt> upright(double cx, double s) {
    std::vector<Pt> p(33, Pt{cx, 100 + s});
    p[0] = {cx, 100};
    p[7] = {cx - 0.1 * s, 100};
    p[8] = {cx + 0.1 * s, 100};
    p[11] = {cx - 0.5 * s, 100 + 0.5 * s};
    p[12] = {cx + 0.5 * s, 100 + 0.5 * s};
    p[23] = {cx - 0.3 * s, 100 + 1.7 * s};
    p[24] = {cx + 0.3 * s, 100 + 1.7 * s};
    return p;
}

void BM_ChurnSoak(benchmark::State& state) {
    for (auto _ : state) {
        Order order;
        SkelHold hold;
        EnvGate env;
        FastLevel fast;
        ShoulderSm smooth;
        const long before = residentKb();
        std::size_t largest = 0;
        for (int frame = 0; frame < 100000; ++frame) {
            const double t = frame / 30.0;
            const std::int32_t base = frame / 30 * 2;
            std::vector<OrderPerson<double>> people;
            for (std::int32_t k = 0; k < 2; ++k) {
                OrderPerson<double> person{base + k, upright(200.0 + 60.0 * k, 100.0), std::vector<double>(33, 0.7)};
                hold.update(person.id, t, person.pts);
                env.gate(person.id, t, 0.9, 1.0, 1.0, std::nullopt, std::nullopt, 1.0);
                const std::vector<double> speeds = {0.2, 0.3};
                fast.update(person.id, true, true, speeds, 0.5, 2.0);
                smooth.update(person.id, t, 100.0, false, true);
                people.push_back(std::move(person));
            }
            order.update(t, people, 640, 480, nullptr);
            if (frame % 30 == 0) {
                const KeepId current = [base](std::int32_t id) { return id >= base; };
                hold.prune(t, 10.0, current);
                env.prune(t, 10.0, current);
                smooth.prune(t, 10.0, current);
                fast.retain([base](std::int32_t id) { return id >= base - 600; });
            }
            largest = std::max({largest, order.seen().size(), hold.state().size(), env.env().size(),
                                smooth.smooth().size(), fast.level().size()});
        }
        state.counters["largest_map"] = static_cast<double>(largest);
        state.counters["rss_growth_kb"] = static_cast<double>(residentKb() - before);
    }
}
BENCHMARK(BM_ChurnSoak)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
