// Screenshot enrolment at real sizes: one 8K screenshot (a real photo scaled to 8192 pixels on its
// long side) through decoding, detection and analysis, and the set review of a 24-shot batch
// against a full store (64 profiles of 64 samples). The real-photo cases need ../shared.

#include "panel/shot_import.h"
#include "profiles/shots/shot_analysis.h"
#include "profiles/shots/shot_review.h"
#include "shared/picture/picture_decoder.h"
#include "shared/picture/shot_decoder.h"

#include "picture_files.h"
#include "recognition_support.h"
#include "temp_folder.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace orvane::anchor;

// The real models and photos beside the project, or where ORVANE_SHARED_DIR says.
std::optional<std::filesystem::path> sharedDir() {
    // The path built in at compile time is the default; the environment variable replaces it only
    // when it is set and not empty.
    std::filesystem::path dir = ORVANE_BENCH_SHARED_DIR;
    if (const char* env = std::getenv("ORVANE_SHARED_DIR"); env && *env)
        dir = env;
    // Only the photos folder is looked for here. Missing models show up later, when the detector
    // is made.
    if (std::filesystem::exists(dir / "photos"))
        return dir;
    return std::nullopt;
}

// model_face.jpg scaled (nearest) to 5461 x 8192.
const orvane_picture::Picture* eightK() {
    // Built on the first call and kept for the whole run, so the benchmarks share one picture. A
    // failure is kept as well: later calls return null without trying again.
    static const std::optional<orvane_picture::Picture> picture = []() -> std::optional<orvane_picture::Picture> {
        const auto shared = sharedDir();
        orvane_picture::Picture photo;
        if (!shared || orvane_picture::decodePictureFile(*shared / "photos" / "model_face.jpg", false, photo) !=
                           orvane_picture::kDecoded)
            return std::nullopt;
        orvane_picture::Picture big;
        big.height = 8192;
        // The width keeps the photo's proportions, rounded down: a 1000 x 1500 photo gives 1000 *
        // 8192 / 1500 = 5461.
        big.width = static_cast<uint32_t>(uint64_t{photo.width} * 8192 / photo.height);
        big.rgba.resize(size_t{big.width} * big.height * 4);
        for (uint32_t y = 0; y < big.height; ++y) {
            // Rounding down keeps the source row inside the photo: with 1500 rows, the last target
            // row 8191 maps to 8191 * 1500 / 8192 = 1499. The columns work the same way.
            const uint32_t sy = static_cast<uint32_t>(uint64_t{y} * photo.height / big.height);
            for (uint32_t x = 0; x < big.width; ++x) {
                const uint32_t sx = static_cast<uint32_t>(uint64_t{x} * photo.width / big.width);
                std::memcpy(big.rgba.data() + (size_t{y} * big.width + x) * 4,
                            photo.rgba.data() + (size_t{sy} * photo.width + sx) * 4, 4);
            }
        }
        return big;
    }();
    return picture ? &*picture : nullptr;
}

// One detector for all benchmarks, made on the first call. The callers test it for null before
// their timed loops, which also keeps the cost of making it out of the timings.
orvane::StillFaceDetector* detector() {
    static std::unique_ptr<orvane::StillFaceDetector> made = []() -> std::unique_ptr<orvane::StillFaceDetector> {
        const auto shared = sharedDir();
        if (!shared)
            return nullptr;
        try {
            return std::make_unique<orvane::StillFaceDetector>(*shared / "models", ORVANE_BENCH_ORT_PATH);
        } catch (...) {
            // A detector that cannot be made becomes null, so its benchmarks are skipped with a
            // message and the others still run.
            return nullptr;
        }
    }();
    return made.get();
}

