// The profile store at its full size: listing 64 profiles, a backup export and import of 64
// profiles that each hold the full 64 face samples (the panel's 600,000 key-derivation rounds and
// the least allowed), and the guarded wipe of a large tree.

#include "profiles/folder_wipe.h"
#include "profiles/profile_backup.h"
#include "profiles/profile_store.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace orvane::anchor;

// A private folder under the temporary folder, removed afterwards.
struct Scratch {
    fs::path path;
    Scratch() {
        // mkdtemp replaces the six X characters in place with a unique suffix, so it needs a
        // writable string and not a literal.
        std::string pattern = (fs::temp_directory_path() / "orvane-profiles-bench-XXXXXX").string();
        // Throwing from the constructor means the destructor does not run, and with no folder made
        // there is nothing to remove.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~Scratch() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// Synthetic samples, the same on every run. Crop bytes wrap at 256: byte 20 of sample 0 with seed
// 0 is 260, stored as 4. The mesh depends on the seed alone, so all samples of one profile share
// it.
std::vector<FaceSample> faces(int seed) {
    std::vector<FaceSample> samples(kMaxFaceSamples);
    for (size_t s = 0; s < samples.size(); ++s) {
        for (size_t i = 0; i < samples[s].crop.size(); ++i)
            samples[s].crop[i] = static_cast<uint8_t>(i * 13 + s + size_t(seed));
        for (size_t i = 0; i < samples[s].mesh.size(); ++i)
            samples[s].mesh[i] = static_cast<float>(i) * 0.5f + static_cast<float>(seed);
    }
    return samples;
}

// 64 profiles with every person-following value set and 64 face samples each.
void fill(Store& store) {
    for (int i = 0; i < kMaxProfiles; ++i) {
        Profile profile;
        profile.name = "主播" + std::to_string(i);
        // Defaults are written out for each key, so every profile carries the full set of values.
        for (const std::string& key : personKeys(kAllScopes))
            profile.settings[key] = orvane::spec(key).defaultValue;
        const int id = store.create(profile);
        // The faces are stored under the id that create returned, so the profile has to exist
        // first.
        store.writeFaces(id, faces(i), "ruler-1");
    }
}

void ListStore(benchmark::State& state) {
    Scratch scratch;
    Store store(scratch.path / "store");
    fill(store);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.list());
    // Counted in profiles, so the reported rate is profiles listed per second.
    state.SetItemsProcessed(state.iterations() * kMaxProfiles);
}
BENCHMARK(ListStore)->Unit(benchmark::kMillisecond);

void ExportBackup(benchmark::State& state) {
    Scratch scratch;
    Store store(scratch.path / "store");
    fill(store);
    // The benchmark argument is the number of key-derivation rounds.
    const auto iterations = static_cast<uint32_t>(state.range(0));
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string file =
            backup::exportBackup(store, true, "bench passphrase", backup::systemCrypto(), nullptr, iterations);
        // The size of the last file stands for every pass in the byte rate below.
        bytes = file.size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["file_MB"] = double(bytes) / 1e6;
}
// Iterations(3) fixes the number of passes, so the library does not repeat these slow runs until
// it is satisfied with the timing.
BENCHMARK(ExportBackup)->Arg(100000)->Arg(600000)->Unit(benchmark::kMillisecond)->Iterations(3);

void ImportBackup(benchmark::State& state) {
    Scratch scratch;
    Store source(scratch.path / "store");
    fill(source);
    const auto iterations = static_cast<uint32_t>(state.range(0));
    // The file is made once, before the loop, so only the import is timed.
    const std::string file =
        backup::exportBackup(source, true, "bench passphrase", backup::systemCrypto(), nullptr, iterations);
    int round = 0;
    for (auto _ : state) {
        // Each pass imports into a folder of its own, target0, target1 and so on, and so never
        // meets profiles left by the pass before. The folders stay until Scratch removes them.
        Store target(scratch.path / ("target" + std::to_string(round++)));
        benchmark::DoNotOptimize(backup::importBackup(target, file, "bench passphrase", backup::systemCrypto(), ""));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(ImportBackup)->Arg(100000)->Arg(600000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A root of 100 profile-like folders holding state.range(0) / 100 files each.
void plantTree(const fs::path& root, int64_t entries) {
    const int64_t folders = 100;
    // The folder itself counts as one entry: 20000 entries give 200 per folder, which is 199 files
    // and the folder. The root is not counted.
    const int64_t perFolder = entries / folders - 1;
    for (int64_t f = 0; f < folders; ++f) {
        const fs::path folder = root / std::to_string(f + 1);
        fs::create_directories(folder);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int64_t i = 0; i < perFolder; ++i) {
            // Opening relative to the folder's descriptor spares resolving the whole path for
            // every file, which matters with up to 200000 entries.
            const int file = ::openat(fd, std::string("f").append(std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            if (file >= 0)
                ::close(file);
        }
        ::close(fd);
    }
}

void WipeTree(benchmark::State& state) {
    Scratch scratch;
    const fs::path root = scratch.path / "客户方案" / "主播档案";
    for (auto _ : state) {
        // Each wipe consumes its tree, so every pass plants a new one, with the clock stopped
        // meanwhile.
        state.PauseTiming();
        plantTree(root, state.range(0));
        state.ResumeTiming();
        const orvane::anchor_wipe::Result result = orvane::anchor_wipe::wipe(root);
        // A partial wipe would give a time for less work than the entry count claims, so it fails
        // the benchmark.
        if (!result.gone)
            state.SkipWithError("the wipe left entries behind");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Two passes per size, as planting the larger tree is itself slow.
BENCHMARK(WipeTree)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

BENCHMARK_MAIN();
