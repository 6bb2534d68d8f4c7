// Streamer recognition at real sizes: features and projection per face, one recognizer step with
// 64 profiles of 64 samples enrolled, and a cold gallery rebuild (engine refit, and the library
// reading every sample from a full store). With the real models and photos beside the project,
// also one recognition step per face on a real photo with the project's own ruler, whole and in
// its parts (alignment, features, projection, gallery match).

#include "profiles/anchor_library.h"
#include "profiles/recognition/alignment.h"
#include "profiles/recognizer.h"
#include "face_test_support.h"
#include "photo_faces.h"
#include "recognition_support.h"
#include "temp_folder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace orvane::anchor;

// A repeatable synthetic face: the same person and shot always give the same bytes. Shots must
// stay below 131, or two people could share a seed: person 0 with shot 131 would equal person 1
// with shot 0.
FaceSample sampleOf(int person, int shot) {
    FaceSample s;
    // The 1 added keeps person 0, shot 0 from starting at zero. The unsigned arithmetic wraps,
    // which is well defined.
    uint32_t x = 2654435761u * static_cast<uint32_t>(person * 131 + shot + 1);
    for (uint8_t& v : s.crop) {
        x = x * 1664525u + 1013904223u;
        // The shift leaves the top seven bits, 0 to 127, so a pixel lies between 100 and 227 and
        // the cast loses nothing.
        v = static_cast<uint8_t>(100 + (x >> 25));
    }
    // Only the shot changes the mesh, by 0.01 each: shot 63 passes 40.63. People differ in their
    // crops alone.
    const std::vector<float> mesh = orvane::test::frontalMesh(32, 36, 40 + 0.01 * shot);
    std::copy(mesh.begin(), mesh.end(), s.mesh.begin());
    return s;
}

// A folder with the full block lists and K outputs per ruler.
const std::filesystem::path& rulerFolder(int64_t K) {
    // Both statics live until the program ends, so a folder is written once per K and shared by
    // the benchmarks. The returned reference stays valid because a std::map does not move its
    // elements when others are added.
    static orvane::test::TempFolder dir{"orvane-bench-ruler"};
    static std::map<int64_t, std::filesystem::path> made;
    auto& path = made[K];
    // Looking up a new K inserts an empty path, which marks a folder not yet written.
    if (path.empty()) {
        path = dir.path() / std::to_string(K);
        orvane::test::writeRulerFolder(path, orvane::test::usableRuler(K));
    }
    return path;
}

// 64 people with 64 shots each, 4096 samples in all, with profile ids from 1 to 64. Building it
// takes time, so callers do so before their timed loop.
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
        // A pass projects onto the full and the upper ruler, so the time shown is for both
        // together.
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
    // Person 3 is profile 4. Shot 100 is outside the enrolled shots 0 to 63, so the face is not an
    // exact copy of a gallery sample.
    const FaceSample face = sampleOf(3, 100);
    double t = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            recognizer.step(t, FaceBox{32, 36, 40, 40}, face.mesh.data(), 0.95, face.crop.data(), 1.0));
        // The recognizer is told that 33 ms pass between steps, about 30 a second, however long a
        // step really takes.
        t += 0.033;
    }
}
BENCHMARK(RecognizerStep64x64)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

void ColdRefit64x64(benchmark::State& state) {
    Recognizer recognizer;
    recognizer.load(rulerFolder(128).string());
    // Made before the loop, so generating the samples is not part of the refit time.
    const Gallery gallery = fullGallery();
    for (auto _ : state)
        benchmark::DoNotOptimize(recognizer.rebuild(gallery));
}
BENCHMARK(ColdRefit64x64)->Unit(benchmark::kMillisecond)->Iterations(3);

void ColdLibraryGallery64x64(benchmark::State& state) {
    orvane::test::TempFolder root{"orvane-bench-library"};
    Library& library = Library::instance();
    // The library is one instance for the whole process, so the root set here would carry over to
    // later benchmarks if it were not reset at the end.
    library.setRoot(root.path() / "主播档案");
    Store store = library.store();
    const Gallery source = fullGallery();
    for (const GalleryEntry& entry : source.entries) {
        Profile p;
        p.name = "主播" + std::to_string(entry.profileId);
        // create runs first, as its id is an argument of writeFaces. The source gallery's
        // profileId is used only in the name.
        store.writeFaces(store.create(p), entry.samples, "");
    }
    for (auto _ : state) {
        // Tells the library its content changed before each read, so that a pass reads the store
        // again and does not get the gallery of the pass before.
        library.changed();
        benchmark::DoNotOptimize(library.gallery());
    }
    // Done before the temporary folder is removed on return, so the library is not left pointing
    // at a folder that is gone.
    library.setRoot({});
}
BENCHMARK(ColdLibraryGallery64x64)->Unit(benchmark::kMillisecond)->Iterations(3);

// The shipped ruler, or the folder ORVANE_BENCH_RULER names (to compare another ruler, such as
// the one learnt before, side by side).
std::filesystem::path shippedOrGivenRuler() {
    // A variable that is set but empty counts as not set.
    if (const char* given = std::getenv("ORVANE_BENCH_RULER"); given && *given)
        return given;
    return std::filesystem::path(ORVANE_BENCH_PROJECT_ROOT) / "data/face/anchor_ruler";
}