void BM_Decode8KJpeg(benchmark::State& state) {
    const auto* picture = eightK();
    if (!picture) {
        state.SkipWithError("shared photos absent");
        return;
    }
    // Encoded before the loop, so only decoding is timed. The MB counter is the size of the
    // compressed file, not of the pixels.
    const std::string jpeg = orvane::test::jpegBytes({picture->rgba, picture->width, picture->height}, 90);
    for (auto _ : state) {
        orvane_picture::Picture out;
        benchmark::DoNotOptimize(
            orvane_picture::decodePicture(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), true, out));
    }
    state.counters["MB"] = static_cast<double>(jpeg.size()) / 1e6;
}
BENCHMARK(BM_Decode8KJpeg)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Detect8K(benchmark::State& state) {
    const auto* picture = eightK();
    if (!picture || !detector()) {
        state.SkipWithError("shared models or photos absent");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(detector()->detect(picture->rgba.data(), picture->width, picture->height));
}
BENCHMARK(BM_Detect8K)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Analyze8K(benchmark::State& state) {
    const auto* picture = eightK();
    if (!picture || !detector()) {
        state.SkipWithError("shared models or photos absent");
        return;
    }
    // Detection runs once, outside the loop, so the timing covers the analysis alone.
    const auto faces = detector()->detect(picture->rgba.data(), picture->width, picture->height);
    ShotResult result;
    for (auto _ : state) {
        result = analyzeShot({picture->rgba.data(), picture->width, picture->height}, faces);
        benchmark::DoNotOptimize(result);
    }
    // Tells the reader whether the timed analysis ended in a usable shot or in a refusal.
    state.counters["usable"] = result.ok ? 1 : 0;
}
BENCHMARK(BM_Analyze8K)->Unit(benchmark::kMillisecond);

// An 8000 x 6000 camera JPEG stored on its side (EXIF orientation 6), textured like a photo so
// that its entropy coding costs what a real one does.
const std::string& turnedCameraJpeg() {
    // Encoded once and shared, because the raw picture alone takes 8000 * 6000 * 4 = 192 million
    // bytes.
    static const std::string jpeg = [] {
        orvane::test::RgbaPicture picture{std::vector<uint8_t>(size_t{8000} * 6000 * 4), 8000, 6000};
        uint32_t noise = 12345;
        for (uint32_t y = 0; y < picture.height; ++y)
            for (uint32_t x = 0; x < picture.width; ++x) {
                // A generator with a fixed start, wrapping at 32 bits, so every run encodes the
                // same picture. Its top bits are used below: a shift by 28 adds 0 to 15 to the
                // first channel, a shift by 29 adds 0 to 7 to the third.
                noise = noise * 1664525u + 1013904223u;
                uint8_t* p = picture.rgba.data() + (size_t{y} * picture.width + x) * 4;
                p[0] = static_cast<uint8_t>((x / 23 + y / 31) * 7 + (noise >> 28));
                // The largest product, 7999 * 5999, still fits 32 bits; after the shift the cast
                // keeps the low 8 bits, so the pattern repeats across the picture.
                p[1] = static_cast<uint8_t>((x * y) >> 14);
                p[2] = static_cast<uint8_t>(y / 40 + (noise >> 29));
                p[3] = 255;
            }
        return orvane::test::jpegBytes(picture, 90, 6);
    }();
    return jpeg;
}

// The memory one run of work adds at its peak, measured in a forked child from its resident size
// before the work (after returning free heap pages) to its high-water mark after it.
double peakGrowthMB(const std::function<void()>& work) {
    // The pipe carries one double from the child back to the parent. Working in a child keeps
    // memory peaks of earlier benchmarks out of the high-water mark. A result of -1 means that
    // nothing was measured.
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        // Returns the number after the field name at the start of a status line, in kB, or 0 when
        // no line starts with it. "VmRSS:   20480 kB" gives 20480.
        const auto statusKb = [](const char* field) {
            std::ifstream status("/proc/self/status");
            std::string line;
            while (std::getline(status, line))
                if (line.rfind(field, 0) == 0)
                    return std::stod(line.substr(std::strlen(field)));
            return 0.0;
        };
        ::malloc_trim(0); // free heap pages must not hide what the work allocates
        const double before = statusKb("VmRSS:");
        work();
        // From kB to MB: a peak of 204800 over a start of 51200 gives 150.
        const double grown = (statusKb("VmHWM:") - before) / 1024.0;
        (void)!::write(fds[1], &grown, sizeof grown);
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its own write end by now. If the child aborts in the work, the read
    // therefore meets the end of the pipe instead of blocking, and the result stays -1.
    double grown = -1;
    if (::read(fds[0], &grown, sizeof grown) != sizeof grown)
        grown = -1;
    ::close(fds[0]);
    ::waitpid(child, nullptr, 0);
    return grown;
}

// One turned 8000 x 6000 camera JPEG decoded for the panel's import, to 1200 x 1600 upright.
void BM_DecodeShotTurned8000x6000(benchmark::State& state) {
    const std::string& jpeg = turnedCameraJpeg();
    // Used by the timed loop and by the memory measurement. The size check stops the program if
    // the decoder scales differently: turned upright the picture is 6000 x 8000, and a fifth of
    // that is 1200 x 1600.
    const auto decode = [&] {
        orvane_picture::Picture out;
        if (orvane_picture::decodeShotBytes(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), true, nullptr,
                                            out) != orvane_picture::kDecoded ||
            out.width != 1200 || out.height != 1600)
            std::abort();
    };
    for (auto _ : state)
        decode();
    state.counters["fileMB"] = static_cast<double>(jpeg.size()) / 1e6;
    // One more decode in a child, after the timed loop, so the fork and the measuring do not count
    // in the time.
    state.counters["peakMB"] = peakGrowthMB(decode);
}
BENCHMARK(BM_DecodeShotTurned8000x6000)->Unit(benchmark::kMillisecond)->Iterations(3);

// A batch of 24 such files read from disk one after the other, as the import worker does.
void BM_DecodeShotBatch24(benchmark::State& state) {
    // Static, so the folder outlives the benchmark function and stays until the program exits.
    static orvane::test::TempFolder dir{"orvane-bench-shot-batch"};
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 24; ++i) {
        files.push_back(dir.path() / ("shot" + std::to_string(i) + ".jpg"));
        orvane::test::writeFile(files.back(), turnedCameraJpeg());
    }
    // The picture is declared inside the loop and released before the next file, so the peak
    // should reflect one file at a time, not the sum of 24.
    const auto batch = [&] {
        for (const auto& file : files) {
            orvane_picture::Picture out;
            if (orvane_picture::decodeShot(file, true, nullptr, out) != orvane_picture::kDecoded)
                std::abort();
        }
    };
    for (auto _ : state)
        batch();
    state.counters["peakMB"] = peakGrowthMB(batch);
}
BENCHMARK(BM_DecodeShotBatch24)->Unit(benchmark::kMillisecond)->Iterations(1);

// Baseline for the two above: the same turned JPEG decoded whole (8000 x 6000, then turned), as a
// decoder that scales only afterwards would hold it.
void BM_DecodeWholeTurned8000x6000(benchmark::State& state) {
    const std::string& jpeg = turnedCameraJpeg();
    // Here the output alone holds 192 million bytes, against 1200 * 1600 * 4 = 7.68 million for
    // the scaled decode.
    const auto decode = [&] {
        orvane_picture::Picture out;
        if (orvane_picture::decodePicture(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), true, out) !=
            orvane_picture::kDecoded)
            std::abort();
    };
    for (auto _ : state)
        decode();
    state.counters["peakMB"] = peakGrowthMB(decode);
}
BENCHMARK(BM_DecodeWholeTurned8000x6000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The panel's import of 24 such files: the batch thread decoding each file and handing its record
// to the panel, the analysis left out (an engine whose detector finds no face), until the closing
// record arrives.
void BM_PanelShotBatch24(benchmark::State& state) {
    static orvane::test::TempFolder dir{"orvane-bench-panel-batch"};
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 24; ++i) {
        files.push_back(dir.path() / ("shot" + std::to_string(i) + ".jpg"));
        orvane::test::writeFile(files.back(), turnedCameraJpeg());
    }
    const auto batch = [&] {
        // Shared by the thread that delivers records and the one that waits for them; the counter
        // and the flag are touched only under the lock.
        struct Inbox {
            std::mutex lock;
            std::condition_variable arrived;
            int records = 0;
            bool done = false;
        };
        // The callback holds its own reference, so the inbox stays alive even if the callback is
        // still finishing when the batch returns.
        auto inbox = std::make_shared<Inbox>();
        auto job = std::make_shared<orvane::ShotJob>();
        job->files = files;
        orvane::startShotWorker(
            {}, job,
            [inbox](const std::weak_ptr<orvane::Panel>&, std::unique_ptr<orvane::ShotMsg> record) {
                std::lock_guard guard(inbox->lock);
                ++inbox->records;
                // Once set, the flag stays set, whatever later records say.
                inbox->done = inbox->done || record->done;
                inbox->arrived.notify_all();
                return true;
            },
            [](const shots::Batch&) {
                return std::make_unique<shots::Engine>(
                    [](const uint8_t*, uint32_t, uint32_t) { return std::vector<orvane::StillShotFace>{}; });
            });
        std::unique_lock lock(inbox->lock);
        // The condition is tested before sleeping, so a closing record that arrived earlier is not
        // missed.
        inbox->arrived.wait(lock, [&] { return inbox->done; });
        // One record for each of the 24 files plus the closing one. Any other count stops the
        // program, so an incomplete import is never reported as a timing.
        if (inbox->records != 25)
            std::abort();
    };
    for (auto _ : state)
        batch();
    state.counters["peakMB"] = peakGrowthMB(batch);
}
// Real time, because the work happens on another thread while this one mostly waits; its own CPU
// time would say little.
BENCHMARK(BM_PanelShotBatch24)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// A repeatable made-up sample. Each person and shot pair used here gives a different starting
// value, as the shot numbers stay below 131. The shift by 25 leaves 0 to 127, so the crop values
// run from 100 to 227. The mesh changes slightly with the shot number.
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

// The ruler folder, the store of 64 * 64 = 4096 samples and the batch are all built before the
// loop, so only the review is timed.
void BM_ReviewFullStore(benchmark::State& state) {
    static orvane::test::TempFolder dir{"orvane-bench-shots"};
    const auto ruler = dir.path() / "anchor_ruler";
    orvane::test::writeRulerFolder(ruler, orvane::test::usableRuler(48));
    Gallery gallery;
    for (int id = 1; id <= 64; ++id) {
        GalleryEntry entry{id, {}};
        for (int k = 0; k < 64; ++k)
            entry.samples.push_back(sampleOf(id, k));
        gallery.entries.push_back(std::move(entry));
    }
    std::vector<ShotResult> shots(24);
    for (int i = 0; i < 24; ++i) {
        shots[size_t(i)].ok = true;
        // The angles take turns through the values 0 to 4, so the batch mixes all five.
        shots[size_t(i)].angle = static_cast<ShotAngle>(i % 5);
        // Four samples per shot, 96 in all. Person 500 is not among the stored ids 1 to 64, and i
        // * 4 + k runs from 0 to 95, so no sample repeats within the batch.
        for (int k = 0; k < 4; ++k)
            shots[size_t(i)].samples.push_back(sampleOf(500, i * 4 + k));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(reviewShots(shots, ruler.string(), &gallery, 3));
}
BENCHMARK(BM_ReviewFullStore)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
