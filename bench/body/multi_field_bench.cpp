// The multi-person field composition on a 640 x 360 analysed frame: BM_Compose with 2, 4 and 8
// tracked people standing side by side (each with an owned mask and a contact map), with the
// slimming line on (second argument 1) and off (0). With it off every warp is zero but the
// blend and fold scale still run. BM_FoldScale is the composition's fold scale alone for the same
// people (without their masks and contact maps).

#include "body/body_multi/field_compose.h"
#include "body/body_multi/fold_scale.h"
#include "multi/tracked_person.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace body_multi;

namespace {

constexpr int kW = 640;
constexpr int kH = 360;
constexpr int kGw = (kW + 3) / 4;
constexpr int kGh = (kH + 3) / 4;

OutFrame crowd(int people) {
    OutFrame frame;
    const float spacing = static_cast<float>(kW) / static_cast<float>(people);
    const float scale = std::min(90.0f, 0.7f * spacing);
    for (int i = 0; i < people; ++i) {
        const float x = spacing * (static_cast<float>(i) + 0.5f);
        const std::int32_t id = i + 1;
        frame.ids.push_back(id);
        frame.params.push_back(test::trackedPerson(x, 90.0f, scale, kW, kH));
        Grid mask{kGw, kGh, std::vector<float>(static_cast<std::size_t>(kGw * kGh), 0.0f)};
        for (int cy = 10; cy < kGh; ++cy)
            for (int cx = static_cast<int>((x - 0.5f * scale) / 4); cx < static_cast<int>((x + 0.5f * scale) / 4); ++cx)
                if (cx >= 0 && cx < kGw)
                    mask.data[static_cast<std::size_t>(cy * kGw + cx)] = 1.0f;
        frame.masks[id] = std::make_shared<const Grid>(std::move(mask));
        frame.kmaps[id] = KMap{kGw, kGh, false, std::vector<double>(static_cast<std::size_t>(kGw * kGh), 0.8)};
    }
    return frame;
}

// The slimming line on or off.
body_shape::Amounts slimming(bool on) {
    body_shape::Amounts amounts;
    if (on) {
        amounts.slim = 1.0f;
        amounts.waist = 0.6f;
    }
    return amounts;
}

void BM_Compose(benchmark::State& state) {
    const OutFrame frame = crowd(static_cast<int>(state.range(0)));
    const body_shape::Amounts amounts = slimming(state.range(1) != 0);
    MultiField field;
    for (auto _ : state) {
        compose(frame, amounts, kW, kH, 3.0f, 3.0f, field, nullptr);
        benchmark::DoNotOptimize(field.data.data());
    }
    state.counters["people"] = field.people;
    state.counters["non_zero"] = field.nonZero ? 1 : 0;
}
BENCHMARK(BM_Compose)->ArgsProduct({{2, 4, 8}, {0, 1}})->Unit(benchmark::kMillisecond);

void BM_FoldScale(benchmark::State& state) {
    const OutFrame frame = crowd(static_cast<int>(state.range(0)));
    const body_shape::Amounts amounts = slimming(state.range(1) != 0);
    std::vector<Person> persons;
    for (const Params& record : frame.params)
        persons.push_back(composedPerson(toPlugin(record), amounts, kW, kH));
    for (auto _ : state) {
        const Grid scale = foldScale(persons, kW, kH, nullptr);
        benchmark::DoNotOptimize(scale.data.data());
    }
}
BENCHMARK(BM_FoldScale)->ArgsProduct({{2, 4, 8}, {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace
