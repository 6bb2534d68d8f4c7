// Douyin import: inflating a "config.json" up to the 64 MiB cap, parsing exports with large
// objects (against the JSON library's own ordered parse), and reading whole exports of N presets.
#include "douyin/export_parse.h"
#include "douyin/export_reader.h"
#include "douyin/zip_entry.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::string objectOfKeys(int64_t count) {
    std::string text = "{";
    for (int64_t i = 0; i < count; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
    return text + "}";
}

// A store file of one group with count beauty presets, each paired with a body preset.
std::string exportOf(int64_t count) {
    const std::string beautyItems =
        R"({"7182122554402804281": {"use": true, "sliders": {"Face_all": {"value": 0.5}}},
            "6938367737173381646": {"sliders": {"BigEye": {"value": 0.6, "absVal": 50}}},
            "7633628816044200498": {"sliders": {"Smooth_ALL": {"value": 0.3}}}})";
    const std::string bodyItems = R"({"7322287893517439497": {"sliders": {"SlimBody": {"value": 0.5}}}})";
    std::string effect;
    std::string slim;
    for (int64_t i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        // Appended piece by piece (GCC 12 at -O3 raises a false -Wrestrict inside operator+ here).
        effect.append(i ? "," : "").append("\"p").append(n).append("\":{\"name\":\"预设").append(n);
        effect.append("\",\"mergeId\":").append(n).append(",\"items\":").append(beautyItems).append("}");
        slim.append(i ? "," : "").append("\"s").append(n).append("\":{\"mergeId\":").append(n);
        slim.append(",\"items\":").append(bodyItems).append("}");
    }
    return R"({"effectConfigStore": {"configs": {"g": {"effect": {"temps": {)" + effect + R"(}}, "slim": {"temps": {)" +
           slim + "}}}}}}";
}

void parseExport(benchmark::State& state) {
    const std::string text = objectOfKeys(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ov::line_a::douyin::detail::parseExport(text));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(parseExport)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The library's ordered parse looks every key up in its object: quadratic in the key count.
void libraryOrderedParse(benchmark::State& state) {
    const std::string text = objectOfKeys(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text));
}
BENCHMARK(libraryOrderedParse)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

void importStoreFile(benchmark::State& state) {
    const std::string text = exportOf(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ov::line_a::douyin::importText(text, ov::line_a::douyin::builtinTables()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(importStoreFile)->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

#ifdef ORVANE_BENCH_FIXTURES
void inflateToTheCap(benchmark::State& state) {
    std::ifstream file(ORVANE_BENCH_FIXTURES "/zip/bomb_exact.zip", std::ios::binary);
    const std::vector<uint8_t> archive{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    for (auto _ : state)
        benchmark::DoNotOptimize(ov::line_a::zip::readEntry(archive, "config.json", 64ull << 20));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (64ll << 20));
}
BENCHMARK(inflateToTheCap)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