// obama2.jpg's face as the live picture shows it, with the people of the other photos enrolled
// (one profile per face, its crop aligned the same way) under the shipped ruler.
struct RealScene {
    // Stays false until everything below was found. The other fields may be empty until then, so
    // callers check it first.
    bool ok = false;
    orvane::FaceInput frame;
    orvane::test::PhotoFace face;
    Gallery gallery{1, {}};
    // Chosen once, when the scene is made, so the file check and both benchmarks use the same
    // folder.
    std::filesystem::path ruler = shippedOrGivenRuler();
};

const RealScene& realScene() {
    // Built at the first call and kept for the process, so detection runs once and outside the
    // timed loops. An early return is kept as well: the scene then stays not ok for the rest of
    // the run.
    static const RealScene scene = [] {
        RealScene s;
        const auto shared = orvane::test::sharedDir();
        if (!shared || !std::filesystem::exists(*shared / "photos" / "obama2.jpg") ||
            !std::filesystem::exists(s.ruler / "meta.txt"))
            return s;
        // Created only after the file checks, so a machine without the models skips the benchmark
        // before the detector is needed.
        orvane::StillFaceDetector detector(*shared / "models", ORVANE_BENCH_ORT_PATH);
        s.frame = orvane::test::photoFrame(*shared / "photos" / "obama2.jpg");
        const auto faces = orvane::test::facesOf(detector, s.frame);
        // Exactly one face is required, so there is no doubt about which face is timed.
        if (faces.size() != 1)
            return s;
        s.face = faces[0];
        // Counts faces, not photos: a photo with two faces takes two ids. Missing photos are
        // passed over, so the gallery's size depends on what is on disk.
        int32_t id = 1;
        for (const char* photo : {"obama.jpg", "biden_portrait.jpg", "astronaut.png", "laos.jpg", "model_face.jpg",
                                  "woman_portrait.jpg"})
            if (std::filesystem::exists(*shared / "photos" / photo))
                for (const auto& f : orvane::test::facesOf(detector, *shared / "photos" / photo))
                    s.gallery.entries.push_back(GalleryEntry{id++, {f.sample}});
        s.ok = !s.gallery.entries.empty();
        return s;
    }();
    return scene;
}

void RealPhotoStepPerFace(benchmark::State& state) {
    const RealScene& s = realScene();
    Recognizer recognizer;
    // The ruler is loaded only when the scene is complete, because the second test is skipped if
    // the first one fails.
    if (!s.ok || !recognizer.load(s.ruler.string())) {
        state.SkipWithError("real models, photos or the shipped ruler not present");
        return;
    }
    recognizer.rebuild(s.gallery);
    std::array<uint8_t, rr::kCropBytes> crop{};
    double t = 0.0;
    for (auto _ : state) {
        // Aligned again from the whole photo in every pass, as for a live frame. It fills the crop
        // that the step below reads, so it must come first.
        alignFromRgba(s.frame.pixels.data(), s.frame.width, s.frame.height, s.face.sample.mesh.data(), s.face.scale,
                      crop.data());
        benchmark::DoNotOptimize(recognizer.step(t, s.face.box, s.face.sample.mesh.data(), s.face.confidence,
                                                 crop.data(), s.face.scale));
        // Here the steps are 0.1 s apart in the recognizer's time.
        t += 0.1;
    }
    // Shown because the number of enrolled faces varies with the photos present, and times are
    // comparable only for equal galleries.
    state.counters["profiles"] = static_cast<double>(s.gallery.entries.size());
}
BENCHMARK(RealPhotoStepPerFace)->Unit(benchmark::kMicrosecond);

// The parts of that step: 0 alignment, 1 features, 2 full-face projection, 3 gallery match.
void RealPhotoStepPart(benchmark::State& state) {
    const RealScene& s = realScene();
    rr::Engine engine;
    if (!s.ok || !engine.load(s.ruler.string())) {
        state.SkipWithError("real models, photos or the shipped ruler not present");
        return;
    }
    // Faces are enrolled under their index from 0, not their profile id. realScene gives every
    // entry exactly one sample, so samples[0] exists.
    for (size_t i = 0; i < s.gallery.entries.size(); ++i)
        engine.enroll_add_face(static_cast<int32_t>(i), s.gallery.entries[i].samples[0].crop.data(),
                               s.gallery.entries[i].samples[0].mesh.data(), 1.0, 1.0, false);
    // Comes after all faces are added and before part 3 asks the engine for its gallery.
    engine.fit();
    std::array<uint8_t, rr::kCropBytes> crop{};
    const float* mesh = s.face.sample.mesh.data();
    // The features and the projection are worked out once before the loop, so parts 2 and 3 start
    // from ready input and time only their own work.
    const rr::Feat f = engine.model().feats(s.face.sample.crop.data(), mesh);
    const std::vector<double> projected = engine.full_ruler().project(f);
    for (auto _ : state) {
        switch (state.range(0)) {
        case 0:
            alignFromRgba(s.frame.pixels.data(), s.frame.width, s.frame.height, mesh, s.face.scale, crop.data());
            benchmark::DoNotOptimize(crop.data());
            break;
        case 1:
            benchmark::DoNotOptimize(engine.model().feats(s.face.sample.crop.data(), mesh));
            break;
        case 2:
            benchmark::DoNotOptimize(engine.full_ruler().project(f));
            break;
        // This is part 3: DenseRange(0, 3) includes both ends, so the argument takes the values 0,
        // 1, 2 and 3.
        default:
            benchmark::DoNotOptimize(engine.full_gallery()->scoreProjected(projected));
            break;
        }
    }
}
BENCHMARK(RealPhotoStepPart)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
