// The multi-person field thread's work per analysed 640 x 360 frame with 2, 4 and 8 synthetic
// people standing side by side: BM_RosterFrame is the roster renderer alone; BM_FieldStep is one
// whole step of the field thread (roster frame and composition) with the slimming line on (second
// argument 1) and off (0). At 30 frames a second the thread has 33 ms per step. BM_InstanceMasks
// and BM_ContactMaps are the two heaviest stages of a roster frame on their own: the split of the
// people's masks into owned and contact cells, and the contact attenuation of every person.

#include "body/body_multi/contact_maps.h"
#include "body/body_multi/instance_masks.h"
#include "body/body_multi/multi_glue.h"
#include "multi/synthetic_people.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace body_multi;

namespace {

// Three builders feed the four benchmarks: people() spreads synthetic persons across the frame
// width, planes() turns them into float masks, skeletons and an order matrix, and renderer() makes
// a roster renderer with stub callbacks. The two whole-frame benchmarks keep one stateful object
// for the entire run, feed it 30 frames before measuring, and continue the same time line inside
// the loop. The two stage benchmarks build fixed inputs once and repeat a single call on them,
// with the contact maps taking their input from one instanceMasks() result.
constexpr int kW = 640;
constexpr int kH = 360;

std::vector<InPerson> people(int count) {
    std::vector<InPerson> out;
    // The width is cut into equal slots with one person at the middle of each. For 8 people the
    // slot is 80 pixels, so the centres are 40, 120 and so on up to 600, and the shoulders are 48.
    // For 2 and 4 people 0.6 of the slot gives 192 and 96, so the cap of 90 applies.
    const double spacing = static_cast<double>(kW) / count;
    const double shoulders = std::min(90.0, 0.6 * spacing);
    for (int i = 0; i < count; ++i)
        out.push_back(test::syntheticPerson(i + 1, spacing * (i + 0.5), kW, kH, shoulders));
    return out;
}

std::unique_ptr<Render<PluginTracker>> renderer() {
    return std::make_unique<Render<PluginTracker>>(
        kW, kH, [] { return std::make_unique<PluginTracker>(kW, kH); },
        [](PluginTracker&, const std::vector<Pt>&, const std::vector<double>&) {
            // The stub answers NaN for both values, so no measured numbers enter through this
            // callback.
            return std::array<double, 2>{NAN, NAN};
        },
        [](std::int32_t, std::vector<float>&, int&, int&) { return false; });
}

void BM_RosterFrame(benchmark::State& state) {
    const std::vector<InPerson> crowd = people(static_cast<int>(state.range(0)));
    auto render = renderer();
    std::int32_t index = 0;
    // Captures index by reference, so each call builds the frame for the current index. The loops
    // must raise index only after the render call, or the frame's time and number would disagree.
    const auto next = [&] { return test::syntheticFrame(index / 30.0, crowd); };
    for (; index < 30; ++index) // a second of tracking first
        render->frame(index, next());
    std::size_t shaped = 0;
    for (auto _ : state) {
        const OutFrame out = render->frame(index, next());
        ++index;
        shaped = out.ids.size();
        benchmark::DoNotOptimize(out.kmaps.size());
    }
    // Taken from the last measured frame; a value below the argument shows that the renderer did
    // not output all the people.
    state.counters["people"] = static_cast<double>(shaped);
}
BENCHMARK(BM_RosterFrame)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_FieldStep(benchmark::State& state) {
    MultiResult result;
    result.width = kW;
    result.height = kH;
    result.gray.assign(static_cast<std::size_t>(kW) * kH, 60);
    result.rgb.assign(static_cast<std::size_t>(kW) * kH * 3, 60);
    const std::vector<InPerson> crowd = people(static_cast<int>(state.range(0)));
    body_shape::Amounts amounts;
    // With second argument 0 the amounts keep their defaults, so both variants run the same step
    // on the same people.
    if (state.range(1) != 0) {
        amounts.slim = 1.0f;
        amounts.waist = 0.6f;
    }
    MultiGlue glue;
    // Only the sequence number, time and people change between steps; the flat grey images are
    // reused. The time is derived from the number, so the first step has number 1 and time 1/30 s,
    // and both keep rising from warm-up into measurement.
    const auto next = [&] {
        ++result.seq;
        result.time = static_cast<double>(result.seq) / 30.0;
        result.frame = test::syntheticFrame(result.time, crowd);
    };
    for (int i = 0; i < 30; ++i) {
        next();
        glue.step(result, amounts, 3.0f, 3.0f, nullptr);
    }
    for (auto _ : state) {
        // Building the synthetic frame is kept out of the measured time.
        state.PauseTiming();
        next();
        state.ResumeTiming();
        glue.step(result, amounts, 3.0f, 3.0f, nullptr);
        benchmark::DoNotOptimize(glue.field().data.data());
    }
    state.counters["people"] = glue.field().people;
    state.counters["non_zero"] = glue.field().nonZero ? 1 : 0;
}
BENCHMARK(BM_FieldStep)->ArgsProduct({{2, 4, 8}, {0, 1}})->Unit(benchmark::kMillisecond);

struct Planes {
    std::vector<std::vector<float>> masks;
    std::vector<Skel> skels;
    Front front;
};

Planes planes(int count) {
    Planes out;
    for (const InPerson& p : people(count)) {
        std::vector<float> mask(p.mask.size());
        // Mask bytes become floats from 0 to 1: 255 gives 1.0 and 51 gives 0.2.
        std::transform(p.mask.begin(), p.mask.end(), mask.begin(), [](std::uint8_t b) { return b / 255.0f; });
        out.masks.push_back(std::move(mask));
        out.skels.push_back(Skel{p.pts, p.vis});
    }
    out.front.n = count;
    // A square matrix with one entry per ordered pair of people, 64 for 8 people, all set to -1.
    out.front.m.assign(static_cast<std::size_t>(count * count), -1);
    return out;
}

void BM_InstanceMasks(benchmark::State& state) {
    const Planes in = planes(static_cast<int>(state.range(0)));
    // The spans only view the masks held by in, which must therefore outlive them and keep its
    // vectors unresized.
    const std::vector<std::span<const float>> spans(in.masks.begin(), in.masks.end());
    for (auto _ : state) {
        const InstanceMasks split = instanceMasks(spans, in.skels, in.front, kH, kW);
        benchmark::DoNotOptimize(split.owned.data());
    }
}
BENCHMARK(BM_InstanceMasks)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_ContactMaps(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const Planes in = planes(count);
    const std::vector<std::span<const float>> spans(in.masks.begin(), in.masks.end());
    // The split runs once, before the loop, so its cost stays out of the contact figure.
    const InstanceMasks split = instanceMasks(spans, in.skels, in.front, kH, kW);
    // Each entry repeats the shoulder formula of people() and points into split, which has to stay
    // alive and unchanged while contactK() runs.
    std::vector<ContactIn> contact;
    for (int i = 0; i < count; ++i)
        contact.push_back(ContactIn{std::min(90.0, 0.6 * kW / count), false, &split.probs[static_cast<std::size_t>(i)],
                                    &split.contact[static_cast<std::size_t>(i)]});
    for (auto _ : state) {
        const std::vector<Grid> k = contactK(contact, &in.front);
        benchmark::DoNotOptimize(k.data());
    }
}
BENCHMARK(BM_ContactMaps)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace
