// Streamer recognition at real sizes: features and projection per face, one recognizer step with
// 64 profiles of 64 samples enrolled, and a cold gallery rebuild (engine refit, and the library
// reading every sample from a full store).

#include "profiles/anchor_library.h"
#include "profiles/recognizer.h"
#include "recognition_support.h"
#include "temp_folder.h"

#include <benchmark/benchmark.h>

namespace {

using namespace orvane::anchor;

FaceSample sampleOf(int person, int shot) {
    FaceSample s;
    uint32_t x = 2654435761u * static_cast<uint32_t>(person * 131 + shot + 1);
    for (uint8_t& v : s.crop) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(100 + (x >> 25));
    }
    const std::vector<float> mesh = orvane::test::frontalMesh(32, 36, 40 + 0.01 * shot);
    std::copy(mesh.begin(), mesh.end(), s.mesh.begin());
    return s;
}

// A folder with the full block lists and K outputs per ruler.
const std::filesystem::path& rulerFolder(int64_t K) {
    static orvane::test::TempFolder dir{"orvane-bench-ruler"};
    static std::map<int64_t, std::filesystem::path> made;
    auto& path = made[K];
    if (path.empty()) {
        path = dir.path() / std::to_string(K);
        orvane::test::writeRulerFolder(path, orvane::test::usableRuler(K));
    }
    return path;
}

Gallery fullGallery() {
    Gallery g{1, {}};
    for (int p = 0; p < 64; ++p) {
        GalleryEntry e{p + 1, {}};
        for (int s = 0; s < 64; ++s)
            e.samples.push_back(sampleOf(p, s));
        g.entries.push_back(std::move(e));
    }
    return g;
}

void FeaturesPerFace(benchmark::State& state) {
    rr::Engine engine;
    engine.load(rulerFolder(128).string());
    const FaceSample face = sampleOf(0, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(engine.model().feats(face.crop.data(), face.mesh.data()));
}
BENCHMARK(FeaturesPerFace)->Unit(benchmark::kMicrosecond);

void ProjectionPerFace(benchmark::State& state) {
    rr::Engine engine;
    engine.load(rulerFolder(state.range(0)).string());
    const FaceSample face = sampleOf(0, 0);
    const rr::Feat f = engine.model().feats(face.crop.data(), face.mesh.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.full_ruler().project(f));
        benchmark::DoNotOptimize(engine.upper_ruler().project(f));
    }
    state.counters["D_full"] = engine.full_ruler().D;
    state.counters["D_upper"] = engine.upper_ruler().D;
}
BENCHMARK(ProjectionPerFace)->Arg(64)->Arg(128)->Arg(256)->Unit(benchmark::kMicrosecond);

void RecognizerStep64x64(benchmark::State& state) {
    Recognizer recognizer;
    recognizer.load(rulerFolder(state.range(0)).string());
    recognizer.rebuild(fullGallery());
    const FaceSample face = sampleOf(3, 100);
    double t = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            recognizer.step(t, FaceBox{32, 36, 40, 40}, face.mesh.data(), 0.95, face.crop.data(), 1.0));
        t += 0.033;
    }
}
BENCHMARK(RecognizerStep64x64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

void ColdRefit64x64(benchmark::State& state) {
    Recognizer recognizer;
    recognizer.load(rulerFolder(128).string());
    const Gallery gallery = fullGallery();
    for (auto _ : state)
        benchmark::DoNotOptimize(recognizer.rebuild(gallery));
}
BENCHMARK(ColdRefit64x64)->Unit(benchmark::kMillisecond)->Iterations(3);

void ColdLibraryGallery64x64(benchmark::State& state) {
    orvane::test::TempFolder root{"orvane-bench-library"};
    Library& library = Library::instance();
    library.setRoot(root.path() / "主播档案");
    Store store = library.store();
    const Gallery source = fullGallery();
    for (const GalleryEntry& entry : source.entries) {
        Profile p;
        p.name = "主播" + std::to_string(entry.profileId);
        store.writeFaces(store.create(p), entry.samples, "");
    }
    for (auto _ : state) {
        library.changed();
        benchmark::DoNotOptimize(library.gallery());
    }
    library.setRoot({});
}
BENCHMARK(ColdLibraryGallery64x64)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
