// One page request round trip through the panel bridge, as the panel's UI thread pays for it:
// parse and check the message, read the filter, apply a full-state edit, build the snapshot and
// serialise the reply. The scripted filter takes a mutex the way the session lock is taken; the
// "lock_us" counter is the time per request spent holding it.
#include "panel/embedded_bridge.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

struct LockedFilter {
    std::mutex lock;
    // The filter's current settings. Once the bridge is in use, they are read and written only
    // under the lock.
    orvane::StudioSnapshot held;
    // Nothing here raises it, not even an accepted edit, so a write made at revision 1 is always
    // current.
    uint64_t revision = 1;
    // Sum over reads and writes, itself updated under the lock. The clock starts after the lock is
    // taken, so waiting for the mutex is not counted.
    Clock::duration heldFor{};

    LockedFilter() {
        held.scheme.values = orvane::defaults();
        held.scheme.name = "bench";
        held.scheme.savedAt = "2026-12-16T00:00:00Z";
        held.extra = orvane::studioDefaults();
    }

    // Both callbacks capture this, so the filter must outlive the bridge and stay at its address.
    // The benchmarks declare the filter first, which destroys it last.
    orvane::EmbeddedBridge bridge() {
        return orvane::EmbeddedBridge(
            [this](uint64_t* out) {
                // The revision and the settings are read under one lock, so the pair always
                // belongs together.
                std::lock_guard guard(lock);
                const auto start = Clock::now();
                *out = revision;
                // The copy is made while the lock is held, so its cost is part of lock_us.
                orvane::StudioSnapshot copy = held;
                heldFor += Clock::now() - start;
                return copy;
            },
            [this](const orvane::Model& model, const orvane::StudioExtra& extra, uint64_t at) {
                std::lock_guard guard(lock);
                const auto start = Clock::now();
                // A write based on another revision is refused: the settings stay untouched and
                // the callback returns false.
                const bool current = at == revision;
                if (current) {
                    // Only these parts come from the edit. The scheme's name and savedAt keep the
                    // values set in the constructor.
                    held.scheme.values = model.values;
                    held.scheme.occupied = model.occupied;
                    held.scheme.faceRefine = model.faceRefine;
                    held.extra = extra;
                }
                heldFor += Clock::now() - start;
                return current;
            });
    }
};

// rest is a bare run of JSON members, without braces or a leading comma. With id 2 and generation
// 5, a rest of "type":"ready" becomes {"protocol":1,"id":2,"revision":5,"type":"ready"}. The
// generation is read at each call, so a request must be built just before it is dispatched.
std::string request(const orvane::EmbeddedBridge& bridge, uint64_t id, const std::string& rest) {
    return R"({"protocol":1,"id":)" + std::to_string(id) + R"(,"revision":)" + std::to_string(bridge.generation()) +
           "," + rest + "}";
}

void report(benchmark::State& state, const LockedFilter& filter) {
    // kAvgIterations divides the total by the number of passes, which turns it into microseconds
    // per request.
    state.counters["lock_us"] = benchmark::Counter(std::chrono::duration<double, std::micro>(filter.heldFor).count(),
                                                   benchmark::Counter::kAvgIterations);
}

void BM_EditRoundTrip(benchmark::State& state) {
    LockedFilter filter;
    orvane::EmbeddedBridge bridge = filter.bridge();
    bridge.pageLoaded();
    uint64_t id = 1;
    bridge.dispatch(orvane::kPanelPageUrl, request(bridge, id++, R"("type":"ready")"));
    // The page's own copy of the state. Each pass changes one value in it and sends the whole
    // state back.
    nlohmann::json page = bridge.state();
    double hue = 0;
    for (auto _ : state) {
        // Runs from 1 to 100, then 0, and round again, so every edit differs from the one before
        // it.
        hue = hue >= 100 ? 0 : hue + 1;
        page["values"]["band0_hue"] = hue;
        const std::string text = request(bridge, id++, R"("type":"edit","state":)" + page.dump());
        const orvane::EmbeddedReply reply = bridge.dispatch(orvane::kPanelPageUrl, text);
        benchmark::DoNotOptimize(reply.reply.dump());
    }
    // The page's band0_hue arrives in the model as red_hue. Comparing it with the last hue sent
    // catches edits that were refused, which would otherwise be timed as if they had been applied.
    if (bridge.model().values.at("red_hue") != hue)
        state.SkipWithError("edit was not applied");
    report(state, filter);
}
BENCHMARK(BM_EditRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_ReadyRoundTrip(benchmark::State& state) {
    LockedFilter filter;
    orvane::EmbeddedBridge bridge = filter.bridge();
    uint64_t id = 1;
    for (auto _ : state) {
        // The page load is inside the timed loop, so a pass is a fresh load followed by its ready
        // request.
        bridge.pageLoaded();
        const orvane::EmbeddedReply reply =
            bridge.dispatch(orvane::kPanelPageUrl, request(bridge, id++, R"("type":"ready")"));
        benchmark::DoNotOptimize(reply.reply.dump());
    }
    report(state, filter);
}
BENCHMARK(BM_ReadyRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace
